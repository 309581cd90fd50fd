/*
 * Owns a libxml2 document together with the nodes, attributes and declarations taken out of it,
 * and loads, fills and writes it. Loading parses first and then swaps the result in through Reset,
 * which frees everything held before, so handles from before a load must not be used after it. New
 * nodes start in Detached and belong to that set until an insertion links them into a tree.
 */
#include "XmlInternal.h"

namespace keurvink::platform {
namespace {

bool StartsWithDeclaration(std::string_view AText)
{
    // Nine bytes are enough for this test: three for the byte-order mark, five for "<?xml" and one
    // for the whitespace, which tells a declaration from a name such as "<?xml-stylesheet".
    if (AText.substr(0, 3) == "\xEF\xBB\xBF") {
        AText.remove_prefix(3);
    }
    return AText.size() > 5 && AText.substr(0, 5) == "<?xml" && IsXmlWhitespace(AText.substr(5, 1));
}

}  // namespace

TXmlDocumentData::TXmlDocumentData(TXmlDocument& AOwner) : Owner(AOwner)
{
    Reset(nullptr);
}

TXmlDocumentData::~TXmlDocumentData()
{
    FreeAll();
}

void TXmlDocumentData::FreeAll() noexcept
{
    // Nodes kept aside use the document's name dictionary: free them first.
    for (xmlNode* node : Detached) {
        LibXml().xmlFreeNode(node);
    }
    Detached.clear();
    for (xmlAttr* attribute : RemovedAttributes) {
        LibXml().xmlFreeProp(attribute);
    }
    RemovedAttributes.clear();
    LibXml().xmlFreeDoc(Doc);
    // Freed last, since nodes freed above may still point to these declarations.
    for (xmlNs* declaration : RemovedDeclarations) {
        LibXml().xmlFreeNs(declaration);
    }
    RemovedDeclarations.clear();
    Doc = nullptr;
}

void TXmlDocumentData::Reset(xmlDoc* ADoc)
{
    // Takes ownership of ADoc. Null stands for a new, empty document, so Doc is set whenever this
    // returns.
    FreeAll();
    Doc = ADoc != nullptr ? ADoc : LibXml().xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (Doc == nullptr) {
        throw EXmlError("Out of memory while creating an XML document");
    }
    // Leads from the libxml2 document back to its owner, whose address must therefore not change.
    Doc->_private = &Owner;
    // Text is UTF-8 throughout; libxml2 then writes characters as they are
    // instead of as character references.
    if (Doc->encoding == nullptr) {
        Doc->encoding = LibXml().xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
    }
    HadDeclaration = false;
    SourceRanges.clear();
    LoadedSize = 0;
    ParseError = {};
}

TXmlDocument::TXmlDocument() : FData(std::make_unique<TXmlDocumentData>(*this)) {}

TXmlDocument::~TXmlDocument() = default;

bool TXmlDocument::LoadXml(std::string_view AText, const TXmlLoadOptions& AOptions)
{
    return LoadXml(TTextView(AText), AOptions);
}

bool TXmlDocument::LoadXml(const TTextSource& ASource, const TXmlLoadOptions& AOptions)
{
    TXmlParseError error;
    TSourceRanges ranges;
    xmlDoc* doc = ParseXmlText(ASource, AOptions, error, ranges);
    // Reset clears the ranges, the error and the declaration flag, so these are filled in only
    // afterwards. After a failed parse the document is empty and ParseError tells why.
    FData->Reset(doc);
    FData->SourceRanges = std::move(ranges);
    FData->ParseError = std::move(error);
    std::string start;
    FData->HadDeclaration = doc != nullptr && StartsWithDeclaration(ASource.Read(0, 9, start));
    FData->LoadedSize = doc != nullptr ? ASource.Size() : 0;
    return doc != nullptr;
}

const TXmlParseError& TXmlDocument::ParseError() const noexcept
{
    return FData->ParseError;
}

TXmlNode TXmlDocument::Node() const noexcept
{
    // An xmlDoc begins with the same fields as an xmlNode, and its type field tells them apart.
    return TXmlAccess::Node(reinterpret_cast<xmlNode*>(FData->Doc));
}

TXmlNode TXmlDocument::DocumentElement() const noexcept
{
    return TXmlAccess::Node(LibXml().xmlDocGetRootElement(FData->Doc));
}

TXmlNode TXmlDocument::CreateElement(std::string_view AQualifiedName)
{
    CheckQualifiedName(AQualifiedName);
    std::string_view prefix;
    std::string_view local;
    SplitQualifiedName(AQualifiedName, prefix, local);
    if (prefix == "xmlns") {
        throw EXmlError("The prefix \"xmlns\" is reserved for namespace declarations: \"" + std::string(AQualifiedName) +
                        "\" cannot name an element");
    }
    const std::string name(AQualifiedName);
    // The element starts without a namespace and with its prefix inside the name, as in
    // "ds:Object". It is bound when InsertBefore puts it in place.
    xmlNode* element = LibXml().xmlNewDocNode(FData->Doc, nullptr, X(name), nullptr);
    if (element == nullptr) {
        throw EXmlError("Out of memory while creating the element \"" + name + "\"");
    }
    FData->Detached.insert(element);
    return TXmlAccess::Node(element);
}

TXmlNode TXmlDocument::CreateTextNode(std::string_view AText)
{
    CheckCharacters(AText);
    CheckLength(AText);
    xmlNode* text = LibXml().xmlNewDocTextLen(FData->Doc, reinterpret_cast<const xmlChar*>(AText.data()),
                                              static_cast<int>(AText.size()));
    if (text == nullptr) {
        throw EXmlError("Out of memory while creating a text node");
    }
    FData->Detached.insert(text);
    return TXmlAccess::Node(text);
}

std::string TXmlDocument::Xml() const
{
    const xmlDoc* doc = FData->Doc;
    if (doc->children == nullptr) {
        return {};
    }
    std::string text;
    // One allocation for a document of about the loaded size (a signed
    // message adds a few kilobytes).
    text.reserve(FData->LoadedSize + FData->LoadedSize / 16 + 16384);
    if (FData->HadDeclaration) {
        text = "<?xml version=\"1.0\"";
        // Other values mean that standalone was not stated, so nothing is written. The encoding is
        // left out as well, since XML without one is read as UTF-8.
        if (doc->standalone == 1) {
            text += " standalone=\"yes\"";
        } else if (doc->standalone == 0) {
            text += " standalone=\"no\"";
        }
        text += "?>\r\n";
    }
    for (xmlNode* node = doc->children; node != nullptr; node = node->next) {
        SerializeNodeTo(text, node);
        text += "\r\n";
    }
    return text;
}

}  // namespace keurvink::platform
