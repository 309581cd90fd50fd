// Changing the tree: inserting, moving and removing nodes, text, and
// attributes. Every edit leaves each prefixed name bound to the
// declaration in scope at its place. Nodes taken out of the tree are kept
// until the document goes, so that handles to them stay valid.
#include <libxml/parserInternals.h>

#include "XmlInternal.h"

namespace keurvink::platform {
namespace {

constexpr std::string_view XmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view XmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// Turns an empty handle into an EXmlError before its pointer is used.
xmlNode* Required(xmlNode* ANode)
{
    if (ANode == nullptr) {
        throw EXmlError("The node is empty");
    }
    return ANode;
}

std::string KindText(const xmlNode* ANode)
{
    // Elements have no case of their own, because the callers here reach this only for nodes that
    // are not elements.
    switch (ANode->type) {
    case XML_ATTRIBUTE_NODE:
        return "an attribute";
    case XML_TEXT_NODE:
        return "a text node";
    case XML_CDATA_SECTION_NODE:
        return "a CDATA section";
    case XML_COMMENT_NODE:
        return "a comment";
    case XML_PI_NODE:
        return "a processing instruction";
    case XML_DOCUMENT_NODE:
        return "a document";
    default:
        return "this node";
    }
}

// Links a node that is in no tree into AParent before ABefore (at the end
// when null). Unlike libxml2's own insertion, never merges text nodes, so
// no handle is freed behind the caller's back.
void Link(xmlNode* AParent, xmlNode* AChild, xmlNode* ABefore) noexcept
{
    // ABefore must be a child of AParent. To put B before C in the list A, C, B takes its
    // neighbours from C first, then A's next and C's prev are turned to B; last stays C.
    AChild->parent = AParent;
    if (ABefore == nullptr) {
        AChild->prev = AParent->last;
        AChild->next = nullptr;
        if (AParent->last != nullptr) {
            AParent->last->next = AChild;
        } else {
            AParent->children = AChild;
        }
        AParent->last = AChild;
    } else {
        AChild->next = ABefore;
        AChild->prev = ABefore->prev;
        if (ABefore->prev != nullptr) {
            ABefore->prev->next = AChild;
        } else {
            AParent->children = AChild;
        }
        ABefore->prev = AChild;
    }
}

void Detach(xmlNode* ANode)
{
    // The node leaves with its whole subtree, and only its top goes into Detached. Its namespace
    // pointers are not touched, so they may still lead to declarations on former ancestors.
    LibXml().xmlUnlinkNode(ANode);
    TXmlAccess::Data(ANode).Detached.insert(ANode);
}

xmlNode* NewText(xmlDoc* ADoc, std::string_view AText)
{
    xmlNode* text =
        LibXml().xmlNewDocTextLen(ADoc, reinterpret_cast<const xmlChar*>(AText.data()), static_cast<int>(AText.size()));
    if (text == nullptr) {
        throw EXmlError("Out of memory while creating a text node");
    }
    return text;
}

void ReplaceValue(xmlAttr* AAttribute, std::string_view AValue)
{
    // Made before the old value is freed, so that running out of memory leaves the attribute as it
    // was. The attribute node itself stays, and with it the handles to it.
    xmlNode* text = NewText(AAttribute->doc, AValue);
    LibXml().xmlFreeNodeList(AAttribute->children);
    AAttribute->children = text;
    AAttribute->last = text;
    text->parent = reinterpret_cast<xmlNode*>(AAttribute);
}

void CheckValue(std::string_view AValue)
{
    // SetText and SetAttribute run this before they touch the tree, so a refused value changes
    // nothing.
    CheckCharacters(AValue);
    CheckLength(AValue);
}

void SetDeclaration(xmlNode* AElement, std::string_view APrefix, std::string_view AValue)
{
    // An empty prefix means the default namespace. That one may have an empty value, since
    // xmlns="" takes the default away, while a prefix may not.
    if (!APrefix.empty()) {
        CheckQualifiedName(APrefix);
        if (APrefix.find(':') != std::string_view::npos || APrefix == "xmlns") {
            throw EXmlError("\"xmlns:" + std::string(APrefix) + "\" cannot be declared");
        }
        if (APrefix == "xml") {
            // Bound by definition and never written.
            if (AValue != XmlNamespace) {
                throw EXmlError("The prefix \"xml\" cannot be bound to another namespace");
            }
            return;
        }
        if (AValue.empty()) {
            throw EXmlError("The namespace declaration \"xmlns:" + std::string(APrefix) + "\" cannot be empty");
        }
    }
    // The prefix "xml" has returned by now, so this refuses the two reserved namespaces for other
    // prefixes and for the default.
    if (AValue == XmlNamespace || AValue == XmlnsNamespace) {
        throw EXmlError("The namespace \"" + std::string(AValue) + "\" is reserved");
    }
    xmlNs* declaration = nullptr;
    xmlAttr* unused = nullptr;
    const std::string name = APrefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(APrefix);
    const std::string value(AValue);
    if (FindAttribute(AElement, name, declaration, unused)) {
        // The declaration is changed in place, so names already bound to it follow the new value
        // without being touched. The copy in value was made earlier, so AValue may even point into
        // the text freed here.
        if (View(declaration->href) != AValue) {
            LibXml().Free(const_cast<xmlChar*>(declaration->href));
            declaration->href = LibXml().xmlStrdup(X(value));
        }
    } else {
        const std::string prefix(APrefix);
        if (LibXml().xmlNewNs(AElement, X(value), APrefix.empty() ? nullptr : X(prefix)) == nullptr) {
            throw EXmlError("Cannot declare \"" + name + "\"");
        }
    }
    // A new or changed declaration can alter what the prefixes on this element and below it mean,
    // so the names there are bound again.
    BindSubtree(AElement);
}

void RemoveDeclaration(xmlNode* AElement, xmlNs* ADeclaration)
{
    // Walks the links rather than the nodes, so that removing the first declaration needs no case
    // of its own. ADeclaration must be in this element's own list, as nothing else ends the loop.
    xmlNs** link = &AElement->nsDef;
    while (*link != ADeclaration) {
        link = &(*link)->next;
    }
    *link = ADeclaration->next;
    ADeclaration->next = nullptr;
    // Kept instead of freed, because BindSubtree reaches only what is still below the element;
    // nodes detached earlier may go on pointing to this declaration.
    TXmlAccess::Data(AElement).RemovedDeclarations.push_back(ADeclaration);
    BindSubtree(AElement);
}

// Namespace well-formedness: no two attributes of one element with the
// same namespace and local name.
void CheckUnique(xmlNode* AElement, xmlAttr* AAttribute)
{
    // Two prefixes can name one namespace: with a and b bound to the same one, a:id and b:id clash
    // although their written names differ. Attributes without a namespace cannot clash this way.
    if (AAttribute->ns == nullptr) {
        return;
    }
    for (xmlAttr* other = AElement->properties; other != nullptr; other = other->next) {
        if (other != AAttribute && other->ns != nullptr && View(other->name) == View(AAttribute->name) &&
            View(other->ns->href) == View(AAttribute->ns->href)) {
            // The name is read before the attribute is freed. Freeing is possible only because
            // SetAttribute has just made the attribute and has given out no handle to it.
            const std::string name = TXmlAccess::Node(AAttribute).NodeName();
            LibXml().xmlUnlinkNode(reinterpret_cast<xmlNode*>(AAttribute));
            LibXml().xmlFreeProp(AAttribute);
            throw EXmlError("The element already has an attribute with the namespace and local name of \"" + name + "\"");
        }
    }
}

}  // namespace

TXmlNode TXmlNode::AppendChild(TXmlNode AChild)
{
    return InsertBefore(AChild, TXmlNode());
}

TXmlNode TXmlNode::InsertBefore(TXmlNode AChild, TXmlNode ABefore)
{
    xmlNode* parent = Required(FNode);
    xmlNode* child = Required(AChild.FNode);
    xmlNode* before = ABefore.FNode;
    if (parent->type != XML_ELEMENT_NODE && parent->type != XML_DOCUMENT_NODE) {
        throw EXmlError(KindText(parent) + " cannot have children");
    }
    // The name dictionary and the Detached set belong to one document, so a node cannot simply
    // change over.
    if (child->doc != parent->doc) {
        throw EXmlError("The node belongs to another document");
    }
    switch (child->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        break;
    default:
        throw EXmlError(KindText(child) + " cannot be inserted as a child");
    }
    // Walks from the parent up to the top; meeting the child on the way means the link would close
    // a circle.
    for (const xmlNode* node = parent; node != nullptr; node = node->parent) {
        if (node == child) {
            throw EXmlError("A node cannot be inserted into itself or below itself");
        }
    }
    if (before != nullptr && before->parent != parent) {
        throw EXmlError("The reference node is not a child of this node");
    }
    if (parent->type == XML_DOCUMENT_NODE) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            throw EXmlError("Text cannot stand at the top level of a document");
        }
        const xmlNode* root = LibXml().xmlDocGetRootElement(parent->doc);
        // The present root may pass, so that it can be moved among the comments and processing
        // instructions around it.
        if (child->type == XML_ELEMENT_NODE && root != nullptr && root != child) {
            throw EXmlError("A document has only one document element");
        }
    }
    // The node is already in its place. Going on would unlink it and then link it before itself.
    if (before == child) {
        return AChild;
    }
    // A node without a parent is in Detached and must leave that set, or it would be freed once
    // there and again with its new tree. Unlinking has to come before Link, which reads the
    // neighbours of the reference node.
    if (child->parent != nullptr) {
        LibXml().xmlUnlinkNode(child);
    } else {
        TXmlAccess::Data(parent).Detached.erase(child);
    }
    Link(parent, child, before);
    BindSubtree(child);
    return AChild;
}

TXmlNode TXmlNode::RemoveChild(TXmlNode AChild)
{
    xmlNode* parent = Required(FNode);
    xmlNode* child = Required(AChild.FNode);
    // The parent of an attribute is its element, so it would pass the first test; attributes are
    // taken out by RemoveAttribute.
    if (child->parent != parent || child->type == XML_ATTRIBUTE_NODE) {
        throw EXmlError("The node to remove is not a child of this node");
    }
    Detach(child);
    return AChild;
}

void TXmlNode::SetText(std::string_view AText)
{
    xmlNode* node = Required(FNode);
    CheckValue(AText);
    switch (node->type) {
    case XML_ELEMENT_NODE: {
        // Made before the old children go, so that a failure here leaves the content as it was.
        // Empty text leaves the element without children.
        xmlNode* text = AText.empty() ? nullptr : NewText(node->doc, AText);
        // Each Detach moves children on to the next sibling, which ends the loop. The old children
        // are kept and can be inserted again.
        while (node->children != nullptr) {
            Detach(node->children);
        }
        if (text != nullptr) {
            Link(node, text, nullptr);
        }
        break;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
        // These characters would end the section early once it is written out.
        if (node->type == XML_CDATA_SECTION_NODE && AText.find("]]>") != std::string_view::npos) {
            throw EXmlError("A CDATA section cannot hold \"]]>\"");
        }
        LibXml().xmlNodeSetContentLen(node, reinterpret_cast<const xmlChar*>(AText.data()),
                                      static_cast<int>(AText.size()));
        break;
    case XML_ATTRIBUTE_NODE:
        ReplaceValue(reinterpret_cast<xmlAttr*>(node), AText);
        break;
    default:
        throw EXmlError("The text of " + KindText(node) + " cannot be set");
    }
}

void TXmlNode::SetAttribute(std::string_view AName, std::string_view AValue)
{
    xmlNode* element = Required(FNode);
    if (element->type != XML_ELEMENT_NODE) {
        throw EXmlError(KindText(element) + " has no attributes");
    }
    CheckValue(AValue);
    std::string_view prefix;
    std::string_view local;
    SplitQualifiedName(AName, prefix, local);
    if (AName == "xmlns" || prefix == "xmlns") {
        // An empty local part would reach SetDeclaration as the default namespace, so it is
        // refused here.
        if (prefix == "xmlns" && local.empty()) {
            throw EXmlError("\"xmlns:\" is not a valid XML name");
        }
        // The name "xmlns" splits into no prefix and the local part "xmlns", which becomes the
        // empty prefix of the default namespace; "xmlns:ds" passes on "ds".
        SetDeclaration(element, local == "xmlns" && prefix.empty() ? std::string_view() : local, AValue);
        return;
    }
    CheckQualifiedName(AName);
    xmlNs* declaration = nullptr;
    xmlAttr* attribute = nullptr;
    if (FindAttribute(element, AName, declaration, attribute)) {
        ReplaceValue(attribute, AValue);
        return;
    }
    const std::string name(AName);
    const std::string value(AValue);
    attribute = LibXml().xmlNewProp(element, X(name), X(value));
    if (attribute == nullptr) {
        throw EXmlError("Out of memory while setting the attribute \"" + name + "\"");
    }
    // The attribute was made under its written name, and only binding gives it the namespace that
    // CheckUnique compares, so the order matters.
    BindAttribute(attribute, element);
    CheckUnique(element, attribute);
}

void TXmlNode::RemoveAttribute(std::string_view AName)
{
    xmlNode* element = Required(FNode);
    xmlNs* declaration = nullptr;
    xmlAttr* attribute = nullptr;
    // Removing a name that is not there is no error. A name that is found is either a declaration
    // or an ordinary attribute, and each is kept in its own list until the document frees it.
    if (!FindAttribute(element, AName, declaration, attribute)) {
        return;
    }
    if (declaration != nullptr) {
        RemoveDeclaration(element, declaration);
    } else {
        LibXml().xmlUnlinkNode(reinterpret_cast<xmlNode*>(attribute));
        TXmlAccess::Data(element).RemovedAttributes.push_back(attribute);
    }
}

}  // namespace keurvink::platform
