/*
 * Signs small SOAP envelopes through TclSoapMessage and checks the header it writes, the codes it
 * refuses with and the bytes it must leave alone. The fixture puts a certificate with its private
 * key into a fresh data home before each test; Prepare then wraps an envelope in a message and
 * connects the event that hands the certificate over. After Sign a test reads the text back
 * through XmlOf and either parses it or compares it as bytes, while CodeOf turns a refusal into a
 * number. References, options and events have to be set before Sign, because the signature is
 * computed in that call.
 */
#include <gtest/gtest.h>

#include "SoapSamples.h"

#include <algorithm>
#include <fstream>

#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/Base64.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink {
namespace {

using platform::TXmlDocument;
using platform::TXmlNode;

using test::DummyRequest;

class SoapSignTest : public ::testing::Test {
protected:
    // The data home is replaced before the signer is stored; in the other order the certificate
    // and its key would land in the previous home.
    void SetUp() override
    {
        test::UseFreshDataHome();
        // Made once per process and shared by the tests, while a new signer is issued under it for
        // every test. The root is not put into a store here, and signing works without that.
        static const auto root = test::MakeRoot("Sign Root");
        test::TCertSpec spec;
        spec.Subject = {{"CN", "Signer"}};
        // FKeyBits is read at this moment, so a later change has no effect on the certificate.
        spec.KeyBits = FKeyBits;
        const auto signer = test::MakeCertificate(spec, &root);
        FCertificate = std::make_unique<TclCertificate>(test::AddToStoreWithKey(signer));
    }

    // A message built from the envelope, with one reference and the event
    // that hands over the certificate.
    void Prepare(TclSoapMessage& AMessage, const std::string& AEnvelope = DummyRequest,
                 const std::string& AReference = "IdBody")
    {
        AMessage.BuildSoapMessage(AEnvelope, "http://example.nl/action");
        // An empty name adds no reference at all. The message then has nothing to sign until
        // SignBody or SignTimestamp is set, and Sign refuses with -14.
        if (!AReference.empty()) {
            AMessage.SignReferences().Add(AReference);
        }
        // The event hands out a bare pointer and the fixture keeps ownership, so a prepared
        // message may not be signed after the fixture is gone. A test that needs another
        // certificate assigns the event again after Prepare.
        AMessage.OnGetCertificate = [this](TObject*, TclCertificate*& ACertificate, TclCertificateList*, bool&) {
            ACertificate = FCertificate.get();
        };
    }

    static std::string XmlOf(TclSoapMessage& AMessage)
    {
        // The cast is unchecked: item 0 must exist and be an XML item, which holds once
        // BuildSoapMessage or AddXmlData has run.
        return static_cast<TclXmlItem*>(AMessage.Items(0))->XmlData();
    }

    // A derived fixture sets this before it calls the base SetUp.
    int FKeyBits = 1024;
    std::unique_ptr<TclCertificate> FCertificate;
};

// Gives 0 when signing succeeds, so 0 can't double as an error code in the tests. Exceptions of
// other types pass through and fail the test that called it.
int CodeOf(TclSoapMessage& AMessage)
{
    try {
        AMessage.Sign();
    } catch (const EclSoapMessageError& error) {
        return error.ErrorCode();
    }
    return 0;
}

// Walks the header with FirstChild and NextSibling instead of searching by name, so the order of
// the elements is checked too: the token stands before the signature that refers to it.
TEST_F(SoapSignTest, SignsTheDummyRequestWithTheSecurityHeader)
{
    TclSoapMessage message;
    Prepare(message);
    EXPECT_FALSE(message.IsSigned());
    message.Sign();
    EXPECT_TRUE(message.IsSigned());

    TXmlDocument document;
    ASSERT_TRUE(document.LoadXml(XmlOf(message)));
    const TXmlNode header = document.SelectSingleNode("//soapenv:Header");
    EXPECT_EQ(header.GetAttribute("xmlns:wsu"), soapns::WsuUtility);
    // The addressing namespace is declared when there is an addressing item to write; this message
    // has none. HeaderIdentifiersAndOptions covers the case with one.
    EXPECT_FALSE(header.HasAttribute("xmlns:wsa"));
    const TXmlNode security = header.FirstChild();
    EXPECT_EQ(security.NodeName(), "wsse:Security");
    EXPECT_EQ(security.GetAttribute("xmlns:wsse"), soapns::WsseSecext);
    const TXmlNode token = security.FirstChild();
    EXPECT_EQ(token.NodeName(), "wsse:BinarySecurityToken");
    EXPECT_EQ(token.GetAttribute("wsu:Id"), "X509Token");
    EXPECT_EQ(token.GetAttribute("ValueType"), soapns::X509v3ValueType);
    EXPECT_EQ(token.GetAttribute("EncodingType"), soapns::Base64BinaryEncoding);
    // Compared after decoding, so the line breaks inside the token play no part here; their form
    // is checked in the next lines.
    EXPECT_EQ(Base64Decode(token.Text()), FCertificate->Context()->Encoded());
    for (const auto& line : SplitLines(token.Text())) {
        EXPECT_LE(line.size(), 76u);
    }
    // The token's lines end in a bare LF, unlike the lines of the signature value, which
    // SignatureValueLinesAndOctetOrder expects to end in CR LF.
    EXPECT_EQ(token.Text().find('\r'), std::string::npos);

    const TXmlNode signature = token.NextSibling();
    EXPECT_EQ(signature.NodeName(), "ds:Signature");
    // Without a call to SetSignatureID the attribute is left out altogether, not written empty.
    EXPECT_FALSE(signature.HasAttribute("Id"));
    std::vector<std::string> children;
    for (const auto& child : signature.ChildNodes()) {
        children.push_back(child.NodeName());
    }
    EXPECT_EQ(children, (std::vector<std::string>{"ds:SignedInfo", "ds:SignatureValue", "ds:KeyInfo"}));
    const TXmlNode reference = signature.SelectSingleNode("ds:SignedInfo/ds:Reference");
    EXPECT_EQ(reference.GetAttribute("URI"), "#IdBody");
    EXPECT_EQ(reference.SelectSingleNode("ds:Transforms/ds:Transform").GetAttribute("Algorithm"), soapns::ExcC14N);
    // 20 bytes is the length of a SHA-1 digest, the hash in use when DigestType is left alone.
    EXPECT_EQ(Base64Decode(reference.SelectSingleNode("ds:DigestValue").Text()).size(), 20u);
    const TXmlNode keyInfo = signature.SelectSingleNode("ds:KeyInfo");
    // These three lines follow the path to the key: KeyInfo holds a SecurityTokenReference, whose
    // Reference points with "#X509Token" at the wsu:Id of the token read above. If one of the two
    // names changed alone, a receiver could no longer find the certificate.
    EXPECT_EQ(keyInfo.GetAttribute("Id"), "X509KeyId");
    EXPECT_EQ(keyInfo.SelectSingleNode("wsse:SecurityTokenReference").GetAttribute("wsu:Id"), "X509TokenReference");
    EXPECT_EQ(keyInfo.SelectSingleNode("wsse:SecurityTokenReference/wsse:Reference").GetAttribute("URI"), "#X509Token");
    // The body is the same element as before.
    EXPECT_EQ(document.SelectSingleNode("//soapenv:Body").GetAttribute("wsu:Id"), "IdBody");
}

// Each case runs a message of its own through Sign and compares both the code and the whole text,
// so a change made before the refusal shows up as well.
TEST_F(SoapSignTest, FailuresLeaveTheMessageAsItWas)
{
    struct TCase {
        const char* Name;
        std::string Envelope;
        std::string Reference;  // empty: the Body and the Timestamp by their place
        bool WithCertificate;
        int Code;
    };
    // Opens the envelope without closing it; every case that uses it has to end with
    // </s:Envelope>.
    const std::string soap = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">";
    const std::string wsu = soapns::WsuUtility;
    // Puts a sender's Timestamp in a Security header under the prefixes o and u. It has no
    // identifier, so it can be signed by its place alone.
    auto withTimestamp = [&](const std::string& ACreated, const std::string& AExpires) {
        return soap + "<s:Header><o:Security xmlns:o=\"" + soapns::WsseSecext + "\"><u:Timestamp xmlns:u=\"" + wsu +
               "\"><u:Created>" + ACreated + "</u:Created><u:Expires>" + AExpires +
               "</u:Expires></u:Timestamp></o:Security></s:Header><s:Body/></s:Envelope>";
    };
    // An identifier must be unique over the whole document, with wsu:Id and plain Id counted
    // together: Id="R" on one element and u:Id="R" on another give -19. A header made by the
    // sender may not bind wsu to a foreign namespace (-11), though HeaderIdentifiersAndOptions
    // shows that an envelope may. The sender's Timestamp is judged before signing: one that
    // expired in 2015 or has an unreadable Expires gives -26.
    const std::vector<TCase> cases = {
        {"does not parse", "<soapenv:Envelope", "IdBody", true, -12},
        {"envelope in no namespace", "<Envelope><Body Id=\"IdBody\"/></Envelope>", "IdBody", true, -12},
        {"no header and no envelope", "<x:root xmlns:x=\"urn:x\" Id=\"IdBody\"/>", "IdBody", true, -11},
        {"an Envelope outside the SOAP namespaces",
         "<p:Envelope xmlns:p=\"urn:post\"><p:Body Id=\"IdBody\"/></p:Envelope>", "IdBody", true, -11},
        {"two bodies", soap + "<s:Body Id=\"IdBody\"/><s:Body/></s:Envelope>", "IdBody", true, -11},
        {"a body inside the header", soap + "<s:Header><s:Body/></s:Header><s:Body Id=\"IdBody\"/></s:Envelope>",
         "IdBody", true, -11},
        {"no body to sign by its place", soap + "<s:Header/></s:Envelope>", "", true, -11},
        {"a decoy with the body's identifier",
         soap + "<s:Header><d Id=\"IdBody\"/></s:Header><s:Body Id=\"IdBody\"/></s:Envelope>", "IdBody", true, -19},
        {"the identifier as wsu Id on one element and plain Id on another",
         soap + "<s:Body><a Id=\"R\"/><b xmlns:u=\"" + wsu + "\" u:Id=\"R\"/></s:Body></s:Envelope>", "R", true, -19},
        {"a relative namespace URI", soap + "<s:Body Id=\"IdBody\"><m:x xmlns:m=\"Some-URI\"/></s:Body></s:Envelope>",
         "IdBody", true, -20},
        {"a namespace name written with a reference",
         soap + "<s:Body Id=\"IdBody\"><m:x xmlns:m=\"urn:a&amp;b\"/></s:Body></s:Envelope>", "IdBody", true, -20},
        {"the sender's header binds wsu to another namespace",
         soap + "<s:Header xmlns:wsu=\"urn:mine\"/><s:Body Id=\"IdBody\"/></s:Envelope>", "IdBody", true, -11},
        {"the sender's Timestamp has expired", withTimestamp("2015-09-04T10:00:00Z", "2015-09-04T10:05:00Z"), "",
         true, -26},
        {"the sender's Timestamp expires at an unreadable time", withTimestamp("2015-09-04T10:00:00Z", "morgen"), "",
         true, -26},
        {"no certificate", DummyRequest, "IdBody", false, -1},
        {"unknown reference", DummyRequest, "IdNowhere", true, -10},
    };
    for (const auto& c : cases) {
        TclSoapMessage message;
        Prepare(message, c.Envelope, c.Reference);
        // Both flags follow from the reference: "IdBody" leaves them false, an empty one turns
        // both on, so the Body and Timestamp are then found by their place.
        message.SignBody = message.SignTimestamp = c.Reference.empty();
        if (!c.WithCertificate) {
            message.OnGetCertificate = nullptr;
        }
        // Taken after Prepare, so whatever BuildSoapMessage does to the text is not mistaken for a
        // change by Sign.
        const std::string before = XmlOf(message);
        EXPECT_EQ(CodeOf(message), c.Code) << c.Name;
        EXPECT_EQ(XmlOf(message), before) << c.Name;
    }

    // This message also lacks references and a certificate event, yet the answer is -13: missing
    // text is found before either of those.
    TclSoapMessage empty;
    empty.BuildSoapMessage("", "");
    EXPECT_EQ(CodeOf(empty), -13);
    EXPECT_FALSE(empty.IsSigned());

    TclSoapMessage nothing;
    Prepare(nothing, DummyRequest, "");
    EXPECT_EQ(CodeOf(nothing), -14);
    // Only a Timestamp by its place, and there is none.
    nothing.SignTimestamp = true;
    // A Timestamp that isn't there is passed over, which leaves nothing to sign. A missing Body is
    // treated differently: the table above expects -11 for it.
    EXPECT_EQ(CodeOf(nothing), -14);

    TclSoapMessage twice;
    Prepare(twice);
    twice.Sign();
    // The first signature still stands in the header, and a second one is refused instead of being
    // added beside it.
    EXPECT_EQ(CodeOf(twice), -2);
    twice.SignReferences().Clear();
    EXPECT_EQ(CodeOf(twice), -14);  // checked before the signature
}

// The Body and the sender's Timestamp are signed by their place, in that
// order. One without a wsu Id gets a fresh one, put into its start tag
// right after its name (with the utility namespace when none is in scope
// there) and nowhere else: taken out again, with the elements the
// signature adds, the sender's text is back byte for byte. An element
// named by its identifier as well is signed once.
TEST_F(SoapSignTest, TheBodyAndTheTimestampGetAnIdInTheirStartTagsAndNowhereElse)
{
    const std::string wsu = soapns::WsuUtility;
    const std::string wsse = soapns::WsseSecext;
    // Computed when the test runs and set behind the clock, so that Created doesn't lie in the
    // future when Sign looks at it.
    const std::string now = test::UtcTimeFromNow(-1);
    // In the first case the Body is asked for twice, by its place and as "B", and must still give
    // one reference. Header and Security exist there, so just the token and the signature are
    // added. The second case has no header, so taking out <e:Header removes everything the
    // signature added. Its Body binds wsu to urn:other, which forces the prefix wsu1 with its own
    // declaration, and without a Timestamp there is one gain.
    const struct {
        const char* Name;
        std::string Envelope;
        // The start of a start tag and what it gains right after it, %s for
        // the new identifier: the Body's, then the Timestamp's.
        std::vector<std::pair<std::string, std::string>> Gains;
        std::vector<std::string> Added;  // the start tags of the elements the signature adds
        const char* Named;               // an identifier named besides
    } cases[] = {
        {"the utility namespace in scope, a plain Id beside",
         "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:u=\"" +
             wsu + "\" xmlns:wsu=\"" + wsu + "\" xmlns:o=\"" + wsse + "\" xmlns:wsse=\"" + wsse +
             "\">\r\n<s:Header>\r\n<o:Security>\r\n<u:Timestamp><u:Created>" + now +
             "</u:Created></u:Timestamp>\r\n</o:Security>\r\n</s:Header>\r\n<s:Body Id=\"B\"\r\n  a='1'><x>&#13;"
             "<![CDATA[\r\n]]></x></s:Body>\r\n</s:Envelope>\r\n",
         {{"<s:Body", " u:Id=\"%s\""}, {"<u:Timestamp", " u:Id=\"%s\""}},
         {"<wsse:BinarySecurityToken", "<ds:Signature"},
         "B"},
        {"no utility namespace, the prefix wsu taken, an empty Body",
         "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body xmlns:wsu=\"urn:other\"/></e:Envelope>",
         {{"<e:Body", " xmlns:wsu1=\"" + wsu + "\" wsu1:Id=\"%s\""}},
         {"<e:Header"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TclSoapMessage message;
        Prepare(message, DummyRequest, c.Named);
        // Replaces the text that BuildSoapMessage made, so the final comparison is against exactly
        // the bytes of the case.
        static_cast<TclXmlItem*>(message.Items(0))->SetXmlData(c.Envelope);
        message.SignBody = true;
        message.SignTimestamp = true;
        message.Sign();
        std::string signedText = XmlOf(message);
        TXmlDocument document;
        ASSERT_TRUE(document.LoadXml(signedText));
        const auto references = document.SelectNodes("//ds:Reference");
        // Gains are listed in the order of the references, Body first, so the index i pairs them
        // below.
        ASSERT_EQ(references.size(), c.Gains.size());
        for (std::size_t i = 0; i < c.Gains.size(); ++i) {
            // Drops the "#" of the URI, leaving the bare identifier.
            const std::string id = references[i].GetAttribute("URI").substr(1);
            // The plain Id="B" stays in the tag but is not what the reference uses; the new wsu Id
            // is.
            EXPECT_NE(id, "B");
            std::string gained = c.Gains[i].second;
            gained.replace(gained.find("%s"), 2, id);
            const std::size_t at = signedText.find(c.Gains[i].first + gained);
            ASSERT_NE(at, std::string::npos) << c.Gains[i].first + gained << "\n" << signedText;
            // Removes the gained attribute and keeps the start of the tag: <s:Body u:Id="X" Id="B"
            // becomes <s:Body Id="B" again.
            signedText.erase(at + c.Gains[i].first.size(), gained.size());
        }
        // For "<ds:Signature" the end mark is "</ds:Signature>". The first match is the Signature
        // element itself, as SignatureMethod and SignatureValue lie inside it, and the ">" in the
        // end mark keeps "</ds:SignatureValue>" from matching.
        for (const std::string& added : c.Added) {
            const std::size_t from = signedText.find(added);
            ASSERT_NE(from, std::string::npos) << added;
            const std::string end = "</" + added.substr(1) + ">";
            signedText.erase(from, signedText.find(end, from) + end.size() - from);
        }
        EXPECT_EQ(signedText, c.Envelope);
    }
}

// A message kept in its file is signed to the very bytes of the same text
// held in memory, is written only while the file is as it was read, and a
// failed signature leaves it in the file as it was.
TEST_F(SoapSignTest, AMessageKeptInItsFileSignsAsTheTextDoes)
{
    // The header's end tag has 700 blanks before its ">", which XML allows, and the Body holds
    // 600000 characters, a CR LF and a reference. All of it has to come through signing unchanged
    // in both ways of keeping the text.
    const std::string envelope = std::string("<?xml version=\"1.0\"?>\n<s:Envelope xmlns:s=\"") +
                                 "http://schemas.xmlsoap.org/soap/envelope/\"><s:Header></s:Header" +
                                 std::string(700, ' ') + "><s:Body xmlns:wsu=\"" + soapns::WsuUtility +
                                 "\" wsu:Id=\"IdBody\">\r\n<p>" + std::string(600000, 'x') + "&amp;</p></s:Body>" +
                                 "</s:Envelope>\n";
    const auto file = test::NewTestFolder("sign-kept") / "envelop.xml";
    std::ofstream(file, std::ios::binary) << envelope;
    // The envelope as it stands, in memory or kept in its file.
    auto prepare = [&](TclSoapMessage& AMessage, bool AKept, const char* AReference = "IdBody") {
        // A message kept in its file starts with an empty text and gets its content from the
        // source set below.
        TclXmlItem* item = AMessage.AddXmlData(AKept ? std::string() : envelope);
        item->SetCharSet("utf-8");
        if (AKept) {
            item->SetXmlSource(TFileTextSource::OpenRegular(file));
        }
        AMessage.SignReferences().Add(AReference);
        AMessage.OnGetCertificate = [this](TObject*, TclCertificate*& ACertificate, TclCertificateList*, bool&) {
            ACertificate = FCertificate.get();
        };
        return item;
    };
    // The two results can be compared byte for byte because RSA signatures of this kind hold no
    // random part, and the Body brings its own wsu Id, so no fresh identifier is made.
    auto signedBytes = [&](bool AKept) {
        TclSoapMessage message;
        prepare(message, AKept);
        message.Sign();
        // A copy carries the signed text, wherever the original keeps it.
        TclSoapMessage copy;
        copy.Assign(message);
        EXPECT_EQ(StringOfBytes(copy.RequestStream()->ReadToEnd()), StringOfBytes(message.RequestStream()->ReadToEnd()));
        return StringOfBytes(message.RequestStream()->ReadToEnd());
    };
    const std::string held = signedBytes(false);
    EXPECT_EQ(signedBytes(true), held);
    EXPECT_NE(held.find("</s:Header" + std::string(700, ' ') + ">"), std::string::npos);

    TclSoapMessage failing;
    // The item belongs to the message; the pointer is used while the message is still alive.
    const TclXmlItem* item = prepare(failing, true, "IdNowhere");
    EXPECT_EQ(CodeOf(failing), -10);
    EXPECT_EQ(item->XmlData(), envelope);

    TclSoapMessage changed;
    prepare(changed, true);
    changed.Sign();
    // The signed message still draws on the file. With bytes appended the file is no longer what
    // was read, so reading the result throws instead of giving a mixture.
    std::ofstream(file, std::ios::binary | std::ios::app) << "<!-- later -->";
    EXPECT_THROW(changed.RequestStream()->ReadToEnd(), EStreamError);
}

TEST_F(SoapSignTest, ACertificateWithoutPrivateKeyFailsWithThePlatformsError)
{
    const auto root = test::MakeRoot("No Key Root");
    const TBytes der = test::MakeEndEntity("No key", root).Der();
    // Built from the encoded certificate alone and not stored with a key, so there is no private
    // key to be found for it.
    TclCertificate withoutKey(der.data(), static_cast<int>(der.size()));
    TclSoapMessage message;
    Prepare(message);
    // Takes the place of the event that Prepare connected. The certificate is declared before the
    // message and therefore outlives it.
    message.OnGetCertificate = [&](TObject*, TclCertificate*& ACertificate, TclCertificateList*, bool&) {
        ACertificate = &withoutKey;
    };
    try {
        message.Sign();
        FAIL() << "there is no key to sign with";
    } catch (const EclSoapMessageError& error) {
        // The platform's own code and text come through unchanged, not translated into one of the
        // small negative codes.
        EXPECT_EQ(error.ErrorCode(), platform::code::NoKeyProperty);
        EXPECT_EQ(error.Message(), platform::ErrorText(platform::code::NoKeyProperty));
    }
    EXPECT_FALSE(message.IsSigned());
}

TEST_F(SoapSignTest, HeaderIdentifiersAndOptions)
{
    // No header: one is made as the envelope's first child.
    TclSoapMessage message;
    // The envelope binds wsu to a foreign namespace. The header made here declares wsu again for
    // itself, so the elements below it resolve correctly.
    Prepare(message,
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:wsu=\"urn:other-wsu\">"
            "<s:Body Id=\"IdBody\"><x/></s:Body></s:Envelope>");
    // Without the certificate there is no token, and so no KeyInfo pointing to one: Security
    // starts with the signature.
    message.SetIsIncludeCertificate(false);
    message.SetSignatureID("Sig-1");
    message.Addressing().AddItem("To", "IdTo", "urn:to");
    message.Timestamp().SetCreated("2015-09-04T10:00:00Z");
    message.Sign();
    TXmlDocument document;
    ASSERT_TRUE(document.LoadXml(XmlOf(message)));
    const TXmlNode header = document.DocumentElement().FirstChild();
    EXPECT_EQ(header.NodeName(), "s:Header");
    EXPECT_EQ(header.GetAttribute("xmlns:wsu"), soapns::WsuUtility);
    EXPECT_EQ(header.GetAttribute("xmlns:wsa"), soapns::WsAddressing);
    std::vector<std::string> order;
    for (const auto& child : header.ChildNodes()) {
        order.push_back(child.NodeName());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"wsse:Security", "wsa:To"}));
    const TXmlNode security = header.FirstChild();
    order.clear();
    for (const auto& child : security.ChildNodes()) {
        order.push_back(child.NodeName());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"ds:Signature", "wsu:Timestamp"}));
    EXPECT_EQ(security.FirstChild().GetAttribute("Id"), "Sig-1");
    EXPECT_FALSE(document.SelectSingleNode("//ds:KeyInfo"));
    // The unprefixed Id was found by the second lookup.
    EXPECT_EQ(document.SelectSingleNode("//ds:Reference").GetAttribute("URI"), "#IdBody");

    // A header that declares wsu keeps its declaration; a wsu Id is found
    // under any prefix; the algorithm identifiers follow the hash.
    TclSoapMessage second;
    Prepare(second,
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header xmlns:wsu=\"" +
                std::string(soapns::WsuUtility) + "\"/><s:Body xmlns:u=\"" + soapns::WsuUtility +
                "\" u:Id=\"R\"/></s:Envelope>",
            "R");
    // With the list cleared, the Reference's Transforms has no children.
    second.SignTransforms().Clear();
    second.DigestType = 0x800C;
    second.Sign();
    ASSERT_TRUE(document.LoadXml(XmlOf(second)));
    EXPECT_EQ(document.SelectSingleNode("//s:Header").GetAttribute("xmlns:wsu"), soapns::WsuUtility);
    EXPECT_FALSE(document.SelectSingleNode("//ds:Reference/ds:Transforms").FirstChild());
    // DigestType decides both names, the signature method and the digest method; they must not
    // drift apart.
    EXPECT_EQ(document.SelectSingleNode("//ds:SignatureMethod").GetAttribute("Algorithm"),
              "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256");
    EXPECT_EQ(document.SelectSingleNode("//ds:DigestMethod").GetAttribute("Algorithm"),
              "http://www.w3.org/2001/04/xmlenc#sha256");
}

TEST_F(SoapSignTest, TransformsComeFromTheEventOrAreLeftOut)
{
    // The template ignores its input and writes a fixed element, so the expected digest can be
    // computed without knowing the Body.
    const std::string styleSheet =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:template match=\"/\"><copied>done</copied></xsl:template>"
        "</xsl:stylesheet>";
    std::vector<std::string> asked;
    auto digestWith = [&](const std::string& ATemplate, bool AHandled) {
        TclSoapMessage message;
        Prepare(message);
        message.SignTransforms().Clear();
        message.SignTransforms().Add("urn:my-transform");
        // Recognised in spite of the capitals: the event is not asked about it, as the list of
        // asked algorithms shows.
        message.SignTransforms().Add("HTTP://WWW.W3.ORG/2001/10/XML-EXC-C14N#");
        message.OnTransformData = [&](TObject*, const std::string& AAlgorithm, std::string& ATemplate2, bool& AHandled2) {
            asked.push_back(AAlgorithm);
            ATemplate2 = ATemplate;
            AHandled2 = AHandled;
        };
        message.Sign();
        TXmlDocument document;
        document.LoadXml(XmlOf(message));
        // Both transforms are named in the signature, even in the run where the event leaves its
        // transform unhandled.
        EXPECT_EQ(document.SelectNodes("//ds:Transform").size(), 2u);
        return document.SelectSingleNode("//ds:DigestValue").Text();
    };
    const std::string untransformed = digestWith("", false);
    const std::string transformed = digestWith(styleSheet, true);
    EXPECT_NE(untransformed, transformed);
    // One question per signing, and there were two signings.
    EXPECT_EQ(asked, (std::vector<std::string>{"urn:my-transform", "urn:my-transform"}));
    // SHA-1 of the canonical form of the transform's output.
    EXPECT_EQ(transformed, Base64Encode(platform::HashBytes(platform::CalgSha1, BytesOf("<copied>done</copied>"))));

    TclSoapMessage broken;
    Prepare(broken);
    broken.SignTransforms().Add("urn:broken");
    broken.OnTransformData = [](TObject*, const std::string&, std::string& ATemplate, bool& AHandled) {
        ATemplate = "<xsl:stylesheet";
        AHandled = true;
    };
    const int code = CodeOf(broken);
    // The exact code is left open; what counts is that a broken style sheet ends in an error and
    // leaves no signature.
    EXPECT_NE(code, 0);
    EXPECT_FALSE(broken.IsSigned());
}

class SoapSignLargeKeyTest : public SoapSignTest {
protected:
    void SetUp() override
    {
        // Comes before the base SetUp, which makes the certificate with this length.
        FKeyBits = 2048;
        SoapSignTest::SetUp();
    }
};

TEST_F(SoapSignLargeKeyTest, SignatureValueLinesAndOctetOrder)
{
    // Style is the sole difference between two calls, so differences in the result come from it.
    auto signatureOf = [&](TclSignatureStyle AStyle) {
        TclSoapMessage message;
        Prepare(message);
        message.SetSignatureStyle(AStyle);
        message.Sign();
        TXmlDocument document;
        document.LoadXml(XmlOf(message));
        return document.SelectSingleNode("//ds:SignatureValue").Text();
    };
    const std::string java = signatureOf(TclSignatureStyle::ssJava);
    const std::string dotNet = signatureOf(TclSignatureStyle::ssDotNet);
    const auto lines = SplitLines(java);
    // A 2048-bit key gives 256 bytes, which is 344 Base64 characters: four lines of 76 make 304,
    // and 40 remain for the fifth.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].size(), 76u);
    EXPECT_EQ(lines[4].size(), 40u);
    EXPECT_NE(java.find("\r\n"), std::string::npos);
    TBytes reversed = Base64Decode(java);
    ASSERT_EQ(reversed.size(), 256u);
    std::reverse(reversed.begin(), reversed.end());
    // One style writes the signature bytes in the reverse order of the other; the number signed is
    // the same.
    EXPECT_EQ(reversed, Base64Decode(dotNet));
}

}  // namespace
}  // namespace keurvink
