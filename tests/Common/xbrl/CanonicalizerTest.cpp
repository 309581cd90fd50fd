#include <gtest/gtest.h>

#include "WsSecurityNames.h"
#include "keurvink/xbrl/clSoapCanonicalizer.h"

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
        APath.resize(APath.size() - child.size());
        return ADoc.SelectSingleNode(APath).FirstChild();
    }
    return ADoc.SelectSingleNode(APath);
}

struct TCase {
    const char* Name;
    std::string Xml;
    const char* Start;
    std::string Expected;
};

TEST(Canonicalizer, RendersTheSubtreeByItsOwnRules)
{
    const std::string soap = std::string("xmlns:soapenv=\"") + SoapNs + "\"";
    const std::string wsu = std::string("xmlns:wsu=\"") + WsuNs + "\"";
    const std::string ds = std::string("xmlns:ds=\"") + DsNs + "\"";
    const TCase cases[] = {
        {"a text node alone", "<a>x &amp; &lt;y&gt; \"q\" 'a'\t\n</a>", "/a/#text", "x &amp; &lt;y&gt; \"q\" 'a'\t\n"},
        {"no children", "<a><b></b></a>", "//b", "<b></b>"},
        {"escaped signs", "<a>a&lt;b&gt;c</a>", "/a", "<a>a&lt;b&gt;c</a>"},
        {"attribute rule", "<a t=\"x&quot;y&#10;z&#9;&#13;&amp;&lt;>'\"/>", "/a",
         "<a t=\"x&quot;y&#xA;z&#x9;&#xD;&amp;&lt;>'\"></a>"},
        {"kept carriage return", "<a>x&#13;y&#13;</a>", "/a", "<a>x&#xD;y&#xD;</a>"},
        {"CR LF collapsed before escaping", "<a>x&#13;&#10;y</a>", "/a", "<a>x\ny</a>"},
        {"mixed content", "<a>one<b>two</b>three</a>", "/a", "<a>one<b>two</b>three</a>"},
        {"CDATA markers dropped", "<a><![CDATA[x<y & z]]></a>", "/a", "<a>x&lt;y &amp; z</a>"},
        {"comments left out, instructions kept", "<a><!--c--><?pi some data?><?empty?>x</a>", "/a",
         "<a><?pi some data?><?empty?>x</a>"},
        {"outside the Basic Multilingual Plane", "<a>\xF0\x9F\x98\x80</a>", "/a", "<a>\xF0\x9F\x98\x80</a>"},
        {"body under an envelope that declares soapenv",
         "<soapenv:Envelope " + soap + "><soapenv:Header/><soapenv:Body " + wsu +
             " wsu:Id=\"IdBody\">\r\n  <aanleverRequest>\r\n  </aanleverRequest>\r\n </soapenv:Body></soapenv:Envelope>",
         "//soapenv:Body",
         "<soapenv:Body " + soap + " " + wsu + " wsu:Id=\"IdBody\"><aanleverRequest></aanleverRequest></soapenv:Body>"},
        {"signed info under a signature that declares ds",
         "<soapenv:Envelope " + soap + "><soapenv:Header " + wsu +
             "><wsse:Security xmlns:wsse=\"urn:wsse\"><ds:Signature " + ds +
             "><ds:SignedInfo><ds:Reference URI=\"#IdBody\"/></ds:SignedInfo></ds:Signature></wsse:Security>"
             "</soapenv:Header></soapenv:Envelope>",
         "//ds:SignedInfo",
         "<ds:SignedInfo " + ds + "><ds:Reference URI=\"#IdBody\"></ds:Reference></ds:SignedInfo>"},
        {"own declaration written though unused, an ancestor's unused one not",
         "<r xmlns:x=\"urn:x\"><a xmlns:y=\"urn:y\"><b/></a></r>", "//a", "<a xmlns:y=\"urn:y\"><b></b></a>"},
        {"a repeated declaration moves to the start element",
         "<r xmlns:p=\"urn:p\"><a><b xmlns:p=\"urn:p\" p:x=\"1\"><p:c/></b></a></r>", "//a",
         "<a xmlns:p=\"urn:p\"><b p:x=\"1\"><p:c></p:c></b></a>"},
        {"a declaration repeated inside the subtree is written once",
         "<a><b xmlns:p=\"urn:p\"><c xmlns:p=\"urn:p\"><p:d/></c></b></a>", "/a",
         "<a><b xmlns:p=\"urn:p\"><c><p:d></p:d></c></b></a>"},
        {"a rebinding below is written", "<r xmlns:p=\"urn:p\"><a><b xmlns:p=\"urn:q\"/></a></r>", "//a",
         "<a><b xmlns:p=\"urn:q\"></b></a>"},
        {"default namespace from an ancestor not taken over", "<r xmlns=\"urn:d\"><a><b/></a></r>", "//a",
         "<a><b></b></a>"},
        {"declarations and attributes by collation, letter case ignored",
         "<a b=\"1\" A2=\"2\" C=\"3\" xmlns:z=\"urn:z\" xmlns:Y=\"urn:y\" xmlns=\"urn:d\"/>", "/a",
         "<a xmlns:Y=\"urn:y\" xmlns:z=\"urn:z\" xmlns=\"urn:d\" A2=\"2\" b=\"1\" C=\"3\"></a>"},
        {"entries equal but for letter case written once", "<a Id=\"x\" ID=\"X\" iD=\"y\"/>", "/a",
         "<a Id=\"x\" iD=\"y\"></a>"},
        {"xml prefix needs no declaration", "<r><a xml:lang=\"nl\"/></r>", "//a", "<a xml:lang=\"nl\"></a>"},
        {"a document stands for its element", "<?xml version=\"1.0\"?><!--c--><a><b/></a>", "", "<a><b></b></a>"},
    };
    const TclXmlC14NCanonicalizer canonicalizer;
    for (const TCase& c : cases) {
        TXmlDocument doc;
        ASSERT_TRUE(doc.LoadXml(c.Xml)) << c.Name << ": " << doc.ParseError().Reason;
        const TXmlNode start = *c.Start == '\0' ? doc.Node() : StartNode(doc, c.Start);
        ASSERT_TRUE(start) << c.Name;
        EXPECT_EQ(Text(canonicalizer.Canonicalize(start)), c.Expected) << c.Name;
    }
    EXPECT_TRUE(canonicalizer.Canonicalize(TXmlNode()).empty());
}

// The rules read the tree, not the text: a subtree built in memory by
// qualified names renders as the same subtree parsed.
TEST(Canonicalizer, BuiltAndParsedSubtreesRenderAlike)
{
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(std::string("<soapenv:Envelope xmlns:soapenv=\"") + SoapNs +
                            "\"><soapenv:Header/><soapenv:Body/></soapenv:Envelope>"));
    TXmlNode header = doc.SelectSingleNode("//soapenv:Header");
    header.SetAttribute("xmlns:wsu", WsuNs);
    TXmlNode signature = header.AppendChild(doc.CreateElement("ds:Signature"));
    signature.SetAttribute("xmlns:ds", DsNs);
    TXmlNode signedInfo = doc.CreateElement("ds:SignedInfo");
    TXmlNode method = signedInfo.AppendChild(doc.CreateElement("ds:CanonicalizationMethod"));
    method.SetAttribute("Algorithm", "http://www.w3.org/2001/10/xml-exc-c14n#");
    signature.AppendChild(signedInfo);

    const TclXmlC14NCanonicalizer canonicalizer;
    const std::string built = Text(canonicalizer.Canonicalize(signedInfo));
    EXPECT_EQ(built, std::string("<ds:SignedInfo xmlns:ds=\"") + DsNs +
                         "\"><ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\">"
                         "</ds:CanonicalizationMethod></ds:SignedInfo>");
    TXmlDocument parsed;
    ASSERT_TRUE(parsed.LoadXml(doc.Xml()));
    EXPECT_EQ(Text(canonicalizer.Canonicalize(parsed.SelectSingleNode("//ds:SignedInfo"))), built);
}

}  // namespace
}  // namespace keurvink
