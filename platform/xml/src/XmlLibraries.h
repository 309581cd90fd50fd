#pragma once
// libxml2 and libxslt are loaded when the first XML work needs them, not when
// the program starts. Most commands never touch XML, and loading the two
// libraries, with ICU behind libxml2, costs a short command more than its own
// work. Every call into either library goes through these tables; the
// headers only give the types.
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>

namespace keurvink::platform {

// The functions of libxml2 the DOM calls, by their own names.
#define KEURVINK_LIBXML_FUNCTIONS(F) \
    F(xmlByteConsumed)               \
    F(xmlCopyDoc)                    \
    F(xmlCreatePushParserCtxt)       \
    F(xmlCtxtReadMemory)             \
    F(xmlCtxtUseOptions)             \
    F(xmlDocCopyNode)                \
    F(xmlDocGetRootElement)          \
    F(xmlDocSetRootElement)          \
    F(xmlFreeDoc)                    \
    F(xmlFreeNode)                   \
    F(xmlFreeNodeList)               \
    F(xmlFreeNs)                     \
    F(xmlFreeNsList)                 \
    F(xmlFreeParserCtxt)             \
    F(xmlFreeProp)                   \
    F(xmlFreeURI)                    \
    F(xmlGetNsProp)                  \
    F(xmlNewDoc)                     \
    F(xmlNewDocNode)                 \
    F(xmlNewDocTextLen)              \
    F(xmlNewNs)                      \
    F(xmlNewParserCtxt)              \
    F(xmlNewProp)                    \
    F(xmlNodeDumpOutput)             \
    F(xmlNodeSetContentLen)          \
    F(xmlNodeSetName)                \
    F(xmlOutputBufferClose)          \
    F(xmlOutputBufferCreateIO)       \
    F(xmlParseChunk)                 \
    F(xmlParseURI)                   \
    F(xmlSAX2EndElementNs)           \
    F(xmlSAX2StartElementNs)         \
    F(xmlSearchNs)                   \
    F(xmlSetGenericErrorFunc)        \
    F(xmlSetStructuredErrorFunc)     \
    F(xmlStopParser)                 \
    F(xmlStrdup)                     \
    F(xmlUnlinkNode)                 \
    F(xmlValidateQName)

// The functions of libxslt the transformation calls.
#define KEURVINK_LIBXSLT_FUNCTIONS(F) \
    F(xsltApplyStylesheetUser)        \
    F(xsltFreeStylesheet)             \
    F(xsltFreeTransformContext)       \
    F(xsltGetDefaultSecurityPrefs)    \
    F(xsltNewTransformContext)        \
    F(xsltParseStylesheetDoc)         \
    F(xsltSaveResultToString)         \
    F(xsltSetCtxtSecurityPrefs)       \
    F(xsltSetGenericErrorFunc)

#define KEURVINK_LIBRARY_MEMBER(AName) decltype(&::AName) AName = nullptr;

struct TLibXml {
    KEURVINK_LIBXML_FUNCTIONS(KEURVINK_LIBRARY_MEMBER)
    // The library allocates with the C library's own functions (set when it
    // is loaded), so what it hands over is freed with this.
    xmlFreeFunc Free = nullptr;
    // The error handlers in force on this thread (the header's
    // xmlGenericError and the like are macros over these).
    decltype(&::__xmlGenericError) GenericErrorHandler = nullptr;
    decltype(&::__xmlGenericErrorContext) GenericErrorContext = nullptr;
    decltype(&::__xmlStructuredError) StructuredErrorHandler = nullptr;
    decltype(&::__xmlStructuredErrorContext) StructuredErrorContext = nullptr;
};

struct TLibXslt {
    KEURVINK_LIBXSLT_FUNCTIONS(KEURVINK_LIBRARY_MEMBER)
    // libxslt's own error handler and its context (variables of the library).
    xmlGenericErrorFunc* GenericErrorHandler = nullptr;
    void** GenericErrorContext = nullptr;
};

#undef KEURVINK_LIBRARY_MEMBER

// The loaded library, set up on the first call: the C library's allocator,
// the parser initialised. Raises EXmlError with a Dutch message when the
// library cannot be loaded.
const TLibXml& LibXml();
// The same for libxslt, which is set up to read and write no file and reach
// no network.
const TLibXslt& LibXslt();

// A deleter that frees through one of the tables' functions:
//   std::unique_ptr<xmlDoc, XmlFree<&TLibXml::xmlFreeDoc>>
template <auto AFunction>
struct XmlFree {
    template <class T>
    void operator()(T* AHandle) const noexcept
    {
        if (AHandle == nullptr) {
            return;
        }
        if constexpr (requires { (LibXml().*AFunction)(AHandle); }) {
            (LibXml().*AFunction)(AHandle);
        } else {
            (LibXslt().*AFunction)(AHandle);
        }
    }
};

}  // namespace keurvink::platform
