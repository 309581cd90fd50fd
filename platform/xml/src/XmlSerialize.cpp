// Writing nodes as XML text: UTF-8, no XML declaration, no indentation.
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>

#include <algorithm>

#include "XmlInternal.h"

namespace keurvink::platform {
namespace {

int AppendTo(void* AContext, const char* ABuffer, int ALength)
{
    try {
        static_cast<std::string*>(AContext)->append(ABuffer, static_cast<std::size_t>(ALength));
        return ALength;
    } catch (...) {
        return -1;  // libxml2 reports a write error; nothing may unwind through it
    }
}

bool IsXmlNamespace(const xmlNs* ADeclaration) noexcept
{
    return View(ADeclaration->prefix) == "xml";
}

// The declarations that elements and attributes of the subtree are bound
// to but that are made above it: one per prefix.
std::vector<xmlNs*> OuterDeclarations(xmlNode* ARoot)
{
    std::vector<xmlNs*> used;
    std::vector<const xmlNs*> declared;
    auto use = [&](xmlNs* ADeclaration) {
        if (ADeclaration != nullptr && !IsXmlNamespace(ADeclaration) &&
            std::find(used.begin(), used.end(), ADeclaration) == used.end()) {
            used.push_back(ADeclaration);
        }
    };
    for (xmlNode* node = ARoot; node != nullptr; node = NextInSubtree(node, ARoot)) {
        if (node->type != XML_ELEMENT_NODE) {
            continue;
        }
        for (const xmlNs* declaration = node->nsDef; declaration != nullptr; declaration = declaration->next) {
            declared.push_back(declaration);
        }
        use(node->ns);
        for (xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
            use(attribute->ns);
        }
    }
    std::vector<xmlNs*> outer;
    for (xmlNs* declaration : used) {
        const bool inside = std::find(declared.begin(), declared.end(), declaration) != declared.end();
        const bool prefixTaken = std::any_of(outer.begin(), outer.end(), [&](const xmlNs* AOther) {
            return View(AOther->prefix) == View(declaration->prefix);
        });
        if (!inside && !prefixTaken) {
            outer.push_back(declaration);
        }
    }
    return outer;
}

// Adds copies of declarations to an element for as long as it lives.
class TBorrowedDeclarations {
public:
    TBorrowedDeclarations(xmlNode* AElement, const std::vector<xmlNs*>& ADeclarations)
    {
        FAnchor = &AElement->nsDef;
        while (*FAnchor != nullptr) {
            FAnchor = &(*FAnchor)->next;
        }
        xmlNs** tail = FAnchor;
        for (const xmlNs* declaration : ADeclarations) {
            xmlNs* copy = LibXml().xmlNewNs(nullptr, declaration->href, declaration->prefix);
            if (copy == nullptr) {
                throw EXmlError("Out of memory while writing XML");
            }
            *tail = copy;
            tail = &copy->next;
        }
    }
    ~TBorrowedDeclarations()
    {
        LibXml().xmlFreeNsList(*FAnchor);
        *FAnchor = nullptr;
    }
    TBorrowedDeclarations(const TBorrowedDeclarations&) = delete;
    TBorrowedDeclarations& operator=(const TBorrowedDeclarations&) = delete;

private:
    xmlNs** FAnchor;
};

void AppendEscapedValue(std::string& AOut, std::string_view AValue)
{
    for (const char c : AValue) {
        switch (c) {
        case '&':
            AOut += "&amp;";
            break;
        case '<':
            AOut += "&lt;";
            break;
        case '>':
            AOut += "&gt;";
            break;
        case '"':
            AOut += "&quot;";
            break;
        case '\r':
            AOut += "&#13;";
            break;
        case '\n':
            AOut += "&#10;";
            break;
        case '\t':
            AOut += "&#9;";
            break;
        default:
            AOut += c;
        }
    }
}

// Appends the node's XML text to AOut.
void DumpTo(std::string& AOut, xmlNode* ANode)
{
    xmlOutputBufferPtr output = LibXml().xmlOutputBufferCreateIO(AppendTo, nullptr, &AOut, nullptr);
    if (output == nullptr) {
        throw EXmlError("Out of memory while writing XML");
    }
    LibXml().xmlNodeDumpOutput(output, ANode->doc, ANode, 0, 0, "UTF-8");
    if (LibXml().xmlOutputBufferClose(output) < 0) {
        throw EXmlError("Out of memory while writing XML");
    }
}

}  // namespace

std::string SerializeNodeInPlace(xmlNode* ANode)
{
    if (ANode->type == XML_DOCUMENT_NODE || ANode->type == XML_ATTRIBUTE_NODE) {
        return SerializeNode(ANode);
    }
    std::string text;
    DumpTo(text, ANode);
    return text;
}

std::string SerializeNode(xmlNode* ANode)
{
    std::string text;
    SerializeNodeTo(text, ANode);
    return text;
}

void SerializeNodeTo(std::string& AOut, xmlNode* ANode)
{
    switch (ANode->type) {
    case XML_DOCUMENT_NODE:
        AOut += TXmlAccess::Data(ANode).Owner.Xml();
        return;
    case XML_ATTRIBUTE_NODE: {
        AOut += TXmlAccess::Node(ANode).NodeName() + "=\"";
        AppendEscapedValue(AOut, AttributeValue(reinterpret_cast<xmlAttr*>(ANode)));
        AOut += "\"";
        return;
    }
    case XML_ELEMENT_NODE: {
        const std::vector<xmlNs*> outer = OuterDeclarations(ANode);
        if (!outer.empty()) {
            const TBorrowedDeclarations borrowed(ANode, outer);
            DumpTo(AOut, ANode);
            return;
        }
        DumpTo(AOut, ANode);
        return;
    }
    default:
        DumpTo(AOut, ANode);
        return;
    }
}

}  // namespace keurvink::platform
