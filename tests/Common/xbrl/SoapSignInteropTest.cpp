// What we sign must verify at the receiver, whatever envelope the user
// brings: a table of envelope shapes that SOAP tools, editors and .NET- and
// Java-style stacks write, each signed with SHA-1 and SHA-256 and checked by
// three independent verifiers (xmlsec1, zeep, Santuario). A one-character
// change in the signed body must make all of them refuse.
#include <gtest/gtest.h>

#include <fstream>

#include "StandardVerifiers.h"
#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/platform/XmlDom.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink {
namespace {

namespace fs = std::filesystem;

const std::string Soap11 = "http://schemas.xmlsoap.org/soap/envelope/";
const std::string Soap12 = "http://www.w3.org/2003/05/soap-envelope";
const std::string Wsu = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
const std::string Wsse = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";

struct TShape {
    const char* Name;
    std::string Bytes;             // the file as the user has it
    std::vector<std::string> References;
    bool ZeepReadsIt = true;        // zeep knows only wsu Ids
};

// UTF-16 little-endian with a byte-order mark, from UTF-8 text of ASCII and
// Latin-1 letters.
std::string Utf16Le(const std::string& AUtf8)
{
    std::string out = "\xFF\xFE";
    for (std::size_t i = 0; i < AUtf8.size(); ++i) {
        auto c = static_cast<unsigned char>(AUtf8[i]);
        unsigned code = c;
        if (c >= 0xC0) {
            code = ((c & 0x1F) << 6) | (static_cast<unsigned char>(AUtf8[++i]) & 0x3F);
        }
        out += static_cast<char>(code & 0xFF);
        out += static_cast<char>(code >> 8);
    }
    return out;
}

std::vector<TShape> Shapes()
{
    const std::string body11 = "<soapenv:Body wsu:Id=\"IdBody\" xmlns:wsu=\"" + Wsu + "\">";
    return {
        {"namespaces declared on the envelope, used in the body",
         "<soapenv:Envelope xmlns:soapenv=\"" + Soap11 + "\" xmlns:web=\"http://www.webserviceX.NET/\" xmlns:wsu=\"" +
             Wsu + "\"><soapenv:Header/><soapenv:Body wsu:Id=\"IdBody\"><web:GetQuote><web:symbol>PAYLOAD"
                   "</web:symbol></web:GetQuote></soapenv:Body></soapenv:Envelope>",
         {"IdBody"}},
        {"an unused declaration on the body, prefixes differing only in case",
         "<soapenv:Envelope xmlns:soapenv=\"" + Soap11 + "\"><soapenv:Body xmlns:unused=\"urn:unused\" wsu:Id=\"IdBody\" "
             "xmlns:wsu=\"" + Wsu + "\"><a:x xmlns:a=\"urn:lower\" xmlns:A=\"urn:upper\"><A:y a:k=\"1\" A:k=\"2\">"
             "PAYLOAD</A:y></a:x></soapenv:Body></soapenv:Envelope>",
         {"IdBody"}},
        {".NET style: SOAP 1.2, prefix u for wsu, a Security header with a Timestamp",
         "<s:Envelope xmlns:s=\"" + Soap12 + "\" xmlns:u=\"" + Wsu + "\"><s:Header><o:Security s:mustUnderstand=\"1\" "
             "xmlns:o=\"" + Wsse + "\"><u:Timestamp u:Id=\"_0\"><u:Created>2026-12-15T10:00:00.000Z</u:Created>"
             "<u:Expires>2026-12-15T10:05:00.000Z</u:Expires></u:Timestamp></o:Security></s:Header>"
             "<s:Body u:Id=\"_1\"><GetData xmlns=\"http://tempuri.org/\"><value>PAYLOAD</value></GetData></s:Body>"
             "</s:Envelope>",
         {"_1", "_0"}},
        {"Java style: types in attributes and QNames in content, encoding style",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soapenv:Envelope xmlns:soapenv=\"" + Soap11 +
             "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
             " <soapenv:Body wsu:Id=\"id-1\" xmlns:wsu=\"" + Wsu + "\">\n  <ns1:echo soapenv:encodingStyle=\""
             "http://schemas.xmlsoap.org/soap/encoding/\" xmlns:ns1=\"urn:echo\">\n   <arg0 xsi:type=\"xsd:string\">"
             "PAYLOAD</arg0>\n  </ns1:echo>\n </soapenv:Body>\n</soapenv:Envelope>\n",
         {"id-1"}},
        {"an envelope in a default namespace, without a header",
         "<Envelope xmlns=\"" + Soap11 + "\"><Body xmlns:wsu=\"" + Wsu + "\" wsu:Id=\"IdBody\"><m:Add xmlns:m=\"urn:calc\">"
             "<a>PAYLOAD</a><b/></m:Add></Body></Envelope>",
         {"IdBody"}},
        {"pretty-printed, comments and instructions in and around, whitespace as data",
         "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<?editor keep?>\n<soapenv:Envelope xmlns:soapenv=\"" + Soap11 +
             "\">\n  <!-- header follows -->\n  <soapenv:Header>\n  </soapenv:Header>\n  " + body11 +
             "\n    <!-- payload -->\n    <req>\n      <v> </v>\n      <w>\n</w>\n      <text>PAYLOAD</text>\n"
             "      <?app data?>\n    </req>\n  </soapenv:Body>\n</soapenv:Envelope>\n<!-- after the root -->\n",
         {"IdBody"}},
        {"ISO-8859-1 bytes with a declaration that says so",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><soapenv:Envelope xmlns:soapenv=\"" + Soap11 + "\">" + body11 +
             "<naam>Caf\xE9 PAYLOAD</naam></soapenv:Body></soapenv:Envelope>",
         {"IdBody"}},
        {"windows-1252 bytes",
         "<?xml version='1.0' encoding='windows-1252'?><soapenv:Envelope xmlns:soapenv=\"" + Soap11 + "\">" + body11 +
             "<bedrag>\x80 12 PAYLOAD</bedrag></soapenv:Body></soapenv:Envelope>",
         {"IdBody"}},
        {"UTF-16 with a byte-order mark",
         Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><soapenv:Envelope xmlns:soapenv=\"" + Soap11 + "\">" +
                 body11 + "<naam>Caf\xC3\xA9 PAYLOAD</naam></soapenv:Body></soapenv:Envelope>"),
         {"IdBody"}},
        {"an empty Security header of the sender's",
         "<soapenv:Envelope xmlns:soapenv=\"" + Soap11 + "\"><soapenv:Header><wsse:Security xmlns:wsse=\"" + Wsse +
             "\"/></soapenv:Header>" + body11 + "<x>PAYLOAD</x></soapenv:Body></soapenv:Envelope>",
         {"IdBody"}},
        {"a Security header with a UsernameToken, bound to another prefix",
         "<soapenv:Envelope xmlns:soapenv=\"" + Soap11 + "\"><soapenv:Header>\n <sec:Security xmlns:sec=\"" + Wsse +
             "\">\n  <sec:UsernameToken><sec:Username>klant</sec:Username></sec:UsernameToken>\n </sec:Security>\n"
             "</soapenv:Header>" + body11 + "<x>PAYLOAD</x></soapenv:Body></soapenv:Envelope>",
         {"IdBody"}},
        {"CDATA, references, quotes, empty elements and characters beyond the BMP",
         "<soapenv:Envelope xmlns:soapenv='" + Soap11 + "'>" + body11 + "<d a='1' b=\"&quot;'&#9;&#10;\"><![CDATA[x<y]]>"
             "&#x20AC;&gt;&amp;<e></e><f/>\xF0\x9F\x98\x80 PAYLOAD&#13;</d></soapenv:Body></soapenv:Envelope>",
         {"IdBody"}},
        {"default namespaces rebound inside the payload",
         "<soapenv:Envelope xmlns:soapenv=\"" + Soap11 + "\">" + body11 +
             "<e xmlns=\"urn:1\"><f xmlns=\"urn:2\"><g xmlns=\"urn:1\"><h>PAYLOAD</h></g><i xmlns=\"\"/></f></e>"
             "</soapenv:Body></soapenv:Envelope>",
         {"IdBody"}},
        {"xml:lang on the envelope and a payload prefix rebound",
         "<soapenv:Envelope xml:lang=\"nl\" xmlns:soapenv=\"" + Soap11 + "\" xmlns:p=\"urn:outer\">" + body11 +
             "<p:a><p:b xmlns:p=\"urn:inner\" xml:space=\"preserve\"> PAYLOAD </p:b></p:a></soapenv:Body>"
             "</soapenv:Envelope>",
         {"IdBody"}},
        {"the body identified by a plain Id attribute",
         "<soapenv:Envelope xmlns:soapenv=\"" + Soap11 + "\"><soapenv:Body Id=\"IdBody\"><x>PAYLOAD</x>"
             "</soapenv:Body></soapenv:Envelope>",
         {"IdBody"},
         false},
    };
}

class SoapSignInteropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::UseFreshDataHome();
        FFolder = test::NewTestFolder("sign-interop");
        static const auto root = test::MakeRoot("Interop Root");
        test::TCertSpec spec;
        spec.Subject = {{"C", "NL"}, {"O", "Klant"}, {"CN", "Ondertekenaar"}};
        const auto signer = test::MakeCertificate(spec, &root);
        FCertificate = std::make_unique<TclCertificate>(test::AddToStoreWithKey(signer));
        std::ofstream(FFolder / "cert.pem") << signer.Pem();
    }

    // Signs the envelope as keurvink-cli does: bytes decoded, the standard
    // octet order, the hash's identifiers.
    std::string Sign(const TShape& AShape, bool ASha256)
    {
        const std::string text =
            platform::DecodeXmlText({reinterpret_cast<const std::uint8_t*>(AShape.Bytes.data()), AShape.Bytes.size()});
        TclSoapMessage message;
        message.BuildSoapMessage(text, "urn:action");
        message.SetSignatureStyle(TclSignatureStyle::ssDotNet);
        if (ASha256) {
            message.DigestType = 0x800C;
        }
        for (const auto& reference : AShape.References) {
            message.SignReferences().Add(reference);
        }
        message.OnGetCertificate = [this](TObject*, TclCertificate*& ACertificate, TclCertificateList*, bool&) {
            ACertificate = FCertificate.get();
        };
        message.Sign();
        return static_cast<TclXmlItem*>(message.Items(0))->XmlData();
    }

    fs::path Write(const std::string& AName, const std::string& AText)
    {
        const fs::path file = FFolder / AName;
        std::ofstream(file, std::ios::binary) << AText;
        return file;
    }

    fs::path FFolder;
    std::unique_ptr<TclCertificate> FCertificate;
};

TEST_F(SoapSignInteropTest, EveryVerifierAcceptsEveryEnvelopeShapeAndRefusesAChangedBody)
{
    std::vector<fs::path> good;
    std::vector<fs::path> changed;
    std::vector<fs::path> zeepGood;
    std::vector<fs::path> zeepChanged;
    std::map<fs::path, std::string> names;
    int n = 0;
    for (const TShape& shape : Shapes()) {
        for (const bool sha256 : {false, true}) {
            const std::string name = std::string(shape.Name) + (sha256 ? ", SHA-256" : ", SHA-1");
            std::string signedText;
            try {
                signedText = Sign(shape, sha256);
            } catch (const std::exception& error) {
                ADD_FAILURE() << name << ": " << error.what();
                continue;
            }
            const std::size_t payload = signedText.find("PAYLOAD");
            ASSERT_NE(payload, std::string::npos) << name;
            std::string tampered = signedText;
            tampered[payload] = 'Q';
            ++n;
            const fs::path signedFile = Write("signed-" + std::to_string(n) + ".xml", signedText);
            const fs::path changedFile = Write("changed-" + std::to_string(n) + ".xml", tampered);
            names[signedFile] = names[changedFile] = name;
            good.push_back(signedFile);
            changed.push_back(changedFile);
            if (shape.ZeepReadsIt) {
                zeepGood.push_back(signedFile);
                zeepChanged.push_back(changedFile);
            }
        }
    }
    auto all = [](std::vector<fs::path> A, const std::vector<fs::path>& B) {
        A.insert(A.end(), B.begin(), B.end());
        return A;
    };
    const fs::path certificate = FFolder / "cert.pem";
    const std::pair<const char*, test::TVerdicts> verdicts[] = {
        {"xmlsec1", test::VerifyWithXmlsec1(all(good, changed), certificate)},
        {"zeep", test::VerifyWithZeep(all(zeepGood, zeepChanged), certificate)},
        {"Santuario", test::VerifyWithSantuario(all(good, changed), certificate)},
    };
    for (const auto& [verifier, verdict] : verdicts) {
        for (const auto& [file, result] : verdict) {
            const bool shouldPass = std::find(good.begin(), good.end(), file) != good.end();
            EXPECT_EQ(result.Valid, shouldPass)
                << verifier << (shouldPass ? " refuses " : " accepts the changed ") << names[file] << " ("
                << file.filename() << "): " << result.Detail;
        }
    }
}

// What the sender wrote stays as it was, apart from the header elements the
// signature adds: whitespace, comments, quoting, references, empty-element
// tags, the body's bytes.
TEST_F(SoapSignInteropTest, KeepsTheEnvelopeAsWritten)
{
    const std::string before = " <soapenv:Body wsu:Id='IdBody' xmlns:wsu=\"" + Wsu +
                               "\">\r\n  <v> </v><w a = 'x' ></w><e/>&#x41;&gt;<![CDATA[c]]><!--c-->\r\n"
                               " </soapenv:Body>\r\n</soapenv:Envelope>\r\n<!-- after -->\r\n";
    const std::string envelope = "<?xml version=\"1.0\"?>\r\n<soapenv:Envelope xmlns:soapenv=\"" + Soap11 +
                                 "\">\r\n <soapenv:Header>\r\n </soapenv:Header>\r\n" + before;
    const std::string signedText = Sign({"", envelope, {"IdBody"}}, false);
    const std::string start = envelope.substr(0, envelope.find("<soapenv:Header") + 15);
    EXPECT_EQ(signedText.substr(0, start.size()), start);
    const std::string end = envelope.substr(envelope.find("</soapenv:Header>"));
    ASSERT_GE(signedText.size(), end.size());
    EXPECT_EQ(signedText.substr(signedText.size() - end.size()), end);
    // The header's own whitespace stays in front of the new Security element.
    EXPECT_NE(signedText.find(">\r\n <wsse:Security"), std::string::npos) << signedText;
}

}  // namespace
}  // namespace keurvink
