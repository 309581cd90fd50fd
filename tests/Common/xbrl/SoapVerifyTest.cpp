// Verification of signed SOAP messages: what we sign and what xmlsec1 and
// zeep sign verify; every kind of attack on a valid message is refused with
// the check that catches it, and the message stays as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>

#include "Process.h"
#include "StandardVerifiers.h"
#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/Base64.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink {
namespace {

namespace fs = std::filesystem;

const std::string Soap = "http://schemas.xmlsoap.org/soap/envelope/";
const std::string Wsu = soapns::WsuUtility;
const std::string Wsse = soapns::WsseSecext;
const std::string Ds = soapns::XmlDsig;
const std::string C14n = soapns::ExcC14N;

// Built from Soap and Wsu, so it must stay below them: globals in one file are initialised in the
// order they are written. The tests rely on "Omzet 2026" and the identifier IdBody occurring in
// it.
const std::string Envelope = "<?xml version=\"1.0\"?>\n<soapenv:Envelope xmlns:soapenv=\"" + Soap +
                             "\">\n <soapenv:Header/>\n <soapenv:Body xmlns:wsu=\"" + Wsu +
                             "\" wsu:Id=\"IdBody\">\n  <m:aanlevering xmlns:m=\"urn:m\"><m:tekst>Omzet 2026</m:tekst>"
                             "</m:aanlevering>\n </soapenv:Body>\n</soapenv:Envelope>\n";

// Changes the first occurrence alone. A text that isn't found is reported as a failure; otherwise
// a row whose pattern no longer matches would quietly test the unaltered message.
std::string Replace(std::string AText, const std::string& AFrom, const std::string& ATo)
{
    const auto at = AText.find(AFrom);
    EXPECT_NE(at, std::string::npos) << "no " << AFrom;
    if (at != std::string::npos) {
        AText.replace(at, AFrom.size(), ATo);
    }
    return AText;
}

class SoapVerifyTest : public ::testing::Test {
protected:
    // The certificates are static and made once per process, while the store is fresh for each
    // test, so the signer and the root are added again every time.
    void SetUp() override
    {
        test::UseFreshDataHome();
        FFolder = test::NewTestFolder("verify");
        static const auto root = test::MakeRoot("Verify Root");
        test::TCertSpec spec;
        spec.Subject = {{"C", "NL"}, {"O", "Klant B.V."}, {"CN", "Ondertekenaar"}};
        static const auto signer = test::MakeCertificate(spec, &root);
        spec.Subject = {{"CN", "Een ander"}};
        // Issued by the same root as the signer. It differs from the signer by its key, not by the
        // trust it would get.
        static const auto other = test::MakeCertificate(spec, &root);
        // Points to a static object and stays valid after SetUp returns.
        FRoot = &root;
        FSigner = std::make_unique<TclCertificate>(test::AddToStoreWithKey(signer));
        FOther = other.Der();
        // The external tools (xmlsec1, zeep and openssl) read the key and certificate from these
        // two files.
        std::ofstream(FFolder / "cert.pem") << signer.Pem();
        std::ofstream(FFolder / "key.pem") << signer.KeyPem();
        // Makes the signer's chain end in a trusted root, which the runs without an expected
        // signer depend on.
        test::AddToStore(root, "ROOT");
    }

    // Signed by us, in the standard octet order unless asked otherwise.
    std::string SignOurs(const std::function<void(TclSoapMessage&)>& AConfigure = nullptr)
    {
        TclSoapMessage message;
        message.BuildSoapMessage(Envelope, "urn:a");
        message.SetSignatureStyle(TclSignatureStyle::ssDotNet);
        message.SignReferences().Add("IdBody");
        // Runs after the defaults, so a test can replace the style or clear the references, but
        // before the event is set, so it can't change the signer this way.
        if (AConfigure) {
            AConfigure(message);
        }
        message.OnGetCertificate = [this](TObject*, TclCertificate*& ACertificate, TclCertificateList*, bool&) {
            ACertificate = FSigner.get();
        };
        message.Sign();
        return static_cast<TclXmlItem*>(message.Items(0))->XmlData();
    }

    struct TOutcome {
        int Code = 0;  // 0: valid
        std::string Message;
        // Filled after success and refusal alike, so a test can see whether a refused message was
        // changed.
        std::string XmlAfter;
        // Without the signer, which lives only as long as the message.
        TclSoapVerification Verification;
        // Copied out while the signer still exists.
        std::string SignerName;
    };

    // Verifies the text; APinned hands our signer in as the expected one.
    TOutcome Verify(const std::string& AXml, bool APinned, const std::function<void(TclSoapMessage&)>& AConfigure = nullptr)
    {
        TclSoapMessage message;
        // The text goes in as it is, without BuildSoapMessage, the way a received message would.
        message.AddXmlData(AXml);
        // When not pinned, no event is set and Verify has to find and judge the signer from the
        // message and the stores.
        if (APinned) {
            message.OnGetCertificate = [this](TObject*, TclCertificate*& ACertificate, TclCertificateList*, bool&) {
                ACertificate = FSigner.get();
            };
        }
        if (AConfigure) {
            AConfigure(message);
        }
        TOutcome outcome;
        try {
            message.Verify();
            outcome.Verification = message.LastVerification();
            // Read before the pointer is cleared in the next line; after this function returns,
            // the certificate would be gone.
            outcome.SignerName = outcome.Verification.Signer->IssuedTo();
            outcome.Verification.Signer = nullptr;
        } catch (const EclSoapMessageError& error) {
            // Codes from the SOAP checks and from the platform arrive in the same field. Other
            // exception types are not caught and fail the test.
            outcome.Code = error.ErrorCode();
            outcome.Message = error.what();
        }
        outcome.XmlAfter = static_cast<TclXmlItem*>(message.Items(0))->XmlData();
        return outcome;
    }

    fs::path Write(const std::string& AName, const std::string& AText)
    {
        // Binary mode keeps the line ends as given. The temporary stream closes at the end of this
        // statement, so the file is complete before an external program opens it.
        std::ofstream(FFolder / AName, std::ios::binary) << AText;
        return FFolder / AName;
    }

    // An envelope template that xmlsec1 fills in: a Security header with
    // the given token and a Signature with the given key information.
    std::string XmlsecTemplate(const std::string& AToken, const std::string& AKeyInfo,
                               const std::string& ASignatureMethod, const std::string& ADigestMethod,
                               const std::string& APrefixList = "")
    {
        // The same prefix list goes into the canonicalization method and into the transform, so
        // both the SignedInfo and the Body are canonicalized with it. With an empty list the
        // element is left out.
        const std::string inclusive = APrefixList.empty() ? std::string()
                                                          : "<ec:InclusiveNamespaces xmlns:ec=\"" + C14n +
                                                                "\" PrefixList=\"" + APrefixList + "\"/>";
        // DigestValue and SignatureValue are empty for xmlsec1 to fill in. The prefix m is
        // declared on the Envelope, not on the element that uses it, so the canonical form of the
        // Body has to pick up a declaration from outside the Body.
        return "<soapenv:Envelope xmlns:soapenv=\"" + Soap + "\" xmlns:m=\"urn:m\"><soapenv:Header>"
               "<wsse:Security xmlns:wsse=\"" + Wsse + "\" xmlns:wsu=\"" + Wsu + "\">" + AToken +
               "<ds:Signature xmlns:ds=\"" + Ds + "\"><ds:SignedInfo><ds:CanonicalizationMethod Algorithm=\"" + C14n +
               "\">" + inclusive + "</ds:CanonicalizationMethod><ds:SignatureMethod Algorithm=\"" + ASignatureMethod +
               "\"/><ds:Reference URI=\"#IdBody\"><ds:Transforms><ds:Transform Algorithm=\"" + C14n + "\">" +
               inclusive + "</ds:Transform></ds:Transforms><ds:DigestMethod Algorithm=\"" + ADigestMethod +
               "\"/><ds:DigestValue/></ds:Reference></ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo>" + AKeyInfo +
               "</ds:KeyInfo></ds:Signature></wsse:Security></soapenv:Header><soapenv:Body xmlns:wsu=\"" + Wsu +
               "\" wsu:Id=\"IdBody\"><m:aanlevering><m:tekst>Omzet 2026</m:tekst></m:aanlevering></soapenv:Body>"
               "</soapenv:Envelope>";
    }

    std::string SignWithXmlsec1(const std::string& ATemplate)
    {
        // The file names are fixed, so each call overwrites the previous one; the signed text is
        // returned as a string for that reason.
        const fs::path input = Write("template.xml", ATemplate);
        // Without a DTD xmlsec1 doesn't know which attribute is an identifier. The --id-attr
        // option names Id on the SOAP Body, and without it "#IdBody" would not resolve. The
        // certificate is given along with the key so that xmlsec1 can fill in X509Data.
        test::RunOrThrow({"xmlsec1", "--sign", "--privkey-pem",
                          (FFolder / "key.pem").string() + "," + (FFolder / "cert.pem").string(), "--id-attr:Id",
                          Soap + ":Body", "--output", (FFolder / "signed.xml").string(), input.string()});
        return test::ReadTextFile(FFolder / "signed.xml");
    }

    std::string SignWithZeep(bool ABinary)
    {
        const fs::path input = Write("plain.xml", Envelope);
        // ABinary chooses how the key is named: true for a binary security token, false for issuer
        // and serial number with the certificate.
        test::SignWithZeep(ABinary, FFolder / "key.pem", FFolder / "cert.pem", input, FFolder / "zeep.xml");
        return test::ReadTextFile(FFolder / "zeep.xml");
    }

    // The certificate in Base64, the subject key identifier and the SHA-1
    // thumbprint in Base64, as the openssl command tells them.
    std::string CertificateBase64() { return Base64Encode(FSigner->Context()->Encoded()); }
    std::string SubjectKeyIdentifierBase64()
    {
        const std::string text = test::RunOrThrow(
            {"openssl", "x509", "-in", (FFolder / "cert.pem").string(), "-noout", "-ext", "subjectKeyIdentifier"});
        // The first line of the output is a heading. It has to be cut off, because letters such as
        // "b", "c" and "e" in it would be taken for hex digits.
        return Base64OfHex(text.substr(text.find('\n') + 1));
    }
    std::string ThumbprintBase64()
    {
        const std::string text = test::RunOrThrow(
            {"openssl", "x509", "-in", (FFolder / "cert.pem").string(), "-noout", "-fingerprint", "-sha1"});
        // What stands before "=" is a label that also contains hex letters; the bytes follow it.
        return Base64OfHex(text.substr(text.find('=') + 1));
    }
    // "AB:CD:..." as the openssl command writes bytes, in Base64.
    static std::string Base64OfHex(std::string AHex)
    {
        // Drops colons, blanks and line ends. The cast matters because isxdigit is undefined for
        // negative values.
        std::erase_if(AHex, [](char c) { return !std::isxdigit(static_cast<unsigned char>(c)); });
        TBytes bytes;
        // Takes two digits at a time and leaves out an odd last one. "AB:CD" becomes "ABCD", then
        // the bytes AB and CD, and finally "q80=".
        for (std::size_t i = 0; i + 1 < AHex.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(AHex.substr(i, 2), nullptr, 16)));
        }
        return Base64Encode(bytes);
    }

    fs::path FFolder;
    // Kept so that a test can issue further certificates under the same root.
    const test::TTestCertificate* FRoot = nullptr;
    std::unique_ptr<TclCertificate> FSigner;
    // The encoded certificate alone, for putting into a token in place of the signer's.
    TBytes FOther;
};

TEST_F(SoapVerifyTest, OurSignaturesVerifyInBothOctetOrdersAndLeaveTheHeaderWithoutSecurity)
{
    // Two byte orders and two hashes give four signed texts; each is verified with and without the
    // expected signer, so eight times in all. Verify gets no hint about the byte order and must
    // accept both.
    for (const auto style : {TclSignatureStyle::ssJava, TclSignatureStyle::ssDotNet}) {
        for (const std::uint32_t hash : {0x8004u, 0x800Cu}) {
            // Runs after SignOurs has added IdBody, which is why the Body comes first and the To
            // element second in the list of verified references.
            const std::string signedText = SignOurs([&](TclSoapMessage& AMessage) {
                AMessage.SetSignatureStyle(style);
                AMessage.DigestType = hash;
                AMessage.Addressing().AddItem("To", "IdTo", "https://ontvanger.example/in");
                AMessage.SignReferences().Add("IdTo");
            });
            for (const bool pinned : {true, false}) {
                // Uses a message directly instead of the Verify helper, since the signer and the
                // parsed header are examined while the message is alive.
                TclSoapMessage message;
                message.AddXmlData(signedText);
                if (pinned) {
                    message.OnGetCertificate = [this](TObject*, TclCertificate*& ACertificate, TclCertificateList*,
                                                      bool&) { ACertificate = FSigner.get(); };
                }
                ASSERT_NO_THROW(message.Verify()) << static_cast<int>(style) << " " << hash << " " << pinned;
                const auto& result = message.LastVerification();
                ASSERT_NE(result.Signer, nullptr);
                EXPECT_EQ(result.Signer->IssuedTo(), "Ondertekenaar");
                EXPECT_EQ(result.KeyBits, 2048);
                ASSERT_EQ(result.References.size(), 2u);
                EXPECT_EQ(result.References[0].ElementName, "soapenv:Body");
                EXPECT_EQ(result.References[1].ElementName, "wsa:To");
                // The header keeps its addressing and loses the security element.
                const std::string after = static_cast<TclXmlItem*>(message.Items(0))->XmlData();
                // The bare word also covers SecurityTokenReference and BinarySecurityToken, so
                // nothing of the whole element may be left.
                EXPECT_EQ(after.find("Security"), std::string::npos);
                EXPECT_NE(after.find("<wsa:To"), std::string::npos);
                // What was read from the header stays available through the message's objects,
                // even though the security element is gone from the text.
                EXPECT_EQ(message.Addressing().Count(), 1);
                EXPECT_EQ(message.SecurityToken().ID(), "X509Token");
                EXPECT_FALSE(message.IsSigned());
                try {
                    // Success took the signature out of the text, so a second call finds none. A
                    // caller that needs the result again must keep it from LastVerification.
                    message.Verify();
                    ADD_FAILURE() << "verified twice";
                } catch (const EclSoapMessageError& error) {
                    EXPECT_EQ(error.ErrorCode(), soaperror::NotSigned);
                }
            }
        }
    }
}

// Messages that other stacks sign, in every way they name the key.
TEST_F(SoapVerifyTest, WhatXmlsec1AndZeepSignVerifies)
{
    // The identifier X509Token is what the direct references in the cases below point to.
    const std::string token = "<wsse:BinarySecurityToken wsu:Id=\"X509Token\" EncodingType=\"" +
                              std::string(soapns::Base64BinaryEncoding) + "\" ValueType=\"" + soapns::X509v3ValueType +
                              "\">" + CertificateBase64() + "</wsse:BinarySecurityToken>";
    auto keyIdentifier = [](const std::string& AValueType, const std::string& AValue) {
        return "<wsse:SecurityTokenReference><wsse:KeyIdentifier EncodingType=\"" +
               std::string(soapns::Base64BinaryEncoding) + "\" ValueType=\"" + AValueType + "\">" + AValue +
               "</wsse:KeyIdentifier></wsse:SecurityTokenReference>";
    };
    // A prefix to be completed with the name of the hash, as in rsa + "sha256".
    const std::string rsa = "http://www.w3.org/2001/04/xmldsig-more#rsa-";
    struct TCase {
        const char* Name;
        std::string Xml;
    };
    // All texts are signed while this list is built, before the first check. The cases with a
    // token, X509Data certificate or zeep token carry the certificate; those with a subject key
    // identifier or thumbprint merely name it, so the signer that SetUp stored is needed to verify
    // them.
    const std::vector<TCase> cases = {
        {"xmlsec1, token by direct reference, RSA-SHA1",
         SignWithXmlsec1(XmlsecTemplate(token, "<wsse:SecurityTokenReference><wsse:Reference URI=\"#X509Token\"/>"
                                               "</wsse:SecurityTokenReference>",
                                        soapns::SignatureRsaSha1, soapns::DigestSha1)),
},
        {"xmlsec1, token, RSA-SHA256 and an InclusiveNamespaces prefix list",
         SignWithXmlsec1(XmlsecTemplate(token, "<wsse:SecurityTokenReference><wsse:Reference URI=\"#X509Token\"/>"
                                               "</wsse:SecurityTokenReference>",
                                        rsa + "sha256", "http://www.w3.org/2001/04/xmlenc#sha256", "m soapenv")),
},
        {"xmlsec1, RSA-SHA384 with the certificate in X509Data",
         SignWithXmlsec1(XmlsecTemplate("", "<ds:X509Data><ds:X509Certificate/></ds:X509Data>", rsa + "sha384",
                                        "http://www.w3.org/2001/04/xmldsig-more#sha384")),
},
        {"xmlsec1, RSA-SHA512 with issuer and serial number",
         SignWithXmlsec1(XmlsecTemplate("", "<ds:X509Data><ds:X509IssuerSerial/></ds:X509Data>", rsa + "sha512",
                                        "http://www.w3.org/2001/04/xmlenc#sha512")),
},
        {"xmlsec1, subject key identifier",
         SignWithXmlsec1(XmlsecTemplate("", keyIdentifier(soapns::SubjectKeyIdentifierValueType,
                                                          SubjectKeyIdentifierBase64()),
                                        rsa + "sha256", "http://www.w3.org/2001/04/xmlenc#sha256")),
},
        {"xmlsec1, SHA-1 thumbprint",
         SignWithXmlsec1(XmlsecTemplate("", keyIdentifier(soapns::ThumbprintSha1ValueType, ThumbprintBase64()),
                                        soapns::SignatureRsaSha1, soapns::DigestSha1)),
},
        {"zeep, binary security token", SignWithZeep(true)},
        {"zeep, issuer, serial number and certificate", SignWithZeep(false)},
    };
    for (const TCase& c : cases) {
        // First with the signer handed in, which must be matched with however the message names
        // its key.
        const TOutcome pinned = Verify(c.Xml, true);
        EXPECT_EQ(pinned.Code, 0) << c.Name << ": " << pinned.Message;
        // Without the expected certificate: a carried one must chain to the
        // root; a named one is looked up among the user's certificates.
        const TOutcome chained = Verify(c.Xml, false);
        EXPECT_EQ(chained.Code, 0) << c.Name << ": " << chained.Message;
        EXPECT_EQ(chained.SignerName, "Ondertekenaar") << c.Name;
    }
}

// Alters the one character behind the mark: 'A' becomes 'B', anything else becomes 'A'. The result
// surely differs, yet is still valid Base64 of the same length, so the value decodes and the
// refusal comes from the signature check. The mark must have a character behind it.
std::string ChangedAfter(std::string AText, const std::string& AMark)
{
    const auto at = AText.find(AMark);
    EXPECT_NE(at, std::string::npos) << AMark;
    if (at != std::string::npos) {
        char& c = AText[at + AMark.size()];
        c = c == 'A' ? 'B' : 'A';
    }
    return AText;
}

// Returns the piece with both marks included, and looks for the end from the start mark onwards.
// Element(token, ">", "<") therefore gives the token's content with a bracket on either side,
// which the caller has to put back when replacing it.
std::string Element(const std::string& AText, const std::string& AStart, const std::string& AEnd)
{
    const auto from = AText.find(AStart);
    const auto to = AText.find(AEnd, from);
    EXPECT_TRUE(from != std::string::npos && to != std::string::npos) << AStart;
    return AText.substr(from, to + AEnd.size() - from);
}

// Every attack of the known kinds on a valid message is refused by the
// check that catches it, and the message is left as it was.
TEST_F(SoapVerifyTest, AttacksAreRefusedByTheCheckThatCatchesThem)
{
    // Read once, so that the Timestamp and the shifted clocks below start from the same moment.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    auto utc = [](std::int64_t AMs) { return FormatDateTime("yyyy-mm-ddThh:nn:ssZ", UnixMsToDateTime(AMs)); };
    // Gives back a function for SignOurs. ASignIt is captured by value, because the parameter is
    // gone by the time that function runs; the rest is captured by reference and lives as long as
    // the test.
    auto withTimestamp = [&](bool ASignIt) {
        return [&, ASignIt](TclSoapMessage& AMessage) {
            AMessage.DigestType = 0x800C;
            AMessage.Timestamp().SetID("IdTimestamp");
            AMessage.Timestamp().SetCreated(utc(now));
            // 300000 milliseconds: the message is valid for five minutes.
            AMessage.Timestamp().SetExpires(utc(now + 300000));
            if (ASignIt) {
                AMessage.SignReferences().Add("IdTimestamp");
            }
        };
    };
    const std::string valid = SignOurs(withTimestamp(true));
    // If the starting message did not verify, a refusal of its altered forms would prove nothing,
    // so the test stops here.
    ASSERT_EQ(Verify(valid, true).Code, 0) << Verify(valid, true).Message;
    const std::string body = Element(valid, "<soapenv:Body", "</soapenv:Body>");
    const std::string signature = Element(valid, "<ds:Signature", "</ds:Signature>");
    const std::string keyInfo = Element(valid, "<ds:KeyInfo", "</ds:KeyInfo>");
    // Encoded in lines of 76 characters ended by LF, the form in which our own tokens are written.
    const std::string otherToken = Base64Encode(FOther, TBase64Lines::Lf76);
    const std::string token = Element(valid, "<wsse:BinarySecurityToken", "</wsse:BinarySecurityToken>");
    const std::string timestamp = Element(valid, "<wsu:Timestamp", "</wsu:Timestamp>");
    // The inner call takes the Timestamp out of Security, the outer one puts the same text at the
    // end of the header. The signed element itself is unchanged; what is wrong is its place. With
    // the clock moved past its expiry the expected code is TimestampOutOfTime, so an expired time
    // is reported ahead of the misplacement.
    const std::string timestampMoved =
        Replace(Replace(valid, timestamp, ""), "</soapenv:Header>", timestamp + "</soapenv:Header>");
    // Fixes the message's clock. One hour later than now, the five minutes are long over; one hour
    // earlier, Created still lies in the future. Both are refused as out of time.
    auto at = [](std::int64_t AMs) { return [AMs](TclSoapMessage& AMessage) { AMessage.UtcClock = [AMs] { return AMs; }; }; };

    struct TAttack {
        const char* Name;
        std::string Xml;
        // The code tells which check refused. An altered body leaves SignedInfo intact and gives
        // DigestsDiffer; an altered digest value breaks the signature over SignedInfo as well and
        // gives BadSignature, so the signature is judged before the digests.
        int Code;
        // The swapped token shows the difference. With the expected signer handed in, the other
        // certificate isn't that one: SignerNotTrusted. Without it, the other certificate chains
        // to the same trusted root and passes that check, but its key doesn't fit the signature:
        // BadSignature.
        bool Pinned = true;
        std::function<void(TclSoapMessage&)> Configure = nullptr;
    };
    const std::vector<TAttack> attacks = {
        {"a changed body text", Replace(valid, "Omzet 2026", "Omzet 2027"), soaperror::DigestsDiffer},
        {"a changed signature value", ChangedAfter(valid, "<ds:SignatureValue>"), platform::code::BadSignature},
        {"a changed digest value", ChangedAfter(valid, "<ds:DigestValue>"), platform::code::BadSignature},
        {"the body moved into the header, another in its place",
         Replace(Replace(valid, body, "<soapenv:Body><m:x xmlns:m=\"urn:m\">evil</m:x></soapenv:Body>"),
                 "<wsse:Security", "<w:Wrapper xmlns:w=\"urn:w\">" + body + "</w:Wrapper><wsse:Security"),
         soaperror::RequestFormat},
        {"a decoy with the body's identifier",
         Replace(valid, "<wsse:Security", "<d:x xmlns:d=\"urn:d\" xmlns:u=\"" + Wsu + "\" u:Id=\"IdBody\"/><wsse:Security"),
         soaperror::AmbiguousDataItem},
        {"the body not signed",
         SignOurs([&](TclSoapMessage& AMessage) {
             withTimestamp(true)(AMessage);
             // Removes IdBody, which SignOurs added, together with IdTimestamp; the latter is
             // added again. The signature is then valid in itself but doesn't cover the Body.
             AMessage.SignReferences().Clear();
             AMessage.SignReferences().Add("IdTimestamp");
         }),
         soaperror::NotCovered},
        {"the timestamp not signed", SignOurs(withTimestamp(false)), soaperror::NotCovered},
        {"another certificate in the token", Replace(valid, token, Replace(token, Element(token, ">", "<"), ">" + otherToken + "<")),
         soaperror::SignerNotTrusted},
        {"another certificate in the token, no expected signer",
         Replace(valid, token, Replace(token, Element(token, ">", "<"), ">" + otherToken + "<")),
         platform::code::BadSignature, false},
        {"a second signature", Replace(valid, signature, signature + signature), soaperror::SignatureStructure},
        {"the signature outside the security header",
         Replace(Replace(valid, signature, ""), "</soapenv:Header>",
                 Replace(signature, "<ds:Signature ", "<ds:Signature xmlns:wsse=\"" + Wsse + "\" ") +
                     "</soapenv:Header>"),
         soaperror::SignatureStructure},
        {"a reference to another document", Replace(valid, "URI=\"#IdBody\"", "URI=\"http://evil.example/x\""),
         soaperror::ReferenceRefused},
        {"an XPointer reference", Replace(valid, "URI=\"#IdBody\"", "URI=\"#xpointer(/)\""), soaperror::ReferenceRefused},
        {"an XPath transform",
         Replace(valid, "<ds:Transforms>",
                 "<ds:Transforms><ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\">"
                 "<ds:XPath>1</ds:XPath></ds:Transform>"),
         soaperror::TransformRefused},
        {"an XSLT transform",
         Replace(valid, "<ds:Transforms>",
                 "<ds:Transforms><ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xslt-19991116\"/>"),
         soaperror::TransformRefused},
        {"HMAC with the certificate as key",
         Replace(valid, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", "http://www.w3.org/2000/09/xmldsig#hmac-sha1"),
         soaperror::AlgorithmRefused},
        {"an MD5 digest", Replace(valid, "http://www.w3.org/2001/04/xmlenc#sha256", "http://www.w3.org/2001/04/xmldsig-more#md5"),
         soaperror::AlgorithmRefused},
        {"a bare key value",
         Replace(valid, keyInfo,
                 "<ds:KeyInfo><ds:KeyValue><ds:RSAKeyValue><ds:Modulus>AQAB</ds:Modulus><ds:Exponent>AQAB</ds:Exponent>"
                 "</ds:RSAKeyValue></ds:KeyValue></ds:KeyInfo>"),
         soaperror::SignerNotTrusted, false},
        {"an expired timestamp", valid, soaperror::TimestampOutOfTime, true, at(now + 3600000)},
        {"a timestamp from the future", valid, soaperror::TimestampOutOfTime, true, at(now - 3600000)},
        {"the signed timestamp moved out of the Security header, expired", timestampMoved,
         soaperror::TimestampOutOfTime, true, at(now + 3600000)},
        {"the signed timestamp moved out of the Security header", timestampMoved, soaperror::TimestampMisplaced},
        {"the signed timestamp moved out, an unsigned one in its place",
         Replace(timestampMoved, "</wsse:Security>", Replace(timestamp, "IdTimestamp", "Other") + "</wsse:Security>"),
         soaperror::NotCovered},
        {"the canonicalization method in other letters",
         Replace(valid, "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"",
                 "<ds:CanonicalizationMethod Algorithm=\"HTTP://WWW.W3.ORG/2001/10/XML-EXC-C14N#\""),
         soaperror::UnsupportedCanonicalization},
        {"an empty signature value",
         Replace(valid, Element(valid, "<ds:SignatureValue>", "</ds:SignatureValue>"), "<ds:SignatureValue> </ds:SignatureValue>"),
         soaperror::InvalidSignature},
        {"no signature", Envelope, soaperror::NotSigned},
    };
    for (const TAttack& attack : attacks) {
        const TOutcome outcome = Verify(attack.Xml, attack.Pinned, attack.Configure);
        EXPECT_EQ(outcome.Code, attack.Code) << attack.Name << ": " << outcome.Message;
        // A refused message keeps its security header and every other byte, whereas a verified one
        // loses the security element.
        EXPECT_EQ(outcome.XmlAfter, attack.Xml) << attack.Name;
    }
}

// A signer that chains to no trusted root is refused unless the caller
// hands it in; a 1024-bit key passes only in the lenient form, with a
// warning.
TEST_F(SoapVerifyTest, TrustAndKeyLength)
{
    const std::string valid = SignOurs();
    EXPECT_EQ(Verify(valid, false, [](TclSoapMessage& AMessage) { AMessage.SignerTrust = TclSignerTrust::stAny; }).Code, 0);

    // Leaves behind the store to which SetUp added the root, so from here on the root is unknown.
    test::UseFreshDataHome();
    test::TCertSpec spec;
    spec.Subject = {{"CN", "Kort"}};
    spec.KeyBits = 1024;
    const auto shortKey = test::MakeCertificate(spec, FRoot);
    // Replaces the fixture's signer, so the SignOurs and Verify calls below both use the short
    // key. The text in valid was signed with the earlier one.
    FSigner = std::make_unique<TclCertificate>(test::AddToStoreWithKey(shortKey));
    const std::string shortSigned = SignOurs();
    // The root is not trusted in this fresh home.
    EXPECT_EQ(Verify(shortSigned, false).Code, soaperror::SignerNotTrusted);
    // Handing in the signer takes the place of the chain to a root, so the missing root no longer
    // matters and just the key length is left to judge.
    const TOutcome lenient = Verify(shortSigned, true);
    EXPECT_EQ(lenient.Code, 0) << lenient.Message;
    EXPECT_EQ(lenient.Verification.Warnings.size(), 1u);
    // The same text and signer as before: in strict form the short key, a warning until now,
    // becomes a refusal.
    EXPECT_EQ(Verify(shortSigned, true, [](TclSoapMessage& AMessage) { AMessage.VerifyStrict = true; }).Code,
              soaperror::AlgorithmRefused);
}

}  // namespace
}  // namespace keurvink
