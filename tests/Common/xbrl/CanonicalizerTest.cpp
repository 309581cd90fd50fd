/*
 * Checks the canonicalizer's octets against expected text written out by hand, and where the start
 * is an element or the whole document has libxml2 confirm that text. The tables drive most of it:
 * a row's XML is loaded into the DOM, a start node is selected from it, and the result is
 * compared. Further tests cover the namespaces that must be refused, output delivered in pieces,
 * and a subtree built in memory instead of parsed. The DOM is loaded with its whitespace kept
 * wherever libxml2 reads the same raw text, since otherwise the two would work on different
 * content.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "C14nDifferential.h"
#include "WsSecurityNames.h"
#include "keurvink/xbrl/clSoapCanonicalizer.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink {
namespace {

using platform::TXmlDocument;
using platform::TXmlNode;
using test::SoapNs;
using test::WsuNs;
using test::DsNs;


std::string Text(const TBytes& ABytes)
{
    return StringOfBytes(ABytes);
}

// Start node: the first node the path selects; a path ending in "/#text"
// takes the selected element's first child.
TXmlNode StartNode(const TXmlDocument& ADoc, std::string APath)
{
    constexpr std::string_view child = "/#text";
    if (APath.ends_with(child)) {
        // "/a/#text" becomes "/a". The first child is then taken whatever its kind, so the same
        // ending also reaches a CDATA section.
        APath.resize(APath.size() - child.size());
        return ADoc.SelectSingleNode(APath).FirstChild();
    }
    return ADoc.SelectSingleNode(APath);
}

// Start is a path for StartNode. InclusivePrefixes has a default so that a row can leave it out,
// and "#default" in it stands for the default namespace.
struct TCase {
    const char* Name;
    std::string Xml;
    const char* Start;
    std::string Expected;
    std::vector<std::string> InclusivePrefixes = {};
};

// The index of an element among all elements in document order, for
// libxml2's side of the comparison.
std::size_t ElementIndex(const TXmlDocument& ADoc, const TXmlNode& AElement)
{
    // Counts from 0 with the root first, as TC14nCase::Element does: in <a><b></b></a> the element
    // b has index 1. An element that is not in the document gives the number of elements, one past
    // the last valid index.
    const auto elements = ADoc.SelectNodes("//*");
    return static_cast<std::size_t>(std::find(elements.begin(), elements.end(), AElement) - elements.begin());
}

// Each row's expected octets are written out, and libxml2's exclusive
// canonicalization of the same node set must give them too.
TEST(Canonicalizer, RendersExclusiveCanonicalXml)
{
    // These declarations go into the input and the expected text alike, so a row differs just in
    // where the declaration ends up.
    const std::string soap = std::string("xmlns:soapenv=\"") + SoapNs + "\"";
    const std::string wsu = std::string("xmlns:wsu=\"") + WsuNs + "\"";
    const std::string ds = std::string("xmlns:ds=\"") + DsNs + "\"";
    // Two rows worth tracing. In the CDATA row, CR CR LF after z gives two line feeds, the CR LF
    // between the sections a third and the lone CR a fourth. In the ordering row, declarations go
    // by prefix, so Y comes before z, but attributes go by namespace URI: those without one come
    // first (A2, C, b), then z:q in urn:a, then Y:r in urn:b.
    const TCase cases[] = {
        {"no children", "<a><b></b></a>", "//b", "<b></b>"},
        {"escaped signs", "<a>a&lt;b&gt;c</a>", "/a", "<a>a&lt;b&gt;c</a>"},
        {"attribute rule", "<a t=\"x&quot;y&#10;z&#9;&#13;&amp;&lt;>'\"/>", "/a",
         "<a t=\"x&quot;y&#xA;z&#x9;&#xD;&amp;&lt;>'\"></a>"},
        {"a kept carriage return is a reference, also before a line feed", "<a>x&#13;y&#13;&#10;z</a>", "/a",
         "<a>x&#xD;y&#xD;\nz</a>"},
        {"mixed content", "<a>one<b>two</b>three</a>", "/a", "<a>one<b>two</b>three</a>"},
        {"CDATA markers dropped", "<a><![CDATA[x<y & z]]></a>", "/a", "<a>x&lt;y &amp; z</a>"},
        {"line ends in CDATA are line feeds, as parsers read them",
         "<a><![CDATA[x\r\ny\rz\r\r\n]]>\r\n<![CDATA[\r]]></a>", "/a", "<a>x\ny\nz\n\n\n\n</a>"},
        {"comments left out, instructions kept", "<a><!--c--><?pi some data?><?empty?>x</a>", "/a",
         "<a><?pi some data?><?empty?>x</a>"},
        {"outside the Basic Multilingual Plane", "<a>\xF0\x9F\x98\x80</a>", "/a", "<a>\xF0\x9F\x98\x80</a>"},
        {"whitespace between elements is content", "<a>\n <b> </b>\n</a>", "/a", "<a>\n <b> </b>\n</a>"},
        {"body under an envelope that declares soapenv",
         "<soapenv:Envelope " + soap + "><soapenv:Header/><soapenv:Body " + wsu +
             " wsu:Id=\"IdBody\"><aanleverRequest></aanleverRequest></soapenv:Body></soapenv:Envelope>",
         "//soapenv:Body",
         "<soapenv:Body " + soap + " " + wsu + " wsu:Id=\"IdBody\"><aanleverRequest></aanleverRequest></soapenv:Body>"},
        {"signed info under a signature that declares ds",
         "<soapenv:Envelope " + soap + "><soapenv:Header " + wsu +
             "><wsse:Security xmlns:wsse=\"urn:wsse\"><ds:Signature " + ds +
             "><ds:SignedInfo><ds:Reference URI=\"#IdBody\"/></ds:SignedInfo></ds:Signature></wsse:Security>"
             "</soapenv:Header></soapenv:Envelope>",
         "//ds:SignedInfo",
         "<ds:SignedInfo " + ds + "><ds:Reference URI=\"#IdBody\"></ds:Reference></ds:SignedInfo>"},
        {"an unused declaration is not written, on the start element neither",
         "<r xmlns:x=\"urn:x\"><a xmlns:y=\"urn:y\"><b/></a></r>", "//a", "<a><b></b></a>"},
        {"a prefix is declared where it is first used, not on the start element",
         "<r xmlns:p=\"urn:p\"><a><b><p:c/></b><p:d/></a></r>", "//a",
         "<a><b><p:c xmlns:p=\"urn:p\"></p:c></b><p:d xmlns:p=\"urn:p\"></p:d></a>"},
        {"a declaration is not repeated below an element that wrote it",
         "<a xmlns:p=\"urn:p\" p:x=\"1\"><b xmlns:p=\"urn:p\"><p:c/></b></a>", "/a",
         "<a xmlns:p=\"urn:p\" p:x=\"1\"><b><p:c></p:c></b></a>"},
        {"a rebinding is written where it is used",
         "<r xmlns:p=\"urn:p\"><a><p:b xmlns:p=\"urn:q\"><p:c xmlns:p=\"urn:p\"/></p:b></a></r>", "//a",
         "<a><p:b xmlns:p=\"urn:q\"><p:c xmlns:p=\"urn:p\"></p:c></p:b></a>"},
        {"the default namespace is tracked per scope",
         "<e xmlns=\"urn:1\"><f xmlns=\"urn:2\"><g xmlns=\"urn:1\"><h/></g></f></e>", "//g",
         "<g xmlns=\"urn:1\"><h></h></g>"},
        {"a default namespace from an ancestor is taken over", "<r xmlns=\"urn:d\"><a><b/></a></r>", "//a",
         "<a xmlns=\"urn:d\"><b></b></a>"},
        {"xmlns=\"\" undoes a default written above", "<a xmlns=\"urn:d\"><b xmlns=\"\"><c/></b></a>", "/a",
         "<a xmlns=\"urn:d\"><b xmlns=\"\"><c></c></b></a>"},
        {"prefixes that differ only in case are different prefixes",
         "<a xmlns:p=\"urn:lower\" xmlns:P=\"urn:upper\"><P:b p:x=\"1\"/></a>", "//P:b",
         "<P:b xmlns:P=\"urn:upper\" xmlns:p=\"urn:lower\" p:x=\"1\"></P:b>"},
        {"declarations by prefix, attributes by namespace and local name, in code-point order",
         "<a b=\"1\" A2=\"2\" C=\"3\" z:q=\"4\" Y:r=\"5\" xmlns:z=\"urn:a\" xmlns:Y=\"urn:b\" xmlns=\"urn:d\"/>", "/a",
         "<a xmlns=\"urn:d\" xmlns:Y=\"urn:b\" xmlns:z=\"urn:a\" A2=\"2\" C=\"3\" b=\"1\" z:q=\"4\" Y:r=\"5\"></a>"},
        {"attributes that differ only in case or width are all kept",
         "<a Id=\"x\" ID=\"X\" iD=\"y\" \xEF\xBD\x81=\"w\" a=\"n\"/>", "/a",
         "<a ID=\"X\" Id=\"x\" a=\"n\" iD=\"y\" \xEF\xBD\x81=\"w\"></a>"},
        {"xml attributes are not inherited", "<r xml:lang=\"nl\"><a xml:space=\"preserve\"/></r>", "//a",
         "<a xml:space=\"preserve\"></a>"},
        {"an inclusive prefix is written wherever in scope and not yet written",
         "<r xmlns:p=\"urn:p\" xmlns=\"urn:d\"><a><b/></a></r>", "//a", "<a xmlns=\"urn:d\" xmlns:p=\"urn:p\"><b></b></a>",
         {"p", "#default"}},
        {"an inclusive prefix that is not in scope is ignored", "<r><a/></r>", "//a", "<a></a>", {"p", "#default"}},
    };
    const TclXmlC14NCanonicalizer canonicalizer;
    for (const TCase& c : cases) {
        TXmlDocument doc;
        // Without KeepWhitespace the blanks between elements would be dropped, and the row that
        // treats them as content could not pass.
        ASSERT_TRUE(doc.LoadXml(c.Xml, {.KeepWhitespace = true})) << c.Name << ": " << doc.ParseError().Reason;
        const TXmlNode start = StartNode(doc, c.Start);
        ASSERT_TRUE(start) << c.Name;
        EXPECT_EQ(Text(canonicalizer.Canonicalize(start, c.InclusivePrefixes)), c.Expected) << c.Name;
        // libxml2 gets the row's own text, not a serialization of our DOM, so its parser is
        // compared as well. The two flags left out keep their defaults: an element as the start,
        // and no comments.
        const test::TC14nCase same{c.Xml, ElementIndex(doc, start), c.InclusivePrefixes};
        // The result is an optional. A refusal by libxml2 is unequal to any expected text and so
        // fails the row.
        EXPECT_EQ(test::LibxmlExclusiveC14n(same), c.Expected) << c.Name << " (libxml2)";
    }
}

TEST(Canonicalizer, RendersOtherStartNodes)
{
    // An empty Start means the document node. Around the root element, an instruction or comment
    // before it is followed by a line feed and one after it is preceded by a line feed, so the
    // output neither starts nor ends with an extra one. White space the source has there is not
    // written: the blank between <?z two?> and <!--d--> disappears.
    const struct {
        const char* Name;
        const char* Xml;
        const char* Start;
        bool WithComments;
        const char* Expected;
    } cases[] = {
        {"a text node alone", "<a>x &amp; &lt;y&gt; \"q\" 'a'\t\n</a>", "/a/#text", false, "x &amp; &lt;y&gt; \"q\" 'a'\t\n"},
        {"a CDATA section alone", "<a><![CDATA[x\r\n<y>]]></a>", "/a/#text", false, "x\n&lt;y&gt;"},
        {"a document: its element and the instructions around it, each on a line of its own",
         "<?xml version=\"1.0\"?>\r\n<?a one?><!--c-->\r\n<r><b/></r>\r\n<?z two?> <!--d--><?y?>", "", false,
         "<?a one?>\n<r><b></b></r>\n<?z two?>\n<?y?>"},
        {"a document with comments", "<?xml version=\"1.0\"?><?a one?><!--c\r\n--><r><!--in--><b/></r><!--d-->", "",
         true, "<?a one?>\n<!--c\n-->\n<r><!--in--><b></b></r>\n<!--d-->"},
        {"a document without anything around its element", "<r/>", "", false, "<r></r>"},
    };
    for (const auto& c : cases) {
        TXmlDocument doc;
        ASSERT_TRUE(doc.LoadXml(c.Xml, {.KeepWhitespace = true})) << c.Name;
        const bool whole = *c.Start == '\0';
        // A document has no path in this table, so its node is taken directly. The other rows go
        // through StartNode.
        const TXmlNode start = whole ? doc.Node() : StartNode(doc, c.Start);
        // Comments are a choice made when the canonicalizer is constructed, so it is made anew for
        // each row and not shared as in the test above.
        EXPECT_EQ(Text(TclXmlC14NCanonicalizer(c.WithComments).Canonicalize(start)), c.Expected) << c.Name;
        // TC14nCase can name an element or the whole document but not a text node, so the text and
        // CDATA rows rest on the written octets alone.
        if (whole) {
            EXPECT_EQ(test::LibxmlExclusiveC14n({c.Xml, 0, {}, true, c.WithComments}), c.Expected) << c.Name;
        }
    }
    // A null node is not an error: it gives no octets.
    EXPECT_TRUE(TclXmlC14NCanonicalizer().Canonicalize(TXmlNode()).empty());
}

// Canonical XML is undefined for a document with a relative namespace URI
// anywhere in it, and libxml2 refuses it too; a namespace name written with
// a reference is held by libxml2 as the reference and by others as the
// character, so no form would satisfy both.
TEST(Canonicalizer, RefusesNamespacesWithoutOneCanonicalForm)
{
    // Named is the namespace as the error message must show it, which need not be as the document
    // wrote it. In the second row &amp; in the source is reported as &#38;.
    const struct {
        const char* Xml;
        const char* Named;
    } cases[] = {
        {"<r><a/><m:b xmlns:m=\"Some-URI\"/></r>", "Some-URI"},
        {"<r><a/><m:b xmlns:m=\"http://x/a?b=1&amp;c=2\"/></r>", "http://x/a?b=1&#38;c=2"},
        {"<r xmlns=\"urn:x&#38;y\"><a/></r>", "urn:x&#38;y"},
    };
    for (const auto& c : cases) {
        TXmlDocument doc;
        ASSERT_TRUE(doc.LoadXml(c.Xml)) << c.Xml;
        try {
            // The start node is a in each row. In the first two the offending declaration is on
            // its sibling m:b, outside the subtree that would be written, so this shows that the
            // whole document is examined. Returning normally falls through to the failure below.
            TclXmlC14NCanonicalizer().Canonicalize(doc.SelectSingleNode("//a"));
            ADD_FAILURE() << c.Xml << ": no error";
        } catch (const EclSoapMessageError& error) {
            EXPECT_EQ(error.ErrorCode(), soaperror::RelativeNamespace) << c.Xml;
            // Looks for the namespace anywhere in the message, so the wording around it is free to
            // change.
            EXPECT_NE(std::string(error.what()).find(c.Named), std::string::npos) << error.what();
        }
    }
    // Element 1 of the first row is a, the same start node as above, and an empty optional means
    // that libxml2 refused as well.
    EXPECT_EQ(test::LibxmlExclusiveC14n({cases[0].Xml, 1, {}}), std::nullopt);
}

// The octets handed to a sink in pieces are the octets returned whole.
TEST(Canonicalizer, StreamsTheSameOctetsInPieces)
{
    // Small pieces collect into one; a large text goes through as it stands.
    std::string big = "<a xmlns:p=\"urn:p\"><t>" + std::string(200000, 'x') + "</t>";
    // The prefix p is declared on the root, which does not use it, so each p:b has to write the
    // declaration itself. That makes 20000 small elements with several short runs of octets, after
    // one text of 200000 characters.
    for (int i = 0; i < 20000; ++i) {
        big += "<p:b n=\"" + std::to_string(i) + "\">x &amp; y</p:b>";
    }
    big += "</a>";
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(big));
    const TclXmlC14NCanonicalizer canonicalizer;
    TBytes pieces;
    int calls = 0;
    // The pieces are joined in the order they arrive. The empty braces are the inclusive prefixes,
    // none here as in the call that returns the octets whole.
    canonicalizer.Canonicalize(doc.DocumentElement(), {}, [&](TByteSpan APiece) {
        ++calls;
        pieces.insert(pieces.end(), APiece.begin(), APiece.end());
    });
    EXPECT_EQ(pieces, canonicalizer.Canonicalize(doc.DocumentElement()));
    // A single call with everything in it would pass the comparison above without testing any
    // joining.
    EXPECT_GT(calls, 1);
}

// The rules read the tree, not the text: a subtree built in memory by
// qualified names renders as the same subtree parsed.
TEST(Canonicalizer, BuiltAndParsedSubtreesRenderAlike)
{
    // This tree is changed in memory and its text is made only afterwards, by doc.Xml() below.
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(std::string("<soapenv:Envelope xmlns:soapenv=\"") + SoapNs +
                            "\"><soapenv:Header/><soapenv:Body/></soapenv:Envelope>"));
    TXmlNode header = doc.SelectSingleNode("//soapenv:Header");
    // Nothing in the signed info uses wsu. It is declared here so that the expected text below,
    // which lacks it, proves that an unused declaration from an ancestor is left out.
    header.SetAttribute("xmlns:wsu", WsuNs);
    TXmlNode signature = header.AppendChild(doc.CreateElement("ds:Signature"));
    signature.SetAttribute("xmlns:ds", DsNs);
    // Created apart and given its child before it joins the tree. The ds declaration stands on the
    // signature, so the prefix can be resolved from the append on, and canonicalizing comes after
    // that.
    TXmlNode signedInfo = doc.CreateElement("ds:SignedInfo");
    TXmlNode method = signedInfo.AppendChild(doc.CreateElement("ds:CanonicalizationMethod"));
    method.SetAttribute("Algorithm", "http://www.w3.org/2001/10/xml-exc-c14n#");
    signature.AppendChild(signedInfo);

    const TclXmlC14NCanonicalizer canonicalizer;
    const std::string built = Text(canonicalizer.Canonicalize(signedInfo));
    // Written out in full, so that the parsed form below is compared with a known text and not
    // just with our own output. The childless method element gets a start and an end tag, as
    // canonical XML has no empty-element tags.
    EXPECT_EQ(built, std::string("<ds:SignedInfo xmlns:ds=\"") + DsNs +
                         "\"><ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\">"
                         "</ds:CanonicalizationMethod></ds:SignedInfo>");
    TXmlDocument parsed;
    // Goes through the serialized text, so the second tree has its namespaces from the parser
    // instead of from SetAttribute calls. Equal octets mean the canonicalizer does not depend on
    // how a declaration got into the tree.
    ASSERT_TRUE(parsed.LoadXml(doc.Xml()));
    EXPECT_EQ(Text(canonicalizer.Canonicalize(parsed.SelectSingleNode("//ds:SignedInfo"))), built);
}

}  // namespace
}  // namespace keurvink
