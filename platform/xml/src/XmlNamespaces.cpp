// Binding written prefixes to declarations. A node made by qualified name
// is not told its namespace: it takes the one its prefix (for an element
// without prefix, the default namespace) is declared for at its place, as
// a parser reading the written text would. Until a declaration is in scope
// it stays unbound, keeping its written name.
#include <libxml/uri.h>

#include "XmlInternal.h"

namespace keurvink::platform {
namespace {

void Bind(xmlNode* ANode, xmlNode* AScope, bool AIsAttribute)
{
    const std::string prefix(WrittenPrefix(ANode));
    const std::string local(WrittenLocalName(ANode));
    xmlNs* declaration = nullptr;
    // An attribute without prefix is in no namespace, whatever the default.
    if (!(AIsAttribute && prefix.empty())) {
        declaration = FindDeclaration(AScope, prefix);
        // xmlns="" undeclares the default namespace.
        if (declaration != nullptr && (declaration->href == nullptr || *declaration->href == '\0')) {
            declaration = nullptr;
        }
    }
    const std::string name = (declaration != nullptr || prefix.empty()) ? local : prefix + ":" + local;
    ANode->ns = declaration;
    if (View(ANode->name) != name) {
        LibXml().xmlNodeSetName(ANode, X(name));
    }
}

}  // namespace

xmlNs* FindDeclaration(xmlNode* AElement, std::string_view APrefix)
{
    if (APrefix == "xml") {
        // Bound by definition; libxml2 keeps one declaration per document.
        return LibXml().xmlSearchNs(AElement->doc, AElement, reinterpret_cast<const xmlChar*>("xml"));
    }
    for (xmlNode* element = AElement; element != nullptr && element->type == XML_ELEMENT_NODE;
         element = element->parent) {
        for (xmlNs* declaration = element->nsDef; declaration != nullptr; declaration = declaration->next) {
            if (View(declaration->prefix) == APrefix) {
                return declaration;
            }
        }
    }
    return nullptr;
}

std::optional<std::string_view> TXmlNode::LookupNamespaceURI(std::string_view APrefix) const
{
    if (FNode == nullptr || FNode->type != XML_ELEMENT_NODE) {
        return std::nullopt;
    }
    const xmlNs* declaration = FindDeclaration(FNode, APrefix);
    if (declaration == nullptr) {
        return std::nullopt;
    }
    return View(declaration->href);
}

std::optional<std::string> TXmlDocument::FindRelativeNamespace() const
{
    xmlDoc* doc = TXmlAccess::Data(*this).Doc;
    xmlNode* root = LibXml().xmlDocGetRootElement(doc);
    for (xmlNode* node = root; node != nullptr; node = NextInSubtree(node, root)) {
        if (node->type != XML_ELEMENT_NODE) {
            continue;
        }
        for (const xmlNs* declaration = node->nsDef; declaration != nullptr; declaration = declaration->next) {
            const std::string_view href = View(declaration->href);
            if (href.empty()) {
                continue;
            }
            // libxml2's own URI parser, so that what counts as absolute here
            // is what every libxml2-based verifier counts as absolute.
            xmlURI* uri = LibXml().xmlParseURI(reinterpret_cast<const char*>(declaration->href));
            const bool absolute = uri != nullptr && uri->scheme != nullptr && *uri->scheme != '\0';
            LibXml().xmlFreeURI(uri);
            if (!absolute) {
                return std::string(href);
            }
        }
    }
    return std::nullopt;
}

void BindAttribute(xmlAttr* AAttribute, xmlNode* AElement)
{
    Bind(reinterpret_cast<xmlNode*>(AAttribute), AElement, true);
}

void BindSubtree(xmlNode* ARoot)
{
    for (xmlNode* node = ARoot; node != nullptr; node = NextInSubtree(node, ARoot)) {
        if (node->type != XML_ELEMENT_NODE) {
            continue;
        }
        Bind(node, node, false);
        for (xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
            BindAttribute(attribute, node);
        }
    }
}

}  // namespace keurvink::platform
