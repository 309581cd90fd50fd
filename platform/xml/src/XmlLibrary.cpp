#include <libxml/parser.h>
#include <libxml/xmlmemory.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The text of a large payload grows by doubling into blocks of many
// megabytes. Faulting those in a page at a time costs more than parsing
// them, on virtual machines above all; huge pages take a few faults. Only
// whole huge pages inside the block are asked for, so nothing else is
// touched, and where the system has no huge pages the hint does nothing.
constexpr std::size_t HugePage = std::size_t{2} << 20;
constexpr std::size_t HugePagesFrom = std::size_t{4} << 20;

void* ReallocLarge(void* ABlock, std::size_t ASize)
{
    void* block = std::realloc(ABlock, ASize);
    if (block != nullptr && ASize >= HugePagesFrom) {
        const auto address = reinterpret_cast<std::uintptr_t>(block);
        const std::uintptr_t first = (address + HugePage - 1) & ~(HugePage - 1);
        const std::uintptr_t end = (address + ASize) & ~(HugePage - 1);
        if (end > first) {
            ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
        }
    }
    return block;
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
        // The C library's own functions, so blocks from before this stay good.
        ::xmlMemSetup(::free, ::malloc, ReallocLarge, ::strdup);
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
