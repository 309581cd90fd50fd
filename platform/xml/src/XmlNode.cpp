// Reading nodes: kind, names, values, text, navigation and attributes.
#include "XmlInternal.h"

namespace keurvink::platform {
namespace {

// A null node answers false, so Prefix, LocalName and NamespaceURI need no null test of their own
// before they read the name or ns.
bool HasName(const xmlNode* ANode) noexcept
{
    return ANode != nullptr && (ANode->type == XML_ELEMENT_NODE || ANode->type == XML_ATTRIBUTE_NODE);
}

// Attributes are left out although libxml2 stores their value as a text child. FirstChild and
// LastChild therefore show none for them, and Text takes their value from NodeValue.
bool CanHaveChildren(const xmlNode* ANode) noexcept
{
    return ANode != nullptr && (ANode->type == XML_ELEMENT_NODE || ANode->type == XML_DOCUMENT_NODE);
}

// Parent and the sibling methods ask this because libxml2 links an attribute to its element and to
// the neighbouring attributes, links that the DOM does not show as parent or siblings.
bool IsAttribute(const xmlNode* ANode) noexcept
{
    return ANode != nullptr && ANode->type == XML_ATTRIBUTE_NODE;
}

}  // namespace

// The result is a view into the tree, so it must not be kept beyond a change or removal of the
// attribute.
std::string_view AttributeValue(const xmlAttr* AAttribute) noexcept
{
    // The DOM keeps one text child per attribute: loaded texts hold no
    // entity references, and values are set as one piece.
    const xmlNode* child = AAttribute->children;
    // An attribute without a child has an empty value.
    return child != nullptr ? View(child->content) : std::string_view();
}

// Looks a written name up in the two lists libxml2 keeps per element: "xmlns" and "xmlns:a" in
// nsDef, other names in properties. On true exactly one of ADeclaration and AAttribute is set; on
// false both are null, whatever they held before. Callers rely on this to choose where the value
// comes from.
bool FindAttribute(const xmlNode* AElement, std::string_view AName, xmlNs*& ADeclaration, xmlAttr*& AAttribute) noexcept
{
    ADeclaration = nullptr;
    AAttribute = nullptr;
    if (AElement == nullptr || AElement->type != XML_ELEMENT_NODE) {
        return false;
    }
    std::string_view prefix;
    std::string_view local;
    SplitQualifiedName(AName, prefix, local);
    if (AName == "xmlns" || prefix == "xmlns") {
        // Without this test "xmlns:" would go on with an empty name and match the default
        // declaration.
        if (prefix == "xmlns" && local.empty()) {
            return false;
        }
        // The name a declaration is stored under is its prefix: "xmlns:s" looks for "s", and
        // "xmlns" looks for the empty prefix of the default declaration.
        const std::string_view declared = AName == "xmlns" ? std::string_view() : local;
        for (xmlNs* declaration = AElement->nsDef; declaration != nullptr; declaration = declaration->next) {
            if (View(declaration->prefix) == declared) {
                ADeclaration = declaration;
                return true;
            }
        }
        return false;
    }
    for (xmlAttr* attribute = AElement->properties; attribute != nullptr; attribute = attribute->next) {
        const auto* node = reinterpret_cast<const xmlNode*>(attribute);
        // Both parts must match as written, so "id" does not find "a:id", and two prefixes
        // declared for the same URI remain different names.
        if (WrittenLocalName(node) == local && WrittenPrefix(node) == prefix) {
            AAttribute = attribute;
            return true;
        }
    }
    return false;
}

// An empty node and the libxml2 kinds without a case here, such as a DTD or an entity reference,
// both give Other, so this result alone does not tell them apart.
TXmlNodeType TXmlNode::NodeType() const noexcept
{
    if (FNode == nullptr) {
        return TXmlNodeType::Other;
    }
    switch (FNode->type) {
    case XML_ELEMENT_NODE:
        return TXmlNodeType::Element;
    case XML_ATTRIBUTE_NODE:
        return TXmlNodeType::Attribute;
    case XML_TEXT_NODE:
        return TXmlNodeType::Text;
    case XML_CDATA_SECTION_NODE:
        return TXmlNodeType::CData;
    case XML_PI_NODE:
        return TXmlNodeType::ProcessingInstruction;
    case XML_COMMENT_NODE:
        return TXmlNodeType::Comment;
    case XML_DOCUMENT_NODE:
        return TXmlNodeType::Document;
    default:
        return TXmlNodeType::Other;
    }
}

bool TXmlNode::IsText() const noexcept
{
    return FNode != nullptr && (FNode->type == XML_TEXT_NODE || FNode->type == XML_CDATA_SECTION_NODE);
}

std::string TXmlNode::NodeName() const
{
    switch (NodeType()) {
    case TXmlNodeType::Element:
    case TXmlNodeType::Attribute: {
        // Joined from the written parts, so prefix "s" and local name "Body" give "s:Body", also
        // while the prefix has no declaration in scope.
        const std::string_view prefix = Prefix();
        return prefix.empty() ? std::string(LocalName()) : std::string(prefix) + ":" + std::string(LocalName());
    }
    case TXmlNodeType::Text:
        return "#text";
    case TXmlNodeType::CData:
        return "#cdata-section";
    case TXmlNodeType::Comment:
        return "#comment";
    case TXmlNodeType::Document:
        return "#document";
    case TXmlNodeType::ProcessingInstruction:
        return std::string(View(FNode->name));
    // Empty nodes and unlisted kinds end here and get an empty name.
    case TXmlNodeType::Other:
        break;
    }
    return {};
}

std::string_view TXmlNode::Prefix() const noexcept
{
    return HasName(FNode) ? WrittenPrefix(FNode) : std::string_view();
}

// A processing instruction answers with its target. Text, comments and documents have no local
// name, although NodeName gives them a fixed one such as "#text".
std::string_view TXmlNode::LocalName() const noexcept
{
    if (HasName(FNode)) {
        return WrittenLocalName(FNode);
    }
    return FNode != nullptr && FNode->type == XML_PI_NODE ? View(FNode->name) : std::string_view();
}

std::string_view TXmlNode::NamespaceURI() const noexcept
{
    // An unbound node has a null ns and gives an empty URI, just like a node in no namespace. A
    // non-empty Prefix beside the empty URI tells the two apart.
    return HasName(FNode) && FNode->ns != nullptr ? View(FNode->ns->href) : std::string_view();
}

std::string_view TXmlNode::NodeValue() const noexcept
{
    if (FNode == nullptr) {
        return {};
    }
    switch (FNode->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        return View(FNode->content);
    case XML_ATTRIBUTE_NODE:
        // An xmlAttr shares only its leading fields with xmlNode and has no content field, so its
        // value has to be read through its text child.
        return AttributeValue(reinterpret_cast<const xmlAttr*>(FNode));
    default:
        return {};
    }
}

// For an element or document, joins the text and CDATA at every depth in document order, leaving
// out comments and processing instructions: <a>x<!--c--><b>y</b></a> gives "xy". Other kinds give
// their own NodeValue, so a comment asked directly does return its content.
std::string TXmlNode::Text() const
{
    if (!CanHaveChildren(FNode)) {
        return std::string(NodeValue());
    }
    std::string text;
    for (xmlNode* node = FNode->children; node != nullptr; node = NextInSubtree(node, FNode)) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            text += View(node->content);
        }
    }
    return text;
}

// Strips bytes up to and including the space, thus control characters too, from both ends. For "
// ab\n" start stops at 1 and end at 3, giving "ab". If everything is blank, start meets end and
// the result is empty.
std::string TXmlNode::TrimmedText() const
{
    const std::string text = Text();
    std::size_t start = 0;
    std::size_t end = text.size();
    // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 character would be
    // negative there and be cut off as blanks.
    while (start < end && static_cast<unsigned char>(text[start]) <= ' ') {
        ++start;
    }
    while (end > start && static_cast<unsigned char>(text[end - 1]) <= ' ') {
        --end;
    }
    return text.substr(start, end - start);
}

// Throws for an empty node, unlike the other readers here, because a reference cannot express that
// there is no document.
TXmlDocument& TXmlNode::OwnerDocument() const
{
    if (FNode == nullptr) {
        throw EXmlError("The node is empty");
    }
    return TXmlAccess::Data(FNode).Owner;
}

// An attribute reports no parent. The root element's parent is the document node, and above that
// the result is an empty node.
TXmlNode TXmlNode::Parent() const noexcept
{
    return FNode != nullptr && !IsAttribute(FNode) ? TXmlNode(FNode->parent) : TXmlNode();
}

TXmlNode TXmlNode::FirstChild() const noexcept
{
    return CanHaveChildren(FNode) ? TXmlNode(FNode->children) : TXmlNode();
}

TXmlNode TXmlNode::LastChild() const noexcept
{
    return CanHaveChildren(FNode) ? TXmlNode(FNode->last) : TXmlNode();
}

// For an attribute this is empty; attributes are walked with FirstAttribute and
// TXmlAttribute::Next.
TXmlNode TXmlNode::NextSibling() const noexcept
{
    return FNode != nullptr && !IsAttribute(FNode) ? TXmlNode(FNode->next) : TXmlNode();
}

TXmlNode TXmlNode::PreviousSibling() const noexcept
{
    return FNode != nullptr && !IsAttribute(FNode) ? TXmlNode(FNode->prev) : TXmlNode();
}

// The list is filled once, so children linked or unlinked later do not change it. Nodes that
// cannot have children give an empty list.
std::vector<TXmlNode> TXmlNode::ChildNodes() const
{
    std::vector<TXmlNode> children;
    for (TXmlNode child = FirstChild(); child; child = child.NextSibling()) {
        children.push_back(child);
    }
    return children;
}

// Starts a walk that gives the namespace declarations first and the ordinary attributes after
// them, whatever their order in the text: <a x="1" xmlns="u"/> gives xmlns, then x.
TXmlAttribute TXmlNode::FirstAttribute() const noexcept
{
    if (FNode == nullptr || FNode->type != XML_ELEMENT_NODE) {
        return {};
    }
    if (FNode->nsDef != nullptr) {
        return TXmlAccess::Attribute(FNode, FNode->nsDef, nullptr);
    }
    return FNode->properties != nullptr ? TXmlAccess::Attribute(FNode, nullptr, FNode->properties) : TXmlAttribute();
}

// A missing attribute and an empty one both give an empty string; HasAttribute tells them apart.
std::string TXmlNode::GetAttribute(std::string_view AName) const
{
    xmlNs* declaration = nullptr;
    xmlAttr* attribute = nullptr;
    if (!FindAttribute(FNode, AName, declaration, attribute)) {
        return {};
    }
    return std::string(declaration != nullptr ? View(declaration->href) : AttributeValue(attribute));
}

bool TXmlNode::HasAttribute(std::string_view AName) const
{
    xmlNs* declaration = nullptr;
    xmlAttr* attribute = nullptr;
    return FindAttribute(FNode, AName, declaration, attribute);
}

// Passing true ends the search at the first match in document order. A path outside the grammar
// throws EXmlError, even on an empty node, since the path is parsed before the node is looked at.
TXmlNode TXmlNode::SelectSingleNode(std::string_view APath) const
{
    const std::vector<xmlNode*> found = SelectPath(FNode, APath, true);
    return found.empty() ? TXmlNode() : TXmlNode(found.front());
}

std::vector<TXmlNode> TXmlNode::SelectNodes(std::string_view APath) const
{
    std::vector<TXmlNode> nodes;
    for (xmlNode* node : SelectPath(FNode, APath, false)) {
        nodes.push_back(TXmlNode(node));
    }
    return nodes;
}

std::string TXmlNode::Xml() const
{
    return FNode != nullptr ? SerializeNode(FNode) : std::string();
}

std::string TXmlNode::XmlInPlace() const
{
    return FNode != nullptr ? SerializeNodeInPlace(FNode) : std::string();
}

// Ranges are kept per document, keyed by the node's address. An element without an entry gives
// nullopt, so callers must be ready for that as well as for other node kinds.
std::optional<TXmlSourceRange> TXmlNode::SourceRange() const
{
    if (FNode == nullptr || FNode->type != XML_ELEMENT_NODE) {
        return std::nullopt;
    }
    const TSourceRanges& ranges = TXmlAccess::Data(FNode).SourceRanges;
    const auto found = ranges.find(FNode);
    if (found == ranges.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The object stands for either a declaration or an ordinary attribute, and a set FDeclaration
// decides which. A declaration is split as it is written: xmlns:s has prefix "xmlns" and local
// name "s", while the default one has no prefix and local name "xmlns". Name depends on this split
// to rebuild the full name.
std::string_view TXmlAttribute::Prefix() const noexcept
{
    if (FDeclaration != nullptr) {
        return FDeclaration->prefix != nullptr ? std::string_view("xmlns") : std::string_view();
    }
    return FAttribute != nullptr ? WrittenPrefix(reinterpret_cast<const xmlNode*>(FAttribute)) : std::string_view();
}

std::string_view TXmlAttribute::LocalName() const noexcept
{
    if (FDeclaration != nullptr) {
        return FDeclaration->prefix != nullptr ? View(FDeclaration->prefix) : std::string_view("xmlns");
    }
    return FAttribute != nullptr ? WrittenLocalName(reinterpret_cast<const xmlNode*>(FAttribute)) : std::string_view();
}

std::string TXmlAttribute::Name() const
{
    const std::string_view prefix = Prefix();
    return prefix.empty() ? std::string(LocalName()) : std::string(prefix) + ":" + std::string(LocalName());
}

std::string_view TXmlAttribute::Value() const noexcept
{
    if (FDeclaration != nullptr) {
        return View(FDeclaration->href);
    }
    return FAttribute != nullptr ? AttributeValue(FAttribute) : std::string_view();
}

// Only ordinary attributes are looked at, so a declaration gives an empty URI here; the URI it
// declares is its Value.
std::string_view TXmlAttribute::NamespaceURI() const noexcept
{
    return FAttribute != nullptr && FAttribute->ns != nullptr ? View(FAttribute->ns->href) : std::string_view();
}

TXmlAttribute TXmlAttribute::Next() const noexcept
{
    if (FDeclaration != nullptr) {
        if (FDeclaration->next != nullptr) {
            return TXmlAccess::Attribute(FElement, FDeclaration->next, nullptr);
        }
        // The last declaration leads over to the first ordinary attribute. FElement is carried
        // along for this step, as an xmlNs has no link back to its element.
        return FElement->properties != nullptr ? TXmlAccess::Attribute(FElement, nullptr, FElement->properties)
                                               : TXmlAttribute();
    }
    return FAttribute != nullptr && FAttribute->next != nullptr
               ? TXmlAccess::Attribute(FElement, nullptr, FAttribute->next)
               : TXmlAttribute();
}

}  // namespace keurvink::platform
