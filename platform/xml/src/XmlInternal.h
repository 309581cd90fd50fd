#pragma once
// What the files of the DOM share: the document's own data, access to the
// handles' raw pointers, and the helpers each stage of the work offers the
// others.
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "XmlLibraries.h"
#include "keurvink/platform/XmlDom.h"

namespace keurvink::platform {

using XmlDocPtr = std::unique_ptr<xmlDoc, XmlFree<&TLibXml::xmlFreeDoc>>;
// Where the elements a load was asked to place stood in its text.
using TSourceRanges = std::unordered_map<const xmlNode*, TXmlSourceRange>;

inline std::string_view View(const xmlChar* AText) noexcept
{
    return AText == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(AText));
}

inline const xmlChar* X(const std::string& AText) noexcept
{
    return reinterpret_cast<const xmlChar*>(AText.c_str());
}

struct TXmlDocumentData {
    explicit TXmlDocumentData(TXmlDocument& AOwner);
    ~TXmlDocumentData();

    // Frees the tree and every node kept aside, then takes ADoc (a fresh
    // empty document when null) as the new content.
    void Reset(xmlDoc* ADoc);
    void FreeAll() noexcept;

    TXmlDocument& Owner;
    xmlDoc* Doc = nullptr;
    // Roots of subtrees outside the tree: nodes made and not yet inserted,
    // and nodes removed. They live until the document does, so that every
    // handle stays valid.
    std::unordered_set<xmlNode*> Detached;
    std::vector<xmlAttr*> RemovedAttributes;
    // Declarations removed from their element; nodes removed earlier may
    // still refer to them.
    std::vector<xmlNs*> RemovedDeclarations;
    TXmlParseError ParseError;
    bool HadDeclaration = false;
    TSourceRanges SourceRanges;
    // The size of the text last loaded: what writing the document back
    // will roughly need.
    std::size_t LoadedSize = 0;
};

struct TXmlAccess {
    static xmlNode* Raw(const TXmlNode& ANode) noexcept { return ANode.FNode; }
    static TXmlNode Node(xmlNode* ANode) noexcept { return TXmlNode(ANode); }
    static TXmlNode Node(xmlAttr* AAttribute) noexcept { return TXmlNode(reinterpret_cast<xmlNode*>(AAttribute)); }
    static TXmlAttribute Attribute(xmlNode* AElement, xmlNs* ADeclaration, xmlAttr* AAttribute) noexcept
    {
        TXmlAttribute attribute;
        attribute.FElement = AElement;
        attribute.FDeclaration = ADeclaration;
        attribute.FAttribute = AAttribute;
        return attribute;
    }
    static TXmlDocumentData& Data(const TXmlDocument& ADocument) noexcept { return *ADocument.FData; }
    // The data of the document a node belongs to.
    static TXmlDocumentData& Data(const xmlNode* ANode) noexcept
    {
        return *static_cast<TXmlDocument*>(ANode->doc->_private)->FData;
    }
};

// --- libxml2 set-up and error capture (XmlLibrary.cpp) ---

// Collects the messages libxml2 and libxslt report outside a parser
// context while it lives, instead of letting them reach stderr.
class TXmlMessageCapture {
public:
    TXmlMessageCapture();
    ~TXmlMessageCapture();
    TXmlMessageCapture(const TXmlMessageCapture&) = delete;
    TXmlMessageCapture& operator=(const TXmlMessageCapture&) = delete;
    // The messages, one per line, or AFallback when there were none.
    std::string Text(std::string_view AFallback) const;
    void Add(std::string_view APiece);

private:
    std::string FText;
    xmlGenericErrorFunc FOldGeneric;
    void* FOldGenericContext;
    xmlStructuredErrorFunc FOldStructured;
    void* FOldStructuredContext;
    xmlGenericErrorFunc FOldXslt;
    void* FOldXsltContext;
};

// --- names and character checks (XmlChecks.cpp) ---

// The prefix and local name of an element or attribute as written.
std::string_view WrittenPrefix(const xmlNode* ANode) noexcept;
std::string_view WrittenLocalName(const xmlNode* ANode) noexcept;
// Splits "p:l" at the first colon; no colon gives an empty prefix.
void SplitQualifiedName(std::string_view AName, std::string_view& APrefix, std::string_view& ALocal) noexcept;
// Raises EXmlError unless AName is a qualified name (NCName or NCName:NCName).
void CheckQualifiedName(std::string_view AName);
// Raises EXmlError unless AText is UTF-8 made only of characters XML can carry.
void CheckCharacters(std::string_view AText);
bool IsXmlWhitespace(std::string_view AText) noexcept;
// Raises EXmlError for a text longer than libxml2 can take in one piece.
void CheckLength(std::string_view AText);

// --- attributes (XmlNode.cpp) ---

// The value of an attribute: the data of its one text child.
std::string_view AttributeValue(const xmlAttr* AAttribute) noexcept;
// Finds the declaration ("xmlns", "xmlns:p") or the attribute with this
// qualified name as written on AElement; false when there is none.
bool FindAttribute(const xmlNode* AElement, std::string_view AName, xmlNs*& ADeclaration, xmlAttr*& AAttribute) noexcept;

// --- namespace binding (XmlNamespaces.cpp) ---

// The declaration of the prefix (empty: the default namespace) in scope at
// the element, or null.
xmlNs* FindDeclaration(xmlNode* AElement, std::string_view APrefix);
// Binds every element and attribute of the subtree to the declaration in
// scope at its place, or leaves it unbound under its written name.
void BindSubtree(xmlNode* ARoot);
// The same for one attribute of AElement.
void BindAttribute(xmlAttr* AAttribute, xmlNode* AElement);

// --- tree walking ---

// The next node after ANode in document order that lies inside ARoot's
// subtree, or null. With ASkipChildren, ANode's own children are passed over.
inline xmlNode* NextInSubtree(xmlNode* ANode, const xmlNode* ARoot, bool ASkipChildren = false) noexcept
{
    if (!ASkipChildren && ANode->children != nullptr && ANode->type != XML_ATTRIBUTE_NODE) {
        return ANode->children;
    }
    while (ANode != ARoot) {
        if (ANode->next != nullptr) {
            return ANode->next;
        }
        ANode = ANode->parent;
    }
    return nullptr;
}

// --- loading (XmlLoad.cpp) ---

// Parses the text of ASource into a new document; null with AError filled
// on failure. ARanges receives the places of the elements AOptions asks for.
xmlDoc* ParseXmlText(const TTextSource& ASource, const TXmlLoadOptions& AOptions, TXmlParseError& AError,
                     TSourceRanges& ARanges);

// --- paths (XmlPath.cpp) ---

std::vector<xmlNode*> SelectPath(xmlNode* AContext, std::string_view APath, bool AFirstOnly);

// --- serialisation (XmlSerialize.cpp) ---

std::string SerializeNode(xmlNode* ANode);
// An element as it stands in its parent: without the declarations above it.
std::string SerializeNodeInPlace(xmlNode* ANode);
// The same, appended to AOut.
void SerializeNodeTo(std::string& AOut, xmlNode* ANode);

}  // namespace keurvink::platform
