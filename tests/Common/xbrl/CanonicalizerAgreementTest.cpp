// On the subtrees that signing builds and digests, our rules and the
// published Exclusive XML Canonicalization 1.0 agree: libxml2's own
// implementation of it must give the same octets.
#include <gtest/gtest.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <cstdlib>
#include <random>

#include "C14nDifferential.h"
#include "TestFolders.h"
#include "TestPki.h"
#include "WsSecurityNames.h"
#include "keurvink/Base64.h"
#include "keurvink/CFree.h"
#include "keurvink/platform/Keys.h"
#include "keurvink/xbrl/clSoapCanonicalizer.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink {
namespace {

using platform::TXmlDocument;
using platform::TXmlNode;
using test::SoapNs;
using test::WsuNs;
using test::WsseNs;
using test::DsNs;

// Envelope's unprefixed request elements land in this namespace through Request below. It ends in
// a slash and is an absolute URI, so canonicalizing a request does not run into the refusal of
// relative namespace names.
constexpr const char* RequestNs = "http://example.nl/digipoort/aanleverservice/1.2/";

using XmlDocPtr = std::unique_ptr<xmlDoc, CFree<&::xmlFreeDoc>>;
using XPathContextPtr = std::unique_ptr<xmlXPathContext, CFree<&::xmlXPathFreeContext>>;
using XPathObjectPtr = std::unique_ptr<xmlXPathObject, CFree<&::xmlXPathFreeObject>>;

// Searches depth first: an element is tested before its children, and its children before its next
// sibling, so the match is the first in document order. That is also the node SelectSingleNode
// gives for "//" plus the same name, which keeps both sides of a comparison on one element. Text,
// comments and instructions are stepped over. A null ANode, as the children of an empty element,
// gives null.
xmlNode* FirstElementNamed(xmlNode* ANode, const std::string& AQualifiedName)
{
    for (; ANode != nullptr; ANode = ANode->next) {
        if (ANode->type == XML_ELEMENT_NODE) {
            std::string name = reinterpret_cast<const char*>(ANode->name);
            // An element in a default namespace has an ns whose prefix is null. It keeps its bare
            // name, so "aanleverRequest" is found under xmlns="..." as well as without a
            // namespace. The prefix is compared as written, not the URI it stands for.
            if (ANode->ns != nullptr && ANode->ns->prefix != nullptr) {
                name = reinterpret_cast<const char*>(ANode->ns->prefix) + (":" + name);
            }
            if (name == AQualifiedName) {
                return ANode;
            }
            if (xmlNode* found = FirstElementNamed(ANode->children, AQualifiedName)) {
                return found;
            }
        }
    }
    return nullptr;
}

// libxml2's exclusive canonicalization (without comments) of the first
// element with that qualified name: the node set is the element with all
// its descendants, attributes and namespace nodes.
std::string LibxmlExclusive(const std::string& AXml, const std::string& AQualifiedName)
{
    // Blank text nodes and CDATA sections are kept, because no option to drop or merge them is
    // passed. The length is an int here, so AXml has to stay below 2 GB. XML_PARSE_NONET keeps the
    // parser off the network.
    const XmlDocPtr doc(::xmlReadMemory(AXml.data(), static_cast<int>(AXml.size()), nullptr, "UTF-8", XML_PARSE_NONET));
    if (doc == nullptr) {
        ADD_FAILURE() << "libxml2 cannot parse " << AXml;
        return {};
    }
    xmlNode* root = FirstElementNamed(doc->children, AQualifiedName);
    const XPathContextPtr context(::xmlXPathNewContext(doc.get()));
    // The expression below is relative to ".", and a new context has no node set, so this must
    // come before the evaluation.
    context->node = root;
    // Canonicalization writes just what is in the node set. The first part takes the element and
    // the nodes below it, but XPath does not count attributes and namespace nodes as descendants,
    // so they need parts of their own. The namespace axis also yields declarations inherited from
    // ancestors, which is how a prefix bound on the Envelope can appear on the Body.
    const XPathObjectPtr nodes(::xmlXPathEvalExpression(
        reinterpret_cast<const xmlChar*>("(.//. | .//@* | .//namespace::*)"), context.get()));
    // Without an encoder the buffer keeps the octets as UTF-8, which is what canonical XML asks
    // for.
    xmlOutputBufferPtr output = ::xmlAllocOutputBuffer(nullptr);
    // The null list and the 0 mean no inclusive prefixes and no comments, matching a canonicalizer
    // made with its defaults. The result is a count of octets, or negative on failure.
    const int written = ::xmlC14NDocSaveTo(doc.get(), nodes->nodesetval, XML_C14N_EXCLUSIVE_1_0, nullptr, 0, output);
    // The octets belong to the output buffer, so they are copied before it is closed. After a
    // failure the copy is empty and the check below reports it.
    std::string text(reinterpret_cast<const char*>(::xmlOutputBufferGetContent(output)),
                     written < 0 ? 0 : ::xmlOutputBufferGetSize(output));
    ::xmlOutputBufferClose(output);
    EXPECT_GE(written, 0);
    return text;
}

// Puts CR LF around the header, inside the Body on both sides of its content, and between the end
// tags. The Body itself declares wsu because its wsu:Id uses the prefix, while soapenv comes from
// the Envelope and has to be carried into the canonical Body.
std::string Envelope(const std::string& AHeader, const std::string& ABody)
{
    return std::string("<?xml version=\"1.0\"?>\r\n<soapenv:Envelope xmlns:soapenv=\"") + SoapNs + "\">\r\n" + AHeader +
           "\r\n<soapenv:Body xmlns:wsu=\"" + WsuNs + "\" wsu:Id=\"IdBody\">\r\n" + ABody +
           "\r\n</soapenv:Body>\r\n</soapenv:Envelope>";
}

// The prefixes are declared on different levels: wsu on the Header, wsse on Security, ds on
// Signature. SignedInfo declares nothing itself, so its canonical form has to fetch ds from its
// parent and leave out the unused wsu and wsse. The digest and signature values are fixed text and
// do not belong to any body passed to Envelope.
std::string SignedHeader()
{
    return std::string("<soapenv:Header xmlns:wsu=\"") + WsuNs + "\"><wsse:Security xmlns:wsse=\"" + WsseNs +
           "\"><wsse:BinarySecurityToken wsu:Id=\"X509Token\">MIIB</wsse:BinarySecurityToken>"
           "<ds:Signature xmlns:ds=\"" + DsNs + "\">\r\n<ds:SignedInfo>\r\n<ds:CanonicalizationMethod Algorithm=\"" +
           test::ExcC14nAlgorithm + "\"/><ds:SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
           "<ds:Reference URI=\"#IdBody\"><ds:Transforms><ds:Transform Algorithm=\"" + test::ExcC14nAlgorithm +
           "\"/></ds:Transforms><ds:DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
           "<ds:DigestValue>3q2+7w==</ds:DigestValue></ds:Reference></ds:SignedInfo><ds:SignatureValue>AAAA"
           "</ds:SignatureValue><ds:KeyInfo Id=\"X509KeyId\"><wsse:SecurityTokenReference wsu:Id=\"X509TokenReference\">"
           "<wsse:Reference URI=\"#X509Token\"/></wsse:SecurityTokenReference></ds:KeyInfo></ds:Signature>"
           "</wsse:Security></soapenv:Header>";
}

// The default namespace is declared here and nowhere above, so it applies to the unprefixed
// elements in AContent but not to the Envelope or the Body.
std::string Request(const std::string& AContent)
{
    return std::string("<aanleverRequest xmlns=\"") + RequestNs + "\">" + AContent + "</aanleverRequest>";
}

TEST(CanonicalizerAgreement, MatchesLibxml2OnTheSubtreesThatAreSigned)
{
    // Start is a qualified name without a path. It is used twice, as "//" plus Start for our DOM
    // and as it stands for FirstElementNamed, so a path such as "/a/b" would not work here.
    struct TCase {
        const char* Name;
        std::string Xml;
        const char* Start;
    };
    // Holds an escaped ampersand and a CR LF in the middle of a text, so escaping and line ends
    // are compared inside a realistic payload too.
    const std::string filing =
        "<berichtsoort>Omzetbelasting</berichtsoort><aanleverkenmerk>OB-2015-0042</aanleverkenmerk>"
        "<identiteitBelanghebbende><nummer>001000044B37</nummer><type>Fi</type></identiteitBelanghebbende>"
        "<rolBelanghebbende>Bedrijf</rolBelanghebbende>"
        "<berichtInhoud><mimeType>text/xml</mimeType><bestandsnaam>aangifte &amp; bijlage.xbrl</bestandsnaam>"
        "<inhoud>PHhicmxpOnhicmwgeG1sbnM6eGJybGk9Imh0dHA6Ly93d3cueGJybC5vcmcvMjAwMy9pbnN0YW5jZSI+\r\n"
        "PC94YnJsaTp4YnJsPg==</inhoud></berichtInhoud><autorisatieAdres>http://geenausp.nl</autorisatieAdres>";
    // Between them the rows have prefixes inherited from an ancestor, a default namespace declared
    // inside the subtree or on the start element itself, and a declaration written after the
    // attribute that uses it (xsi:nil).
    const TCase cases[] = {
        {"the signed info of a signed message", Envelope(SignedHeader(), Request("")), "ds:SignedInfo"},
        {"the dummy request's body", Envelope("<soapenv:Header>\r\n </soapenv:Header>", "  <aanleverRequest>\r\n  </aanleverRequest>"),
         "soapenv:Body"},
        {"a delivery request with its own default namespace", Envelope(SignedHeader(), Request(filing)), "soapenv:Body"},
        {"the request element alone", Envelope("", Request(filing)), "aanleverRequest"},
        {"a body whose content declares its own prefix",
         Envelope("", "<m:Add xmlns:m=\"urn:Calc\"><a>1</a><b xsi:nil=\"true\" "
                      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"/></m:Add>"),
         "soapenv:Body"},
        {"a timestamp in a header that declares wsu",
         Envelope(std::string("<soapenv:Header xmlns:wsu=\"") + WsuNs +
                      "\"><wsu:Timestamp wsu:Id=\"TS-1\"><wsu:Created>2015-09-04T12:00:05Z</wsu:Created>"
                      "<wsu:Expires>2015-09-04T12:05:05Z</wsu:Expires></wsu:Timestamp></soapenv:Header>",
                  ""),
         "wsu:Timestamp"},
    };
    const TclXmlC14NCanonicalizer canonicalizer;
    for (const TCase& c : cases) {
        TXmlDocument doc;
        // A failed load ends the whole test, not just this row, since nothing after it could be
        // selected.
        ASSERT_TRUE(doc.LoadXml(c.Xml)) << c.Name << ": " << doc.ParseError().Reason;
        const TXmlNode start = doc.SelectSingleNode(std::string("//") + c.Start);
        ASSERT_TRUE(start) << c.Name;
        // libxml2 reads the document as our DOM holds it (whitespace between
        // elements dropped).
        const std::string expected = LibxmlExclusive(doc.Xml(), c.Start);
        // Ours walks the tree in memory, while libxml2 parses the text that tree serializes to, so
        // the serializer takes part in this comparison.
        EXPECT_EQ(StringOfBytes(canonicalizer.Canonicalize(start)), expected) << c.Name;
    }
}

// The signed info as signing builds it, element by element, in memory.
TEST(CanonicalizerAgreement, MatchesLibxml2OnTheSignedInfoBuiltInMemory)
{
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(Envelope("<soapenv:Header/>", Request(""))));
    TXmlNode header = doc.SelectSingleNode("//soapenv:Header");
    header.SetAttribute("xmlns:wsu", WsuNs);
    TXmlNode security = header.AppendChild(doc.CreateElement("wsse:Security"));
    security.SetAttribute("xmlns:wsse", WsseNs);
    TXmlNode signature = security.AppendChild(doc.CreateElement("ds:Signature"));
    signature.SetAttribute("xmlns:ds", DsNs);
    // Filled while it stands outside the tree, and appended to the signature at the end. Its ds
    // prefix has no declaration in reach until then, so canonicalizing has to wait for the append.
    TXmlNode signedInfo = doc.CreateElement("ds:SignedInfo");
    // Returns the new element so that calls can be nested or continued. A null AAlgorithm adds the
    // element without an Algorithm attribute. Elements are appended in call order, and that order
    // is part of the octets compared.
    auto add = [&](TXmlNode AParent, const char* AName, const char* AAlgorithm) {
        TXmlNode element = AParent.AppendChild(doc.CreateElement(AName));
        if (AAlgorithm != nullptr) {
            element.SetAttribute("Algorithm", AAlgorithm);
        }
        return element;
    };
    add(signedInfo, "ds:CanonicalizationMethod", test::ExcC14nAlgorithm);
    add(signedInfo, "ds:SignatureMethod", "http://www.w3.org/2000/09/xmldsig#rsa-sha1");
    TXmlNode reference = add(signedInfo, "ds:Reference", nullptr);
    reference.SetAttribute("URI", "#IdBody");
    // The inner call adds ds:Transforms to the reference and returns it, and the outer call puts
    // ds:Transform inside it.
    add(add(reference, "ds:Transforms", nullptr), "ds:Transform", test::ExcC14nAlgorithm);
    add(reference, "ds:DigestMethod", "http://www.w3.org/2000/09/xmldsig#sha1");
    add(reference, "ds:DigestValue", nullptr).SetText("3q2+7w==");
    signature.AppendChild(signedInfo);

    const std::string ours = StringOfBytes(TclXmlC14NCanonicalizer().Canonicalize(signedInfo));
    // Appending signedInfo to the signature has put it in the document, so the serialized text
    // holds it under the element that declares ds.
    EXPECT_EQ(ours, LibxmlExclusive(doc.Xml(), "ds:SignedInfo"));
    // Searching backwards from position 0 can match at the very start only, so this tests a
    // prefix. The ">" straight after the ds declaration also shows that wsu and wsse, declared
    // above but not used here, were left out.
    EXPECT_EQ(ours.rfind(std::string("<ds:SignedInfo xmlns:ds=\"") + DsNs + "\"><ds:CanonicalizationMethod", 0), 0u);
}

// Of the random documents, most are canonicalised (the others carry a
// relative namespace URI or one written with a reference, which both refuse).
constexpr std::size_t MinimumCanonicalisedPercent = 85;

// Random documents against libxml2; KEURVINK_C14N_CASES=N runs N of them
// (the fuzz preset's fuzz_canonicalize_differential runs on and on).
TEST(CanonicalizerAgreement, MatchesLibxml2OnRandomDocuments)
{
    std::size_t cases = 20000;
    if (const char* wanted = std::getenv("KEURVINK_C14N_CASES")) {
        cases = std::strtoull(wanted, nullptr, 10);
    }
    // The seed is fixed and the generator's sequence is set by the C++ standard, so case 137 is
    // the same document in each run, however many cases follow it. A reported case number is
    // enough to make the document again.
    std::mt19937 random(20261215);
    std::vector<std::uint8_t> choices(160);
    // Counts the documents for which both sides gave octets. The check after the loop multiplies
    // instead of dividing, so nothing is rounded: with 20000 cases at least 17000 must count, as
    // 17000 * 100 equals 20000 * 85.
    std::size_t canonicalised = 0;
    for (std::size_t i = 0; i < cases; ++i) {
        for (auto& choice : choices) {
            choice = static_cast<std::uint8_t>(random());
        }
        const auto comparison = test::CompareC14n(test::MakeC14nCase(choices));
        // Stops at the first disagreement; the cases after it are not run.
        ASSERT_TRUE(comparison.Difference.empty()) << "case " << i << "\n" << comparison.Difference;
        canonicalised += comparison.BothCanonicalised ? 1 : 0;
    }
    // Both refusing a document agrees on nothing: most documents must have
    // been canonicalised, by both alike.
    EXPECT_GE(canonicalised * 100, cases * MinimumCanonicalisedPercent) << canonicalised << " of " << cases;
}

// What a receiver digests is the Body of the signed text as it parses it:
// the signer's digest, made on the tree of the sender's text with the new
// identifier put in, must be libxml2's digest of the Body of the spliced
// text. Line ends are where the two parsers part: CR LF and lone CR in
// text, CDATA, attribute values, comments and instructions, with and
// without the sender's Id, and random payloads.
TEST(CanonicalizerAgreement, TheSignersBodyDigestIsLibxml2sOfTheSplicedText)
{
    test::UseFreshDataHome();
    static const auto root = test::MakeRoot("Splice Root");
    test::TCertSpec spec;
    spec.Subject = {{"CN", "Splice"}};
    spec.KeyBits = 1024;
    // The callback further down hands out the address of this object, so it has to outlive the
    // messages, which are made inside the loop.
    TclCertificate signer(test::AddToStoreWithKey(test::MakeCertificate(spec, &root)));
    // The three forms are no Id, the wsu:Id that signing uses, and a plain Id with a CR LF inside
    // the tag itself.
    const std::vector<std::string> bodyTags = {
        "<soapenv:Body>",
        std::string("<soapenv:Body xmlns:wsu=\"") + WsuNs + "\" wsu:Id=\"IdBody\">",
        "<soapenv:Body Id=\"IdBody\"\r\n>",
    };
    // Literal and referenced line ends must stay apart. A parser reads "a CR LF b CR c CR CR LF d"
    // as a, b, c and d with one, one and two line feeds between them, whereas &#13; stays a
    // carriage return and is written as &#xD;. The last payload puts its line ends behind a run of
    // 70000 characters.
    std::vector<std::string> payloads = {
        "<p>a\r\nb\rc\r\r\nd</p>",
        "<p><![CDATA[a\r\nb\rc\r]]>\r\n<![CDATA[\r\n]]></p>",
        "<p a=\"x\r\ny\rz\" b='\r'/>",
        "<p><!--a\r\nb\r--><?pi x\r\ny\rz?>\r</p>",
        "<p>&#13;\r\n&#13;&#10;\r&#xD;</p>",
        "\r\n<q xmlns=\"urn:q\"><![CDATA[" + std::string(70000, 'x') + "\r\n" + std::string(300, 'y') + "\r]]></q>\r\n",
    };
    std::mt19937 random(20261218);
    std::vector<std::uint8_t> choices(120);
    for (int i = 0; i < 150; ++i) {
        for (auto& choice : choices) {
            choice = static_cast<std::uint8_t>(random());
        }
        payloads.push_back(test::MakeC14nElement(choices));
    }
    int compared = 0;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        // Payload 0 gets the first tag, payload 5 the third and payload 6 the first again. The six
        // written payloads thus meet one tag apiece, and the 150 random ones are spread evenly, 50
        // to a tag.
        const std::string& bodyTag = bodyTags[i % bodyTags.size()];
        const std::string envelope = std::string("<?xml version=\"1.0\"?>\r\n<soapenv:Envelope xmlns:soapenv=\"") +
                                     SoapNs + "\">\r\n" + bodyTag + payloads[i] + "</soapenv:Body>\r\n</soapenv:Envelope>";
        TclSoapMessage message;
        message.AddXmlData(envelope);
        message.SignBody = true;
        message.OnGetCertificate = [&](TObject*, TclCertificate*& ACertificate, TclCertificateList*, bool&) {
            ACertificate = &signer;
        };
        try {
            message.Sign();
        } catch (const EclSoapMessageError& error) {
            // A namespace name without one canonical form: no signature.
            EXPECT_EQ(error.ErrorCode(), soaperror::RelativeNamespace) << envelope;
            // A refused payload has no digest to compare. It is left out of the count, which the
            // check after the loop guards.
            continue;
        }
        // The message is new in each round and got one item, from AddXmlData, so index 0 is that
        // item and the cast fits it. Its text is read after Sign and therefore includes the
        // signature.
        const std::string signedText = static_cast<TclXmlItem*>(message.Items(0))->XmlData();
        TXmlDocument parsed;
        ASSERT_TRUE(parsed.LoadXml(signedText));
        const std::string digest = parsed.SelectSingleNode("//ds:DigestValue").Text();
        // libxml2 gets the signed text itself and not parsed.Xml(), as it has to do its own
        // line-end handling. Text that had passed through our DOM first would hide a difference
        // between the parsers.
        const std::string canonical = LibxmlExclusive(signedText, "soapenv:Body");
        // The digest is the Base64 of the SHA-1 over the canonical octets, so one differing octet
        // changes it. The message cuts both texts at 300 characters because one payload is over
        // 70000 long.
        EXPECT_EQ(digest, Base64Encode(platform::HashBytes(platform::CalgSha1, BytesOf(canonical))))
            << "payload " << i << ": " << payloads[i].substr(0, 300) << "\nlibxml2: " << canonical.substr(0, 300);
        ++compared;
    }
    // There are 156 payloads, 6 written and 150 random, so at most 55 may be refused before this
    // fails.
    EXPECT_GT(compared, 100);
}

}  // namespace
}  // namespace keurvink
