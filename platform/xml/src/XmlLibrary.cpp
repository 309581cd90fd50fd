#include <sys/mman.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "XmlInternal.h"
#include "XmlLibraries.h"
#include "keurvink/SharedLibrary.h"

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

// The sonames of the ABIs the headers describe, and the Debian packages that
// hold them. libxml2 took a new soname with 2.14.
#if LIBXML_VERSION >= 21400
constexpr const char* LibXmlSoname = "libxml2.so.16";
constexpr const char* LibXmlPackage = "libxml2-16";
#else
constexpr const char* LibXmlSoname = "libxml2.so.2";
constexpr const char* LibXmlPackage = "libxml2";
#endif
constexpr const char* LibXsltSoname = "libxslt.so.1";
constexpr const char* LibXsltPackage = "libxslt1.1";

[[noreturn]] void LoadFailed(const char* ASoname, const char* APackage, const std::string& AReason)
{
    throw EXmlError(SharedLibraryFailure(ASoname, "XML-bibliotheek", APackage, AReason));
}

void* Open(const char* ASoname, const char* APackage)
{
    std::string reason;
    void* handle = OpenSharedLibrary(ASoname, reason);
    if (handle == nullptr) {
        LoadFailed(ASoname, APackage, reason);
    }
    return handle;
}

TLibXml LoadLibXml()
{
    void* handle = Open(LibXmlSoname, LibXmlPackage);
    TLibXml library;
    decltype(&::xmlMemSetup) memSetup = nullptr;
    decltype(&::xmlInitParser) initParser = nullptr;
    xmlFreeFunc* freeFunction = nullptr;
#define KEURVINK_BIND(AName) BindSymbol(handle, #AName, library.AName) &&
    const bool bound = KEURVINK_LIBXML_FUNCTIONS(KEURVINK_BIND) BindSymbol(handle, "xmlMemSetup", memSetup) &&
                       BindSymbol(handle, "xmlInitParser", initParser) && BindSymbol(handle, "xmlFree", freeFunction) &&
                       BindSymbol(handle, "__xmlGenericError", library.GenericErrorHandler) &&
                       BindSymbol(handle, "__xmlGenericErrorContext", library.GenericErrorContext) &&
                       BindSymbol(handle, "__xmlStructuredError", library.StructuredErrorHandler) &&
                       BindSymbol(handle, "__xmlStructuredErrorContext", library.StructuredErrorContext);
#undef KEURVINK_BIND
    if (!bound) {
        LoadFailed(LibXmlSoname, LibXmlPackage, "een functie ontbreekt");
    }
    // The C library's own functions, so that blocks from before this and
    // blocks of other code stay good.
    memSetup(::free, ::malloc, ReallocLarge, ::strdup);
    initParser();
    library.Free = *freeFunction;
    return library;
}

TLibXslt LoadLibXslt()
{
    LibXml();
    void* handle = Open(LibXsltSoname, LibXsltPackage);
    TLibXslt library;
    decltype(&::xsltInit) init = nullptr;
    decltype(&::xsltNewSecurityPrefs) newSecurityPrefs = nullptr;
    decltype(&::xsltSetSecurityPrefs) setSecurityPrefs = nullptr;
    decltype(&::xsltSecurityForbid) forbid = nullptr;
    decltype(&::xsltSetDefaultSecurityPrefs) setDefaultSecurityPrefs = nullptr;
    decltype(&::xsltSetLoaderFunc) setLoader = nullptr;
#define KEURVINK_BIND(AName) BindSymbol(handle, #AName, library.AName) &&
    const bool bound = KEURVINK_LIBXSLT_FUNCTIONS(KEURVINK_BIND) BindSymbol(handle, "xsltInit", init) &&
                       BindSymbol(handle, "xsltNewSecurityPrefs", newSecurityPrefs) &&
                       BindSymbol(handle, "xsltSetSecurityPrefs", setSecurityPrefs) &&
                       BindSymbol(handle, "xsltSecurityForbid", forbid) &&
                       BindSymbol(handle, "xsltSetDefaultSecurityPrefs", setDefaultSecurityPrefs) &&
                       BindSymbol(handle, "xsltSetLoaderFunc", setLoader) &&
                       BindSymbol(handle, "xsltGenericError", library.GenericErrorHandler) &&
                       BindSymbol(handle, "xsltGenericErrorContext", library.GenericErrorContext);
#undef KEURVINK_BIND
    if (!bound) {
        LoadFailed(LibXsltSoname, LibXsltPackage, "een functie ontbreekt");
    }
    init();
    xsltSecurityPrefsPtr prefs = newSecurityPrefs();
    if (prefs == nullptr) {
        LoadFailed(LibXsltSoname, LibXsltPackage, "geen geheugen");
    }
    for (const xsltSecurityOption option :
         {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY, XSLT_SECPREF_READ_NETWORK,
          XSLT_SECPREF_WRITE_NETWORK}) {
        setSecurityPrefs(prefs, option, forbid);
    }
    // Kept for the life of the process: every transformation uses it.
    setDefaultSecurityPrefs(prefs);
    setLoader(RefuseToLoad);
    return library;
}

}  // namespace

const TLibXml& LibXml()
{
    // A failed load is tried again by the next caller; nothing is kept of it.
    static const TLibXml library = LoadLibXml();
    return library;
}

const TLibXslt& LibXslt()
{
    static const TLibXslt library = LoadLibXslt();
    return library;
}

TXmlMessageCapture::TXmlMessageCapture()
    : FOldGeneric(*LibXml().GenericErrorHandler()),
      FOldGenericContext(*LibXml().GenericErrorContext()),
      FOldStructured(*LibXml().StructuredErrorHandler()),
      FOldStructuredContext(*LibXml().StructuredErrorContext()),
      FOldXslt(*LibXslt().GenericErrorHandler),
      FOldXsltContext(*LibXslt().GenericErrorContext)
{
    LibXml().xmlSetGenericErrorFunc(this, CollectGeneric);
    LibXml().xmlSetStructuredErrorFunc(this, CollectStructured);
    LibXslt().xsltSetGenericErrorFunc(this, CollectGeneric);
}

TXmlMessageCapture::~TXmlMessageCapture()
{
    LibXml().xmlSetGenericErrorFunc(FOldGenericContext, FOldGeneric);
    LibXml().xmlSetStructuredErrorFunc(FOldStructuredContext, FOldStructured);
    LibXslt().xsltSetGenericErrorFunc(FOldXsltContext, FOldXslt);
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
