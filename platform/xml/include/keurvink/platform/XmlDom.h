#pragma once
// A small XML DOM: documents loaded from text or built in memory, nodes,
// attributes by qualified name, paths over qualified names as written,
// serialisation and XSLT.
//
// Names are always qualified names as the text writes them ("wsu:Id",
// "soapenv:Body"). Namespace declarations are ordinary attributes to the
// caller ("xmlns:ds"); the DOM binds every prefixed element and attribute to
// the declaration in scope at its place, so that what it writes parses
// anywhere with the same meaning. Paths match qualified names as written and
// never compare namespace URIs.
//
// Text is UTF-8.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "keurvink/Exception.h"
#include "keurvink/TextSource.h"

struct _xmlNode;
struct _xmlNs;
struct _xmlAttr;

namespace keurvink::platform {

// Errors of the DOM: a name or text it refuses, an edit that would break
// the tree, a path it does not understand, a style sheet it cannot compile
// or run.
class EXmlError : public Exception {
public:
    using Exception::Exception;
};

// Why the last load failed; ErrorCode 0 when it did not. Codes are those of
// libxml2's parser, plus DtdProhibited and TooDeep.
struct TXmlParseError {
    static constexpr int DtdProhibited = 9001;  // the text has a document type declaration
    static constexpr int TooDeep = 9002;        // elements nested deeper than MaxDepth

    int ErrorCode = 0;
    std::string Reason;   // what is wrong, in English
    std::string SrcText;  // the line of the text where it was found (long lines shortened around the spot)
    int Line = 0;         // from 1
    int LinePos = 0;      // from 1
};

// How a text is loaded.
struct TXmlLoadOptions {
    // Keep text nodes of whitespace alone wherever they stand. A signer
    // needs them: they are part of what a signature covers.
    bool KeepWhitespace = false;
    // Elements down to this depth (the document element is at depth 1)
    // remember where they stand in the loaded text; see
    // TXmlNode::SourceRange.
    int SourceRangeDepth = 0;
};

// Where an element stands in the text it was loaded from, as byte offsets.
struct TXmlSourceRange {
    // The ">" (or "/>") that closes the start tag: new declarations go
    // right before it, new first children right after it.
    std::size_t StartTagClose = 0;
    // The "</" of the end tag; equal to StartTagClose for an empty-element
    // tag ("<a/>").
    std::size_t EndTagStart = 0;
    // Just past the element.
    std::size_t End = 0;

    bool IsEmptyElementTag() const noexcept { return EndTagStart == StartTagClose; }
};

enum class TXmlNodeType { Element, Attribute, Text, CData, ProcessingInstruction, Comment, Document, Other };

class TXmlDocument;
class TXmlAttribute;
struct TXmlAccess;
struct TXmlDocumentData;

// A plain reference to a node of a TXmlDocument, valid while that document
// lives (a node removed from the tree stays valid too). A default-made
// handle refers to no node: its queries give empty results and its edits
// raise EXmlError.
//
// String views point into the document and stay valid until the node is
// changed or the document is loaded again or destroyed.
class TXmlNode {
public:
    TXmlNode() noexcept = default;
    explicit operator bool() const noexcept { return FNode != nullptr; }
    friend bool operator==(const TXmlNode&, const TXmlNode&) = default;

    TXmlNodeType NodeType() const noexcept;
    bool IsElement() const noexcept { return NodeType() == TXmlNodeType::Element; }
    // Character data: a text node or a CDATA section.
    bool IsText() const noexcept;

    // The qualified name as written ("ds:Signature"); "#text",
    // "#cdata-section", "#comment" and "#document" for those nodes, the
    // target for a processing instruction.
    std::string NodeName() const;
    // The part of the qualified name before the first ":" (empty without one).
    std::string_view Prefix() const noexcept;
    // The part after it, or the whole name; empty for nodes without a name.
    std::string_view LocalName() const noexcept;
    // The namespace the prefix (or, for an element, the default namespace)
    // is bound to at the node's place; empty when none.
    std::string_view NamespaceURI() const noexcept;
    // The namespace declared for APrefix (empty: the default namespace) in
    // scope at this element, as the declaration writes it; "" for
    // xmlns="", nothing when no declaration is in scope.
    std::optional<std::string_view> LookupNamespaceURI(std::string_view APrefix) const;
    // Where the element stood in the loaded text; nothing for a node made
    // in memory, an element deeper than the load kept, or after another load.
    std::optional<TXmlSourceRange> SourceRange() const;
    // The character data of a text, CDATA, comment or processing
    // instruction, the value of an attribute; empty for others.
    std::string_view NodeValue() const noexcept;
    // All character data below the node in document order (comments and
    // processing instructions excluded); an attribute's value.
    std::string Text() const;
    // Text() without the leading and trailing characters up to and
    // including the space character (controls, CR, LF, TAB and blanks).
    std::string TrimmedText() const;
    // Replaces an element's children by one text node (none for empty
    // text), or the data of a text node, or an attribute's value.
    void SetText(std::string_view AText);

    TXmlDocument& OwnerDocument() const;
    TXmlNode Parent() const noexcept;  // null for the document and for a detached node
    TXmlNode FirstChild() const noexcept;
    TXmlNode LastChild() const noexcept;
    TXmlNode NextSibling() const noexcept;
    TXmlNode PreviousSibling() const noexcept;
    std::vector<TXmlNode> ChildNodes() const;

    // An element's attributes: its namespace declarations first, then the
    // others in document order.
    TXmlAttribute FirstAttribute() const noexcept;
    // The value of the attribute with this qualified name as written
    // ("wsu:Id", "Id", "xmlns:ds"); empty text when there is none.
    std::string GetAttribute(std::string_view AName) const;
    bool HasAttribute(std::string_view AName) const;
    // Sets or adds the attribute. "xmlns" and "xmlns:p" declare a
    // namespace: the element and everything below it that is written with
    // that prefix is bound to it. Raises EXmlError for a name that is not
    // a qualified name, a value with characters XML cannot carry, an empty
    // prefixed declaration, or a second attribute of the same namespace
    // and local name.
    void SetAttribute(std::string_view AName, std::string_view AValue);
    // Removes the attribute if there is one.
    void RemoveAttribute(std::string_view AName);

    // Moves AChild (a new node of the same document, a removed one, or one
    // elsewhere in the tree) to the end of this node's children, or before
    // ABefore; a null ABefore appends. Returns AChild. Raises EXmlError when
    // the node belongs to another document, is this node or one of its
    // ancestors, when ABefore is not a child of this node, and for what a
    // document cannot hold (a second element, text).
    TXmlNode AppendChild(TXmlNode AChild);
    TXmlNode InsertBefore(TXmlNode AChild, TXmlNode ABefore);
    // Takes a child out of the tree; it stays valid and can be inserted
    // again. Raises EXmlError when it is not a child of this node.
    TXmlNode RemoveChild(TXmlNode AChild);

    // Paths: "//a:b" searches the whole document, whatever node is asked;
    // "/a:b" starts at the document, "a:b/c:d" at this node. A step is a
    // qualified name or "*", optionally with predicates "[@a:b='text']"
    // (attribute present with exactly that value) or "[@a:b]"; the last
    // step may be "@a:b" to select attributes. Results come in document
    // order. Raises EXmlError for a path outside this grammar.
    TXmlNode SelectSingleNode(std::string_view APath) const;
    std::vector<TXmlNode> SelectNodes(std::string_view APath) const;

    // The node as XML text. An element carries, beside its own, the
    // declarations of namespaces it uses that are declared above it, so the
    // text parses on its own.
    std::string Xml() const;
    // The node as XML text for its own place in the document: only its own
    // declarations, as it is written inside its parent.
    std::string XmlInPlace() const;

    // Applies the XSLT style sheet to this node (an element or the
    // document) and loads the output, as XML, into AOutput; an output that
    // does not parse leaves AOutput empty with its parse error. The style
    // sheet reaches no file and no network. Raises EXmlError when the style
    // sheet does not compile or the transformation fails.
    void TransformNodeToObject(const TXmlDocument& AStyleSheet, TXmlDocument& AOutput) const;

private:
    friend struct TXmlAccess;
    explicit TXmlNode(_xmlNode* ANode) noexcept : FNode(ANode) {}
    _xmlNode* FNode = nullptr;
};

// One attribute or namespace declaration of an element, for walking them in
// order; valid as long as its element is not changed.
class TXmlAttribute {
public:
    TXmlAttribute() noexcept = default;
    explicit operator bool() const noexcept { return FDeclaration != nullptr || FAttribute != nullptr; }

    // "xmlns" or "xmlns:p".
    bool IsDeclaration() const noexcept { return FDeclaration != nullptr; }
    // As for nodes: "xmlns:p" has prefix "xmlns" and local name "p";
    // "xmlns" has no prefix.
    std::string_view Prefix() const noexcept;
    std::string_view LocalName() const noexcept;
    std::string Name() const;
    std::string_view Value() const noexcept;
    // The namespace of a prefixed attribute; empty for an attribute without
    // prefix and for a declaration.
    std::string_view NamespaceURI() const noexcept;
    TXmlAttribute Next() const noexcept;

private:
    friend struct TXmlAccess;
    _xmlNode* FElement = nullptr;
    _xmlNs* FDeclaration = nullptr;
    _xmlAttr* FAttribute = nullptr;
};

// A document: owns its tree and every node made for it. Not copyable and
// not movable, since nodes find their document through it.
class TXmlDocument {
public:
    // Elements may nest this deep in a loaded text.
    static constexpr int MaxDepth = 256;

    // An empty document.
    TXmlDocument();
    ~TXmlDocument();
    TXmlDocument(const TXmlDocument&) = delete;
    TXmlDocument& operator=(const TXmlDocument&) = delete;

    // Replaces the content by the parsed text; every node of the old
    // content becomes invalid. Text nodes of whitespace alone between
    // elements are dropped (except under xml:space="preserve"). A document
    // type declaration is refused, so no DTD is read, no entity is expanded
    // and nothing is fetched. On failure the document is left empty, the
    // result is false and ParseError() tells why.
    bool LoadXml(std::string_view AText, const TXmlLoadOptions& AOptions = {});
    // The same for a text read a piece at a time, so that a large one need
    // not be held whole beside the tree.
    bool LoadXml(const TTextSource& ASource, const TXmlLoadOptions& AOptions = {});
    const TXmlParseError& ParseError() const noexcept;

    // The document node itself, for paths and for its children.
    TXmlNode Node() const noexcept;
    TXmlNode DocumentElement() const noexcept;
    TXmlNode FirstChild() const noexcept { return Node().FirstChild(); }
    TXmlNode LastChild() const noexcept { return Node().LastChild(); }
    TXmlNode SelectSingleNode(std::string_view APath) const { return Node().SelectSingleNode(APath); }
    std::vector<TXmlNode> SelectNodes(std::string_view APath) const { return Node().SelectNodes(APath); }

    // A new element or text node, not yet in the tree. Raises EXmlError for
    // a name that is not a qualified name or text XML cannot carry.
    TXmlNode CreateElement(std::string_view AQualifiedName);
    TXmlNode CreateTextNode(std::string_view AText);

    // The whole document as text: the XML declaration when the loaded text
    // had one, then every top-level node, each followed by CR LF. Empty for
    // an empty document.
    std::string Xml() const;

    // The first namespace declaration anywhere in the document whose value
    // is neither empty nor an absolute URI; nothing when there is none.
    // Canonical XML is undefined for such documents.
    std::optional<std::string> FindRelativeNamespace() const;

private:
    friend struct TXmlAccess;
    std::unique_ptr<TXmlDocumentData> FData;
};

// The text of an XML document given as bytes, as UTF-8. The encoding is
// ACharSet when one is named (a transport's charset), else the byte-order
// mark's, else the one the XML declaration names, else UTF-8. A byte-order
// mark is dropped, and a declaration that names an encoding is made to name
// UTF-8, so that the text says what it is. Raises EXmlError for an encoding
// libxml2 does not know and for bytes that are not valid in the encoding.
std::string DecodeXmlText(std::span<const std::uint8_t> ABytes, std::string_view ACharSet = {});
// The same for bytes held in a string, which UTF-8 text is returned in
// without a copy.
std::string DecodeXmlText(std::string ABytes, std::string_view ACharSet = {});
// Whether DecodeXmlText (without a charset) hands back unchanged a text
// that begins with AStart (its first kilobytes) and is valid UTF-8: no
// byte-order mark, and UTF-8 by its declaration or by default. Such a text
// can be used as it stands in its file.
bool IsDecodedAsWritten(std::string_view AStart);

}  // namespace keurvink::platform
