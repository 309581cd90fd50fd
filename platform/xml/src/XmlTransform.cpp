// XSLT through libxslt. The style sheet reaches no file and no network
// (see LibXslt); the output is written as text and loaded into the
// target document as XML, so output that is not well-formed ends as that
// document's parse error.
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include "XmlInternal.h"

namespace keurvink::platform {
namespace {

using StylesheetPtr = std::unique_ptr<xsltStylesheet, XmlFree<&TLibXslt::xsltFreeStylesheet>>;
using TransformContextPtr = std::unique_ptr<xsltTransformContext, XmlFree<&TLibXslt::xsltFreeTransformContext>>;

// The input of the transformation: a copy, because libxslt marks the nodes
// of its input (and may strip whitespace from it).
XmlDocPtr CopyForTransform(xmlNode* ANode)
{
    if (ANode->type == XML_DOCUMENT_NODE) {
        return XmlDocPtr(LibXml().xmlCopyDoc(ANode->doc, 1));
    }
    XmlDocPtr doc(LibXml().xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
    if (doc == nullptr) {
        return nullptr;
    }
    // The copy takes along the declarations it needs from above the node.
    xmlNode* copy = LibXml().xmlDocCopyNode(ANode, doc.get(), 1);
    if (copy == nullptr) {
        return nullptr;
    }
    LibXml().xmlDocSetRootElement(doc.get(), copy);
    return doc;
}

}  // namespace

void TXmlNode::TransformNodeToObject(const TXmlDocument& AStyleSheet, TXmlDocument& AOutput) const
{
    if (FNode == nullptr) {
        throw EXmlError("The node is empty");
    }
    if (FNode->type != XML_ELEMENT_NODE && FNode->type != XML_DOCUMENT_NODE) {
        throw EXmlError("Only an element or a document can be transformed");
    }
    TXmlMessageCapture messages;
    // libxslt takes the style sheet's document over: give it a copy.
    XmlDocPtr styleDoc(LibXml().xmlCopyDoc(TXmlAccess::Data(AStyleSheet).Doc, 1));
    if (styleDoc == nullptr || LibXml().xmlDocGetRootElement(styleDoc.get()) == nullptr) {
        throw EXmlError("The style sheet is empty");
    }
    StylesheetPtr style(LibXslt().xsltParseStylesheetDoc(styleDoc.get()));
    if (style == nullptr || style->errors != 0) {
        if (style != nullptr) {
            style->doc = nullptr;  // still ours, freed by styleDoc
        }
        throw EXmlError("The style sheet does not compile: " + messages.Text("unknown error"));
    }
    styleDoc.release();
    // The output is written as UTF-8, whatever the style sheet asks: it is
    // loaded as text again, and text is UTF-8 here.
    LibXml().Free(const_cast<xmlChar*>(style->encoding));
    style->encoding = LibXml().xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));

    const XmlDocPtr input = CopyForTransform(FNode);
    if (input == nullptr) {
        throw EXmlError("Out of memory while preparing a transformation");
    }
    const TransformContextPtr context(LibXslt().xsltNewTransformContext(style.get(), input.get()));
    if (context == nullptr) {
        throw EXmlError("Out of memory while preparing a transformation");
    }
    LibXslt().xsltSetCtxtSecurityPrefs(LibXslt().xsltGetDefaultSecurityPrefs(), context.get());
    const XmlDocPtr result(
        LibXslt().xsltApplyStylesheetUser(style.get(), input.get(), nullptr, nullptr, nullptr, context.get()));
    if (result == nullptr || context->state != XSLT_STATE_OK) {
        throw EXmlError("The transformation failed: " + messages.Text("unknown error"));
    }
    xmlChar* text = nullptr;
    int length = 0;
    if (LibXslt().xsltSaveResultToString(&text, &length, result.get(), style.get()) != 0) {
        throw EXmlError("The output of the transformation cannot be written");
    }
    const std::string output(reinterpret_cast<const char*>(text), text == nullptr ? 0 : static_cast<std::size_t>(length));
    LibXml().Free(text);
    AOutput.LoadXml(output);
}

}  // namespace keurvink::platform
