#include "C14nDifferential.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "keurvink/CFree.h"
#include "keurvink/xbrl/clSoapCanonicalizer.h"

namespace keurvink::test {
namespace {

// Hands out the choice bytes one by one; zero once they run out, so that
// every document ends.
class TChoices {
public:
    explicit TChoices(std::span<const std::uint8_t> ABytes) : FBytes(ABytes) {}
    // A choice costs one byte whatever the bound, so bounds above 256 cannot be reached in full.
    // Byte 13 with a bound of 5 gives 3.
    std::size_t Next(std::size_t ABound)
    {
        // With one possible outcome no byte is spent, and a bound of 0 never reaches the modulo.
        if (ABound <= 1) {
            return 0;
        }
        const std::uint8_t byte = FPosition < FBytes.size() ? FBytes[FPosition++] : 0;
        return byte % ABound;
    }
    // Once the bytes have run out this is always true, because Next then gives 0.
    bool Chance(std::size_t AOneIn) { return Next(AOneIn) == 0; }
    template <class T, std::size_t N>
    const T& Pick(const T (&AItems)[N])
    {
        return AItems[Next(N)];
    }
    bool Exhausted() const { return FPosition >= FBytes.size(); }

private:
    // Not a copy: the caller's bytes must outlive this object.
    std::span<const std::uint8_t> FBytes;
    std::size_t FPosition = 0;
};

// Written forms: what the document text holds, references included.
const char* const Prefixes[] = {"a", "A", "b", "p", "ns1", "\xC3\xA9", "P"};
// Names that differ only in case or in percent-escaping are different namespaces, as they are
// compared character by character.
const char* const Uris[] = {"urn:a", "urn:A", "http://example.com/x", "urn:b", "http://www.w3.org/2000/09/xmldsig#",
                            "urn:%C3%A9"};
// Names no canonical form exists for, which both sides must refuse: chosen
// seldom, so that most documents are canonicalised and compared.
const char* const RelativeUri = "rel/ative";
const char* const ReferenceUri = "http://x/a?b=1&amp;c=2";
const char* const LocalNames[] = {"e", "E", "f", "Body", "\xEF\xBD\x85", "x-y", "Id"};
const char* const AttributeNames[] = {"a", "b", "A", "Id", "\xEF\xBD\x81", "z"};
// A literal tab or line break in an attribute is normalised to a space by the parser, while one
// written as a reference stays what it is. Both forms are here because their canonical texts
// differ.
const char* const Values[] = {"v", "", "x&amp;y", "&lt;&gt;>", "&quot;'", "&#9;t", "&#10;", "&#13;&#10;", "\xC3\xA9",
                              "\xF0\x9D\x84\x9E", " two  spaces ", "\t", "a\r\nb", "\r", "c\rd\r\n"};
// A literal "\r\n" or lone "\r" is read as one "\n", but "&#13;" stays a carriage return, which
// the canonical form must write as a reference again.
const char* const Texts[] = {" ", "\n", "t", "a&amp;b", "&gt;]]&gt;", "&#13;\n", "\xC3\xA9\xF0\x9F\x98\x80", "\r\n  ",
                             "&#x20AC;", "\"'", "&#13;", "\r", "x\ry\r\r\nz", "\r&#13;\r\n"};
// Canonical form has no CDATA sections, only their escaped text. The last entry spreads "]]>" over
// two sections, since one section cannot hold it.
const char* const CDatas[] = {"<![CDATA[x < y & z]]>", "<![CDATA[]]>", "<![CDATA[a\r\nb]]>", "<![CDATA[\r]]>",
                              "<![CDATA[c\rd\r\r\ne\n\r]]>", "<![CDATA[]]]]><![CDATA[>\r\n]]>"};
const char* const Others[] = {"<!--comment-->", "<?target some data?>", "<!--c\r\nd\re-->", "<?target a\r\nb\rc?>",
                              "<?empty?>"};
// "zz" is not among Prefixes, so it tests a listed prefix that no document declares.
const char* const Listed[] = {"#default", "a", "b", "p", "zz", "A"};

// Writes well-formed text by using only prefixes that are in scope and dropping duplicate
// declarations and attributes. One object makes one document, as the scopes and the element count
// are not reset.
class TGenerator {
public:
    explicit TGenerator(TChoices& AChoices) : FChoices(AChoices) {}

    TC14nCase Make()
    {
        TC14nCase result;
        result.WholeDocument = FChoices.Chance(8);
        result.WithComments = FChoices.Chance(4);
        // The start element and the prefix list are chosen first, so that
        // documents of every size start anywhere.
        const std::size_t selector = FChoices.Next(256) * 256 + FChoices.Next(256);
        if (FChoices.Chance(4)) {
            // One to three entries; the same prefix may be drawn twice.
            const std::size_t count = 1 + FChoices.Next(3);
            for (std::size_t i = 0; i < count; ++i) {
                result.InclusivePrefixes.push_back(FChoices.Pick(Listed));
            }
        }
        std::string& xml = result.Xml;
        // An XML declaration may stand only at the very start, so it goes before Misc.
        if (FChoices.Chance(2)) {
            xml += FChoices.Chance(2) ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" : "<?xml version='1.0'?>";
        }
        Misc(xml);
        // The default namespace at the top is undeclared.
        FScopes.push_back({{"", ""}});
        Element(xml, 0);
        Misc(xml);
        // Reduced only here, when the count is known. The root has been counted, so the divisor is
        // at least 1; selector 258 with 5 elements gives index 3.
        result.Element = selector % FElements;
        return result;
    }

    // Gives a single element without declaration or surrounding comments. Scope starts out empty,
    // so the element declares each prefix it uses.
    std::string MakeElement()
    {
        FNoRelativeUris = true;
        std::string xml;
        FScopes.push_back({{"", ""}});
        Element(xml, 0);
        return xml;
    }

private:
    TChoices& FChoices;
    // Prefix to namespace in scope, per open element.
    std::vector<std::map<std::string, std::string>> FScopes;
    std::size_t FElements = 0;
    // Bars ReferenceUri as well as RelativeUri.
    bool FNoRelativeUris = false;

    // Adds nothing but comments, processing instructions and line breaks, because other text is
    // not allowed outside the root element.
    void Misc(std::string& AXml)
    {
        for (std::size_t i = FChoices.Next(3); i > 0; --i) {
            AXml += FChoices.Pick(Others);
            if (FChoices.Chance(2)) {
                AXml += FChoices.Chance(2) ? "\n" : "\r\n";
            }
        }
    }

    // Appends one element with its content and calls itself for child elements. The caller must
    // have pushed the enclosing scope on FScopes.
    void Element(std::string& AXml, int ADepth)
    {
        ++FElements;
        // A copy, so that declarations made here reach the children but not the siblings.
        std::map<std::string, std::string> scope = FScopes.back();
        std::string declarations;
        std::set<std::string> declared;
        for (std::size_t i = FChoices.Next(4); i > 0; --i) {
            const bool isDefault = FChoices.Chance(3);
            const std::string prefix = isDefault ? "" : FChoices.Pick(Prefixes);
            // A start tag may not declare the same prefix twice, so a repeated draw is dropped.
            if (!declared.insert(prefix).second) {
                continue;
            }
            // The choice byte is taken before FNoRelativeUris is looked at, and both branches take
            // one more, so the flag does not shift the choices that follow.
            std::string uri = FChoices.Chance(40) && !FNoRelativeUris ? (FChoices.Chance(2) ? RelativeUri : ReferenceUri)
                                                                     : FChoices.Pick(Uris);
            // Only the default namespace may be undeclared with an empty name; Namespaces 1.0
            // forbids that for a prefix.
            if (isDefault && FChoices.Chance(4)) {
                uri.clear();
            }
            declarations += isDefault ? " xmlns=\"" : " xmlns:" + prefix + "=\"";
            declarations += uri + "\"";
            scope[prefix] = uri;
        }
        // Collected after the declarations, so that the element's name and attributes can use its
        // own prefixes as well as inherited ones.
        std::vector<std::string> boundPrefixes;
        for (const auto& [prefix, uri] : scope) {
            if (!prefix.empty()) {
                boundPrefixes.push_back(prefix);
            }
        }
        std::string name = FChoices.Pick(LocalNames);
        if (!boundPrefixes.empty() && FChoices.Chance(2)) {
            name = boundPrefixes[FChoices.Next(boundPrefixes.size())] + ":" + name;
        }

        std::string attributes;
        // Keyed by namespace and local name, not by the written name: with a and b both bound to
        // "urn:a", a:Id and b:Id are the same attribute and the second is dropped.
        std::set<std::pair<std::string, std::string>> expanded;
        for (std::size_t i = FChoices.Next(4); i > 0; --i) {
            std::string attributeName = FChoices.Pick(AttributeNames);
            std::string uri;
            const std::size_t kind = FChoices.Next(5);
            if (kind == 0 && !boundPrefixes.empty()) {
                const std::string& prefix = boundPrefixes[FChoices.Next(boundPrefixes.size())];
                uri = scope[prefix];
                attributeName = prefix + ":" + attributeName;
            } else if (kind == 1) {
                uri = "xml";
                attributeName = FChoices.Chance(2) ? "xml:lang" : "xml:space";
            }
            // Without a colon, find gives npos, and npos + 1 wraps to 0, so the whole name is
            // kept.
            const std::string local = attributeName.substr(attributeName.find(':') + 1);
            if (!expanded.emplace(uri, local).second) {
                continue;
            }
            const char* value = attributeName == "xml:space" ? (FChoices.Chance(2) ? "preserve" : "default")
                                                             : FChoices.Pick(Values);
            attributes += " " + attributeName + (FChoices.Chance(3) ? "='" : "=\"");
            std::string written = value;
            // Only the delimiting quote needs escaping. The replacements do not contain it, so the
            // search loops end.
            if (attributes.back() == '\'') {
                // Inside apostrophes a quotation mark may stand as it is.
                for (std::size_t at; (at = written.find('\'')) != std::string::npos;) {
                    written.replace(at, 1, "&apos;");
                }
                attributes += written + "'";
            } else {
                for (std::size_t at; (at = written.find('"')) != std::string::npos;) {
                    written.replace(at, 1, "&quot;");
                }
                attributes += written + "\"";
            }
        }

        // Declarations and attributes in either order, as writers do.
        AXml += "<" + name + (FChoices.Chance(2) ? declarations + attributes : attributes + declarations);
        // Nesting stops at seven levels. When the bytes run out halfway, the children still due
        // become Texts entries, since the switch then gets 0.
        const std::size_t children = ADepth >= 6 || FChoices.Exhausted() ? 0 : FChoices.Next(5);
        // Both spellings of an empty element must canonicalise to a start and end tag. This return
        // comes before the push on FScopes, so push and pop stay paired.
        if (children == 0 && FChoices.Chance(2)) {
            AXml += "/>";
            return;
        }
        AXml += ">";
        FScopes.push_back(scope);
        for (std::size_t i = 0; i < children; ++i) {
            switch (FChoices.Next(7)) {
            case 0:
            case 1:
                AXml += FChoices.Pick(Texts);
                break;
            case 2:
                AXml += FChoices.Pick(CDatas);
                break;
            case 3:
                AXml += FChoices.Pick(Others);
                break;
            default:
                Element(AXml, ADepth + 1);
                break;
            }
        }
        FScopes.pop_back();
        AXml += "</" + name + ">";
    }
};

using XmlDocPtr = std::unique_ptr<xmlDoc, CFree<&::xmlFreeDoc>>;

// Visits an element before its children, the order in which the generator counts. AIndex is shared
// by the recursion and counted down: for index 2 in <a><b/><c/></a>, a makes it 1, b makes it 0
// and c is returned.
xmlNode* NthElement(xmlNode* ANode, std::size_t& AIndex)
{
    for (; ANode != nullptr; ANode = ANode->next) {
        if (ANode->type != XML_ELEMENT_NODE) {
            continue;
        }
        if (AIndex == 0) {
            return ANode;
        }
        --AIndex;
        if (xmlNode* found = NthElement(ANode->children, AIndex)) {
            return found;
        }
    }
    return nullptr;
}

// The node set of a same-document reference: the element with everything
// below it, attributes and namespace nodes included.
int InSubtree(void* ARoot, xmlNode* ANode, xmlNode* AParent)
{
    // A namespace node is really an xmlNs, which has no parent pointer, so the climb starts at the
    // element it belongs to.
    const xmlNode* node = ANode != nullptr && ANode->type == XML_NAMESPACE_DECL ? AParent : ANode;
    for (; node != nullptr; node = node->parent) {
        // For a whole document ARoot is the document node, which is where the parent chain ends.
        if (node == ARoot) {
            return 1;
        }
    }
    return 0;
}

// Keeps libxml2 from printing its errors, as refused documents are expected here.
void IgnoreMessage(void*, xmlError*) {}

// Whether a namespace name held a reference: libxml2 keeps "&amp;" as
// "&#38;".
bool DeclaresReference(const xmlNode* ANode)
{
    for (; ANode != nullptr; ANode = ANode->next) {
        if (ANode->type != XML_ELEMENT_NODE) {
            continue;
        }
        // nsDef lists only what this element itself declares, so inherited namespaces are not
        // looked at again.
        for (const xmlNs* ns = ANode->nsDef; ns != nullptr; ns = ns->next) {
            if (ns->href != nullptr && std::strchr(reinterpret_cast<const char*>(ns->href), '&') != nullptr) {
                return true;
            }
        }
        if (DeclaresReference(ANode->children)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// No bytes at all is valid input: it gives an XML declaration and "<e/>", canonicalised as a whole
// document with comments and "#default" listed.
TC14nCase MakeC14nCase(std::span<const std::uint8_t> AChoices)
{
    TChoices choices(AChoices);
    return TGenerator(choices).Make();
}

std::string MakeC14nElement(std::span<const std::uint8_t> AChoices)
{
    TChoices choices(AChoices);
    return TGenerator(choices).MakeElement();
}

// Gives nullopt when the document does not parse, when a namespace name holds a reference, or when
// libxml2 reports an error.
std::optional<std::string> LibxmlExclusiveC14n(const TC14nCase& ACase)
{
    ::xmlSetStructuredErrorFunc(nullptr, IgnoreMessage);
    const XmlDocPtr doc(
        ::xmlReadMemory(ACase.Xml.data(), static_cast<int>(ACase.Xml.size()), nullptr, nullptr, XML_PARSE_NONET));
    if (doc == nullptr) {
        return std::nullopt;
    }
    if (DeclaresReference(doc->children)) {
        return std::nullopt;
    }
    // A copy, because NthElement counts it down.
    std::size_t index = ACase.Element;
    xmlNode* start = ACase.WholeDocument ? reinterpret_cast<xmlNode*>(doc.get()) : NthElement(doc->children, index);
    // libxml2 wants a null-terminated array. The pointers borrow the strings of ACase, which
    // outlives the call.
    std::vector<xmlChar*> prefixes;
    for (const std::string& prefix : ACase.InclusivePrefixes) {
        prefixes.push_back(const_cast<xmlChar*>(reinterpret_cast<const xmlChar*>(prefix.c_str())));
    }
    prefixes.push_back(nullptr);
    xmlOutputBuffer* output = ::xmlAllocOutputBuffer(nullptr);
    const int result = ::xmlC14NExecute(doc.get(), InSubtree, start, XML_C14N_EXCLUSIVE_1_0,
                                        ACase.InclusivePrefixes.empty() ? nullptr : prefixes.data(),
                                        ACase.WithComments ? 1 : 0, output);
    // The text is copied out before the buffer is closed, which frees it.
    std::optional<std::string> text;
    if (result >= 0) {
        text.emplace(reinterpret_cast<const char*>(::xmlOutputBufferGetContent(output)),
                     ::xmlOutputBufferGetSize(output));
    }
    ::xmlOutputBufferClose(output);
    return text;
}

// A failed load, an index past the last element and an exception all come back as nullopt, so that
// they can be matched with a refusal by libxml2.
std::optional<std::string> OurExclusiveC14n(const TC14nCase& ACase)
{
    platform::TXmlDocument doc;
    // White space between elements is part of the canonical form, and the libxml2 side keeps it
    // too.
    if (!doc.LoadXml(ACase.Xml, {.KeepWhitespace = true})) {
        return std::nullopt;
    }
    const auto elements = doc.SelectNodes("//*");
    if (ACase.Element >= elements.size()) {
        return std::nullopt;
    }
    const platform::TXmlNode start = ACase.WholeDocument ? doc.Node() : elements[ACase.Element];
    try {
        return StringOfBytes(
            TclXmlC14NCanonicalizer(ACase.WithComments).Canonicalize(start, ACase.InclusivePrefixes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// An empty report means agreement, which includes both sides refusing. The second value is true
// only when both gave the same text, so callers can tell real comparisons from shared refusals.
TC14nComparison CompareC14n(const TC14nCase& ACase)
{
    const auto theirs = LibxmlExclusiveC14n(ACase);
    const auto ours = OurExclusiveC14n(ACase);
    if (theirs == ours) {
        return {{}, theirs.has_value()};
    }
    std::string report = "document: " + ACase.Xml + "\nelement: " +
                         (ACase.WholeDocument ? std::string("the document") : std::to_string(ACase.Element)) +
                         (ACase.WithComments ? ", with comments" : "") + "\nprefixes:";
    for (const auto& prefix : ACase.InclusivePrefixes) {
        report += " " + prefix;
    }
    report += "\nlibxml2: " + (theirs ? *theirs : std::string("(refused)"));
    report += "\nours:    " + (ours ? *ours : std::string("(refused)"));
    return {report, false};
}

}  // namespace keurvink::test
