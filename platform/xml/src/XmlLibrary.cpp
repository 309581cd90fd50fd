#include <libxml/parser.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "XmlInternal.h"

namespace keurvink::platform {
namespace {

// Style sheets never load anything: no xsl:import or xsl:include of a file,
// no document() of a file or an address.
xmlDocPtr RefuseToLoad(const xmlChar*, xmlDictPtr, int, void*, xsltLoadType)
{
    return nullptr;
}

void CollectGeneric(void* AContext, const char* AFormat, ...)
{
    char buffer[1024];
    va_list arguments;
    va_start(arguments, AFormat);
    const int length = std::vsnprintf(buffer, sizeof buffer, AFormat, arguments);
    va_end(arguments);
    if (length > 0) {
        static_cast<TXmlMessageCapture*>(AContext)->Add(
            std::string_view(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1)));
    }
}

void CollectStructured(void* AContext, xmlErrorPtr AError)
{
    if (AError != nullptr && AError->message != nullptr && AError->level >= XML_ERR_ERROR) {
        auto* capture = static_cast<TXmlMessageCapture*>(AContext);
        capture->Add(AError->message);
        capture->Add("\n");
    }
}

}  // namespace

void EnsureXmlLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ::xmlInitParser();
        ::xsltInit();
        xsltSecurityPrefsPtr prefs = ::xsltNewSecurityPrefs();
        for (const xsltSecurityOption option : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE,
                                                XSLT_SECPREF_CREATE_DIRECTORY, XSLT_SECPREF_READ_NETWORK,
                                                XSLT_SECPREF_WRITE_NETWORK}) {
            ::xsltSetSecurityPrefs(prefs, option, ::xsltSecurityForbid);
        }
        // Kept for the life of the process: every transformation uses it.
        ::xsltSetDefaultSecurityPrefs(prefs);
        ::xsltSetLoaderFunc(RefuseToLoad);
    });
}

TXmlMessageCapture::TXmlMessageCapture()
    : FOldGeneric(xmlGenericError),
      FOldGenericContext(xmlGenericErrorContext),
      FOldStructured(xmlStructuredError),
      FOldStructuredContext(xmlStructuredErrorContext),
      FOldXslt(xsltGenericError),
      FOldXsltContext(xsltGenericErrorContext)
{
    ::xmlSetGenericErrorFunc(this, CollectGeneric);
    ::xmlSetStructuredErrorFunc(this, CollectStructured);
    ::xsltSetGenericErrorFunc(this, CollectGeneric);
}

TXmlMessageCapture::~TXmlMessageCapture()
{
    ::xmlSetGenericErrorFunc(FOldGenericContext, FOldGeneric);
    ::xmlSetStructuredErrorFunc(FOldStructuredContext, FOldStructured);
    ::xsltSetGenericErrorFunc(FOldXsltContext, FOldXslt);
}

void TXmlMessageCapture::Add(std::string_view APiece)
{
    // The libraries write one message in several pieces; keep it readable
    // and bounded.
    if (FText.size() < 4096) {
        FText.append(APiece.substr(0, 4096 - FText.size()));
    }
}

std::string TXmlMessageCapture::Text(std::string_view AFallback) const
{
    std::string text;
    std::size_t start = 0;
    while (start < FText.size()) {
        std::size_t end = FText.find('\n', start);
        if (end == std::string::npos) {
            end = FText.size();
        }
        std::string_view line(FText.data() + start, end - start);
        while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            if (!text.empty()) {
                text += "\n";
            }
            text += line;
        }
        start = end + 1;
    }
    return text.empty() ? std::string(AFallback) : text;
}

}  // namespace keurvink::platform
