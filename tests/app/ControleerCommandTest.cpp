// keurvink-cli controleer end to end: what we and xmlsec1 sign is in order,
// what was changed or comes from an untrusted signer is not (exit 1), and
// what is no message is unreadable (exit 2); a whole multipart request is
// read with its transport header.
#include <gtest/gtest.h>

#include <fstream>

#include "AppTestSupport.h"
#include "Process.h"
#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink {
namespace {

using test::RunCli;
using test::TCliResult;

// The message that the tests below sign, alter or send as it is. The id IdBody is what the
// signature refers to, and the text "Omzet 2026" is the piece that one case changes. It has no
// Header of its own, so the header that a later test searches for comes from signing.
const std::string Envelope =
    "<?xml version=\"1.0\"?>\n<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<soapenv:Body xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\" "
    "wsu:Id=\"IdBody\"><m:aangifte xmlns:m=\"urn:m\">Omzet 2026</m:aangifte></soapenv:Body></soapenv:Envelope>\n";

// Gives each test a message signed by the tool itself, as a file and in FSigned, together with the
// certificate files that a check can be told to expect. Tests alter copies of FSigned and write
// them under new names. The root is left untrusted, so a check without --certificaat fails until a
// test imports that root.
class ControleerCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::UseFreshDataHome();
        FFolder = test::NewTestFolder("controleer");
        // Made once for the whole run, while the two certificates under it are made anew for each
        // test.
        static const auto root = test::MakeRoot("Controle Root");
        test::TCertSpec spec;
        spec.Subject = {{"O", "Klant"}, {"CN", "Afzender"}};
        const auto signer = test::MakeCertificate(spec, &root);
        // Only the subject changes, so both certificates come from the same root. A check that
        // expects the other one must therefore fail on the certificate itself and not on its
        // issuer.
        spec.Subject = {{"CN", "Iemand anders"}};
        const auto other = test::MakeCertificate(spec, &root);
        // Only this certificate is added to the store with its key, as onderteken below is given
        // no serial number to choose by.
        FSigner = std::make_unique<TclCertificate>(test::AddToStoreWithKey(signer));
        std::ofstream(FFolder / "cert.pem") << signer.Pem();
        std::ofstream(FFolder / "other.pem") << other.Pem();
        std::ofstream(FFolder / "root.pem") << root.Pem();
        std::ofstream(FFolder / "envelop.xml", std::ios::binary) << Envelope;
        const TCliResult signing = RunCli({"onderteken", (FFolder / "envelop.xml").string(), "--tijdstempel", "300",
                                           "--hash", "sha256", "--uitvoer", (FFolder / "signed.xml").string()});
        // A fatal failure here also skips the test body, which would otherwise search an empty
        // FSigned and throw on the position it did not find.
        ASSERT_EQ(signing.ExitCode, 0) << signing.Err;
        FSigned = test::ReadTextFile(FFolder / "signed.xml");
    }

    // Returns the full path, so that a call can stand in an argument list. The temporary stream
    // closes at the end of its statement, so the file is complete before the tool reads it. A name
    // used twice overwrites the earlier file.
    std::string Write(const std::string& AName, const std::string& AText)
    {
        std::ofstream(FFolder / AName, std::ios::binary) << AText;
        return (FFolder / AName).string();
    }

    std::filesystem::path FFolder;
    std::string FSigned;
    // Stays the owner while a test lends the bare pointer to a message, so it must outlive that
    // message.
    std::unique_ptr<TclCertificate> FSigner;
};

TEST_F(ControleerCommandTest, SaysWhoSignedWhatOrWhichCheckFails)
{
    // The new text is as long as the old one and the XML stays well formed, so the digest of the
    // body is what no longer matches.
    std::string changed = FSigned;
    changed.replace(changed.find("Omzet 2026"), 10, "Omzet 2027");
    struct TCase {
        const char* Name;
        std::vector<std::string> Arguments;
        int ExitCode;
        std::string Out;  // a part of standard output
    };
    const std::string pem = (FFolder / "cert.pem").string();
    // The Write calls run while the table is built, so the files exist before the first command
    // starts. An empty Out matches whatever is printed, which leaves the exit code and the
    // standard error check to decide those rows.
    const std::vector<TCase> cases = {
        {"our signature, the signer expected", {Write("a.xml", FSigned), "--certificaat", pem}, 0,
         "Ondertekend zijn: soapenv:Body (Id IdBody) wsu:Timestamp (Id IdTimestamp)"},
        {"our signature, in JSON", {Write("b.xml", FSigned), "--certificaat", pem, "--json"}, 0,
         "\"Valid\": true, \"Signer\": {\"IssuedTo\": \"Afzender\""},
        {"another signer expected", {Write("c.xml", FSigned), "--certificaat", (FFolder / "other.pem").string()}, 1,
         "De ondertekenaar is niet vertrouwd."},
        {"a root that is not trusted here", {Write("d.xml", FSigned)}, 1, "De ondertekenaar is niet vertrouwd."},
        {"a changed body", {Write("e.xml", changed), "--certificaat", pem, "--json"}, 1, "\"Check\": \"DigestMismatch\""},
        {"no signature", {Write("f.xml", Envelope), "--certificaat", pem}, 1, "Het bericht is niet ondertekend."},
        {"no XML at all", {Write("g.xml", "dit is geen bericht"), "--certificaat", pem}, 2, ""},
        {"no such file", {(FFolder / "nergens.xml").string()}, 2, ""},
        {"two messages", {Write("h.xml", FSigned), Write("i.xml", FSigned)}, 2, ""},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> arguments = {"controleer"};
        arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
        const TCliResult result = RunCli(arguments);
        EXPECT_EQ(result.ExitCode, c.ExitCode) << c.Name << "\n" << result.Out << result.Err;
        EXPECT_NE(result.Out.find(c.Out), std::string::npos) << c.Name << "\n" << result.Out;
        if (c.ExitCode == 2) {
            EXPECT_FALSE(result.Err.empty()) << c.Name;
        }
    }
    // Trusting the root makes the carried certificate the signer's proof.
    ASSERT_EQ(RunCli({"certificaten", "importeer", (FFolder / "root.pem").string(), "--vertrouw-root"}).ExitCode, 0);
    // The same text without --certificaat gave exit code 1 in the table. The import must come
    // after the table, or that row would pass its check.
    EXPECT_EQ(RunCli({"controleer", Write("j.xml", FSigned)}).ExitCode, 0);
}

// A signed Timestamp that has long expired, moved out of the Security
// header so that the header holds none: an old message sent again. The
// move does not hide it from the time checks.
TEST_F(ControleerCommandTest, RefusesAStaleSignedTimestampOutsideTheSecurityHeader)
{
    // Signed through the class and not through the tool, so that Created and Expires can be fixed
    // at five minutes in the past.
    TclSoapMessage message;
    message.AddXmlData(Envelope);
    message.SetSignatureStyle(TclSignatureStyle::ssDotNet);
    message.SignReferences().Add("IdBody");
    message.SignReferences().Add("IdTimestamp");
    message.Timestamp().SetID("IdTimestamp");
    message.Timestamp().SetCreated("2026-01-05T09:00:00Z");
    message.Timestamp().SetExpires("2026-01-05T09:05:00Z");
    // Lends the fixture's certificate to the message for signing.
    message.OnGetCertificate = [this](TObject*, TclCertificate*& ACertificate, TclCertificateList*, bool&) {
        ACertificate = FSigner.get();
    };
    message.Sign();
    std::string moved = static_cast<TclXmlItem*>(message.Items(0))->XmlData();
    const std::size_t from = moved.find("<wsu:Timestamp");
    // The closing tag is 16 characters long, so this is the position just behind it. Were the tag
    // missing, npos + 16 would wrap round to 15, and the comparison below would stop the test.
    const std::size_t to = moved.find("</wsu:Timestamp>") + 16;
    ASSERT_LT(from, to);
    const std::string timestamp = moved.substr(from, to - from);
    moved.erase(from, to - from);
    // The position is looked up after the erase, which shifts everything behind it. The timestamp
    // lands as the last child of the Header, beside the Security element and with its Id
    // unchanged.
    moved.insert(moved.find("</soapenv:Header>"), timestamp);

    const TCliResult result =
        RunCli({"controleer", Write("moved.xml", moved), "--certificaat", (FFolder / "cert.pem").string(), "--json"});
    // The signer is named with --certificaat, so an unknown root cannot be the reason for the
    // refusal.
    EXPECT_EQ(result.ExitCode, 1) << result.Out << result.Err;
    EXPECT_NE(result.Out.find("\"Check\": \"TimestampOutOfTime\""), std::string::npos) << result.Out;
    EXPECT_NE(result.Out.find("De tijdstempel is verlopen"), std::string::npos) << result.Out;
}

// A whole request as it went over the wire: a multipart/related body with
// the signed envelope and an attachment, read with its header lines, from
// standard input.
TEST_F(ControleerCommandTest, ReadsAWholeRequestWithItsHeader)
{
    // A delimiter line is two dashes and then the boundary, so here it starts with six dashes. The
    // last one also ends in two dashes.
    const std::string boundary = "----=_Part_0_1234";
    // The line break before a delimiter belongs to the delimiter, so the envelope part ends
    // exactly where FSigned ends.
    const std::string body = "--" + boundary + "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-ID: <root>\r\n\r\n" +
                             FSigned + "\r\n--" + boundary +
                             "\r\nContent-Type: application/octet-stream\r\nContent-ID: <bijlage>\r\n\r\nPDF...\r\n--" +
                             boundary + "--\r\n";
    // The boundary is named only here, and start points to the Content-ID of the envelope part, so
    // the body cannot be read properly without these lines.
    const std::string header = "Content-Type: multipart/related; boundary=\"" + boundary +
                               "\"; type=\"text/xml\"; start=\"<root>\"\r\nSOAPAction: \"urn:a\"\r\n";
    const TCliResult result = RunCli({"controleer", "-", "--kop", Write("kop.txt", header), "--certificaat",
                                      (FFolder / "cert.pem").string()},
                                     Write("request.bin", body));
    EXPECT_EQ(result.ExitCode, 0) << result.Out << result.Err;
    EXPECT_NE(result.Out.find("De handtekening is in orde."), std::string::npos) << result.Out;
}

}  // namespace
}  // namespace keurvink
