// What we sign must verify at the receiver, whatever envelope the user
// brings: the table of envelope shapes that SOAP tools, editors and .NET-,
// Java- and C-style stacks write, each signed over its Body and Timestamp
// (and the identifiers a caller names) with SHA-1 and SHA-256 and checked
// by three independent verifiers (xmlsec1, zeep, Santuario). A
// one-character change in the signed body must make all of them refuse.
#include <gtest/gtest.h>

#include <fstream>

#include "SoapSamples.h"
#include "StandardVerifiers.h"
#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/platform/XmlDom.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink {
namespace {

namespace fs = std::filesystem;

using test::TEnvelopeShape;

const std::string Soap11 = "http://schemas.xmlsoap.org/soap/envelope/";
const std::string Wsu = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";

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
    std::string Sign(const TEnvelopeShape& AShape, bool ASha256)
    {
        const std::string text =
            platform::DecodeXmlText({reinterpret_cast<const std::uint8_t*>(AShape.Bytes.data()), AShape.Bytes.size()});
        TclSoapMessage message;
        message.BuildSoapMessage(text, "urn:action");
        message.SetSignatureStyle(TclSignatureStyle::ssDotNet);
        if (ASha256) {
            message.DigestType = 0x800C;
        }
        message.SignBody = true;
        message.SignTimestamp = true;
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
    std::map<fs::path, std::string> names;
    int n = 0;
    for (const TEnvelopeShape& shape : test::EnvelopeShapes()) {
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
        }
    }
    auto all = [](std::vector<fs::path> A, const std::vector<fs::path>& B) {
        A.insert(A.end(), B.begin(), B.end());
        return A;
    };
    const fs::path certificate = FFolder / "cert.pem";
    const std::pair<const char*, test::TVerdicts> verdicts[] = {
        {"xmlsec1", test::VerifyWithXmlsec1(all(good, changed), certificate)},
        {"zeep", test::VerifyWithZeep(all(good, changed), certificate)},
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
    const std::string signedText = Sign({"", envelope, {}}, false);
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
