// keurvink-cli test and doorgeven end to end: the test step's outcomes, and
// the three steps with the report uploaded to a real FTP server on
// loopback, plain and with TLS, and its failures.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>

#include "AppTestSupport.h"
#include "FtpTestServer.h"
#include "StandardVerifiers.h"
#include "TestFolders.h"
#include "keurvink/Strings.h"
#include "keurvink/program/Statusrapport.h"

namespace keurvink {
namespace {

using test::RunCli;
using test::TCliResult;
using test::TFtpTestServer;

// These two texts are shared by several tests. The first is the fixed start of a failed test's
// message, and its presence in an expected text also makes the first test compare just a prefix.
// The second is fixed in full, because the fixture's certificates have a fixed issuer and end
// date.
const std::string Probleem = "Er was een probleem bij het testen van het certificaat: ";
const std::string Gevonden =
    "Certificaat gevonden:\n  Uitgegeven door: Uitgever Een\n  Geldig tot: 04-09-2040\n";

// The upload name for the current UTC time, as keurvink-cli (run in UTC) makes it.
std::string NameNow()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // A run of the program can straddle a second, so one call cannot predict the upload's name
    // exactly. The upload test calls this before and after the run and checks that the name lies
    // between the two.
    return StatusrapportNaam(UnixMsToDateTime(ms.count()));
}

// The files below AFolder whose name begins with "PKIstatus".
std::vector<std::filesystem::path> Uploads(const std::filesystem::path& AFolder)
{
    std::vector<std::filesystem::path> found;
    // The search goes through subfolders, so a report put in the wrong folder is found as well and
    // spoils the count or the parent check. AFolder must exist, since the iterator throws
    // otherwise, and the order of the result is unspecified.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(AFolder)) {
        if (entry.path().filename().string().rfind("PKIstatus", 0) == 0) {
            found.push_back(entry.path());
        }
    }
    return found;
}

class TestEnDoorgevenCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::UseFreshDataHome();
        // The trust set here is what lets the test step say that the certificate works. The tests
        // that call UseFreshDataHome again for each case do not repeat it, so they count on it
        // outlasting a new data home.
        test::VertrouwAlsPkiOverheid(Root());
    }

    static const test::TTestCertificate& Root()
    {
        // Made on first use and kept for the whole process, so the root that is trusted and the
        // issuer of the certificates are one and the same certificate in every test of this
        // fixture.
        static const auto root = test::MakeRoot("Uitgever Een");
        return root;
    }

    // "Praktijk", a services certificate of "Uitgever Een", valid until 4
    // September 2040 noon UTC.
    static test::TTestCertificate AddCertificate(bool AWithKey)
    {
        // Serial number byte 0x42 is what "--serienummer 42" selects, so the option is read as
        // hexadecimal. Noon keeps the end date at 04-09-2040 even if it were shown in a time zone
        // some hours away from UTC.
        const auto certificate =
            test::MakeDienstcertificaat("Praktijk", Root(), {0x42}, std::nullopt, test::NoonUtc(2040, 9, 4));
        AWithKey ? test::AddToStoreWithKey(certificate) : test::AddToStore(certificate);
        return certificate;
    }

    // The settings of an account on AServer with the upload folder
    // "/rapporten", followed by AExtra (whose first value of a name wins).
    static void WriteSettings(const TFtpTestServer& AServer, const std::string& AExtra)
    {
        // AExtra has to come first to override anything: "FtpPort=1\n" in front beats the server's
        // real port further down. No FtpTls line is written here, so a caller that wants a plain
        // connection passes "FtpTls=off\n" itself.
        test::WriteSettings(AExtra + "DigipoortActionHost=digipoort.example\n" +
                            "HelpdeskMailAddress=helpdesk@keurvink.example\n" + "FtpHost=127.0.0.1\n" +
                            "FtpPort=" + std::to_string(AServer.Port()) + "\n" + "FtpUserName=" +
                            TFtpTestServer::UserName() + "\n" + "FtpPassword=" + TFtpTestServer::Password() + "\n" +
                            "FtpUploadDir=/rapporten\n" + "FtpCaFile=" + AServer.Certificate().string() + "\n");
    }

    static std::filesystem::path LocalReport()
    {
        // The path is built from the environment at each call, and the variable must be set by
        // then, because a path cannot be made from the null that getenv returns for a missing one.
        return std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "PKIstatusrapport.txt";
    }
};

TEST_F(TestEnDoorgevenCommandTest, TestSaysWhetherTheCertificateWorks)
{
    // Standard output has the window's memo line; standard error says why a
    // command could not do its work.
    const std::string host = "DigipoortActionHost=digipoort.example\n";
    const struct {
        const char* Case;
        // Two more values occur: 3 is a certificate with its key whose root is not trusted, and -1
        // is a store that is made unreadable.
        int Certificate;  // 0 none, 1 without key, 2 with key
        std::string Settings;
        std::vector<std::string> Options;
        int ExitCode;
        std::string Out;  // the whole output, or its start for a problem
        std::string Err;  // the start of standard error
    } cases[] = {
        {"it works", 2, host, {}, 0, "Het certificaat werkt! (ondertekend met RSA-SHA1)\n", ""},
        {"chosen by serial number and issuer", 2, host, {"--serienummer", "42", "--uitgever", "Uitgever Een"}, 0,
         "Het certificaat werkt! (ondertekend met RSA-SHA1)\n", ""},
        {"chosen by a part of the issuer's name alone", 2, host, {"--uitgever", "een"}, 0, "Het certificaat werkt! (ondertekend met RSA-SHA1)\n",
         ""},
        {"no certificate", 0, host, {}, 1, "Geen geldig certificaat aanwezig of gekozen.\n",
         "Geen geldig certificaat in het persoonlijke certificaatarchief."},
        {"no certificate with that serial number", 2, host, {"--serienummer", "99"}, 1,
         "Geen geldig certificaat aanwezig of gekozen.\n",
         "Geen geldig certificaat met serienummer 99 in het persoonlijke certificaatarchief."},
        {"no private key", 1, host, {}, 1, Probleem + "Bij dit certificaat is geen privésleutel aanwezig", ""},
        {"SHA-256 asked for", 2, host, {"--hash", "sha256"}, 0, "Het certificaat werkt! (ondertekend met RSA-SHA256)\n",
         ""},
        {"SHA-256 by the setting", 2, host + "DigipoortHash=sha256\n", {}, 0,
         "Het certificaat werkt! (ondertekend met RSA-SHA256)\n", ""},
        {"a hash Digipoort does not know", 2, host, {"--hash", "md5"}, 2, "", "--hash is sha1 of sha256."},
        {"a certificate Digipoort refuses: each error says what to do", 3, host, {}, 1,
         "Het certificaat ondertekent, maar Digipoort zal het weigeren: 1 punt is fout.\n"
         "Keten: fout. De keten is niet in orde (de uitgever van Praktijk (Uitgever Een) ontbreekt): ",
         ""},
        {"no action host: a setting, not the certificate", 2, "", {}, 2, "",
         "Het certificaat is niet getest: De instelling DigipoortActionHost ontbreekt in "},
        {"the personal store cannot be read", -1, host, {}, 2, "",
         "Het persoonlijke certificaatarchief kan niet worden gelezen."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // Each case needs an empty store. A certificate left by the case before would be found in
        // "no certificate", and a leftover with a key would hide the one without in "no private
        // key".
        test::UseFreshDataHome();
        if (c.Certificate == 3) {
            // Not under a PKIoverheid root: chain and root are errors.
            test::VergeetPkiOverheidWortels();
            AddCertificate(true);
        } else if (c.Certificate > 0) {
            AddCertificate(c.Certificate == 2);
        } else if (c.Certificate < 0) {
            test::BreakPersonalStore();
        }
        // Written for each case, also when the text is empty: the case without an action host
        // depends on the line of the previous case being gone.
        test::WriteSettings(c.Settings);
        std::vector<std::string> arguments{"test"};
        arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
        const TCliResult result = RunCli(arguments);
        EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Err;
        // Two kinds of outcome go on with text that the table does not spell out, so for them just
        // the start is compared. An empty expected output does not begin with Probleem and takes
        // the exact branch, which then demands that nothing was printed.
        if (c.Out.rfind(Probleem, 0) == 0 || c.Certificate == 3) {
            EXPECT_EQ(result.Out.substr(0, c.Out.size()), c.Out) << result.Out;
        } else {
            EXPECT_EQ(result.Out, c.Out);
        }
        EXPECT_EQ(result.Err.substr(0, c.Err.size()), c.Err) << result.Err;
        // The prefix check above passes for any text when c.Err is empty, since zero characters
        // equal zero characters. This line closes that gap: an unexpected message on standard
        // error fails the case.
        EXPECT_EQ(result.Err.empty(), c.Err.empty()) << result.Err;
    }
}

TEST_F(TestEnDoorgevenCommandTest, TheTestMessageIsWhatDigipoortExpectsAndStandardVerifiersAcceptIt)
{
    const auto certificate = AddCertificate(true);
    // The expected Action URI below contains this host name, so the two have to change together.
    test::WriteSettings("DigipoortActionHost=logius.nl\n");
    const auto folder = test::NewTestFolder("uitvoer");
    const auto pem = folder / "cert.pem";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before xmlsec1 and zeep read it.
    std::ofstream(pem) << certificate.Pem();
    const std::string action = "http://logius.nl/digipoort/wus/2.0/aanleverservice/1.2/AanleverService/aanleverenRequest";
    const struct {
        const char* Hash;
        std::string SignatureMethod;
        std::string DigestMethod;
    } hashes[] = {
        {"sha1", "http://www.w3.org/2000/09/xmldsig#rsa-sha1", "http://www.w3.org/2000/09/xmldsig#sha1"},
        {"sha256", "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", "http://www.w3.org/2001/04/xmlenc#sha256"},
    };
    std::vector<std::filesystem::path> signedMessages;
    for (const auto& h : hashes) {
        SCOPED_TRACE(h.Hash);
        const auto file = folder / (std::string(h.Hash) + ".xml");
        const TCliResult result = RunCli({"test", "--hash", h.Hash, "--uitvoer", file.string()});
        // A fatal check, because without exit code 0 there may be no message file, and the steps
        // after it would then report misleading failures.
        ASSERT_EQ(result.ExitCode, 0) << result.Out << result.Err;
        signedMessages.push_back(file);

        // Read back by lxml: the receiver's shape, and every Reference.
        const TCliResult facts = test::RunProgram({"/usr/bin/python3", KEURVINK_MESSAGE_FACTS, file.string()});
        ASSERT_EQ(facts.ExitCode, 0) << facts.Err;
        const std::vector<std::string> lines = SplitLines(facts.Out);
        // Ten lines of facts and five of references make fifteen. The check is fatal since the
        // lines are indexed below without further tests.
        ASSERT_EQ(lines.size(), 15u) << facts.Out;
        EXPECT_EQ(lines[0], "mustUnderstand 1");
        EXPECT_EQ(lines[1], "To https://wus.preproductie.digipoort.logius.nl/wus/2.0/aanleverservice/1.2 #IdTo");
        EXPECT_EQ(lines[2], "Action " + action + " #IdAction");
        // The pattern admits a random (version 4) UUID: the third group starts with 4, and the
        // fourth with 8, 9, a or b for the variant.
        EXPECT_TRUE(std::regex_match(lines[3], std::regex("MessageID urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-"
                                                          "[89ab][0-9a-f]{3}-[0-9a-f]{12} #IdMessageID")))
            << lines[3];
        EXPECT_EQ(lines[4], "Timestamp #IdTimestamp 300");
        EXPECT_EQ(lines[5], "Body #IdBody {http://logius.nl/digipoort/koppelvlakservices/1.2/}aanleverRequest");
        EXPECT_EQ(lines[6], "Token X509v3 Base64Binary");
        EXPECT_EQ(lines[7], "KeyInfo direct");
        EXPECT_EQ(lines[8], "SignatureMethod " + h.SignatureMethod);
        EXPECT_EQ(lines[9], "CanonicalizationMethod http://www.w3.org/2001/10/xml-exc-c14n#");
        for (std::size_t i = 0; i < 5; ++i) {
            static const char* const ids[] = {"#IdBody", "#IdTimestamp", "#IdTo", "#IdAction", "#IdMessageID"};
            EXPECT_EQ(lines[10 + i], std::string("Reference ") + ids[i] + " " + h.DigestMethod);
        }
        // And xmlsec1 checked each of those references, not only the signature.
        const TCliResult debug = test::RunProgram(
            {"xmlsec1", "--verify", "--print-debug", "--pubkey-cert-pem", pem.string(), "--id-attr:Id",
             "http://schemas.xmlsoap.org/soap/envelope/:Body", "--id-attr:Id", "Timestamp", "--id-attr:Id", "To",
             "--id-attr:Id", "Action", "--id-attr:Id", "MessageID", file.string()});
        std::vector<std::string> verified;
        for (const std::string& line : SplitLines(debug.Out + debug.Err)) {
            // The prefix is eight characters long, so "== URI: "#IdBody"" leaves "#IdBody" with
            // its quotes, which is why the expected values hold quotes too.
            if (line.rfind("== URI: ", 0) == 0) {
                verified.push_back(line.substr(8));
            }
        }
        // Comparing whole vectors demands the same order and number, so a reference that is
        // skipped, repeated or added fails.
        EXPECT_EQ(verified, (std::vector<std::string>{"\"#IdBody\"", "\"#IdTimestamp\"", "\"#IdTo\"", "\"#IdAction\"",
                                                      "\"#IdMessageID\""}));
    }

    // One character of the Body changed: every verifier refuses it.
    const auto tampered = folder / "tampered.xml";
    std::string text = test::ReadTextFile(signedMessages.front());
    // Searching for the value together with its closing tag gives the position of the capital K in
    // the Body's text. Changing it to a small k keeps the length and the XML well-formed, so what
    // breaks is the digest of the Body and not the parsing.
    const std::size_t at = text.find("Keurvink-verbindingstest</berichtsoort>");
    ASSERT_NE(at, std::string::npos);
    text[at] = 'k';
    std::ofstream(tampered, std::ios::binary) << text;

    std::vector<std::filesystem::path> all = signedMessages;
    all.push_back(tampered);
    // Both verifiers run over all three files before the loop starts; the loop then compares their
    // verdicts.
    for (const auto& [verifier, verdicts] :
         {std::pair{"xmlsec1", test::VerifyWithXmlsec1(all, pem)}, std::pair{"zeep", test::VerifyWithZeep(all, pem)}}) {
        SCOPED_TRACE(verifier);
        for (const auto& message : signedMessages) {
            EXPECT_TRUE(verdicts.at(message).Valid) << message << ": " << verdicts.at(message).Detail;
        }
        // This guards the test itself: a verifier that accepted everything would pass the checks
        // above and is caught here.
        EXPECT_FALSE(verdicts.at(tampered).Valid);
    }
}

TEST_F(TestEnDoorgevenCommandTest, DoorgevenUploadsTheReport)
{
    const struct {
        const char* Case;
        bool Tls;
        bool Certificate;
        std::string Out;
        // The report's text from its first CR LF on, as the version line holds a changing time.
        // The result, name, issuer and end date follow the found or not found text, one per line.
        // Without a certificate the first three are empty lines, hence four line ends in a row
        // before 30-12-1899.
        std::string ReportAfterVersion;
        int ExitCode;  // 1: uploaded, but the check found no certificate that works
    } cases[] = {
        {"plain FTP", false, true,
         Gevonden + "Het certificaat werkt! (ondertekend met RSA-SHA1)\nHet resultaat is doorgegeven aan Valdora.\nBedankt voor uw medewerking.\n",
         "\r\nCertificaat gevonden:\r\n  Uitgegeven door: Uitgever Een\r\n  Geldig tot: 04-09-2040"
         "\r\nHet certificaat werkt! (ondertekend met RSA-SHA1)\r\nPraktijk\r\nUitgever Een\r\n04-09-2040",
         0},
        {"TLS", true, true,
         Gevonden + "Het certificaat werkt! (ondertekend met RSA-SHA1)\nHet resultaat is doorgegeven aan Valdora.\nBedankt voor uw medewerking.\n",
         "\r\nCertificaat gevonden:\r\n  Uitgegeven door: Uitgever Een\r\n  Geldig tot: 04-09-2040"
         "\r\nHet certificaat werkt! (ondertekend met RSA-SHA1)\r\nPraktijk\r\nUitgever Een\r\n04-09-2040",
         0},
        {"no certificate: no test", false, false,
         "GEEN certificaat gevonden of geselecteerd!\nMail de helpdesk hierover: helpdesk@keurvink.example\n"
         "Het resultaat is doorgegeven aan Valdora.\nBedankt voor uw medewerking.\n",
         "\r\nGEEN certificaat gevonden of geselecteerd!\r\nMail de helpdesk hierover: helpdesk@keurvink.example"
         "\r\n\r\n\r\n\r\n30-12-1899",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        test::UseFreshDataHome();
        if (c.Certificate) {
            AddCertificate(true);
        }
        const TFtpTestServer server({.Tls = c.Tls, .MasqueradeAddress = ""});
        // The program is not expected to make the folder: a missing upload folder is one of the
        // failures in the next test.
        std::filesystem::create_directories(server.Root() / "rapporten");
        WriteSettings(server, c.Tls ? "" : "FtpTls=off\n");

        const std::string before = NameNow();
        const TCliResult result = RunCli({"doorgeven"});
        const std::string after = NameNow();
        EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Err;
        EXPECT_EQ(result.Out, c.Out);

        const std::string report = test::ReadTextFile(LocalReport());
        const std::size_t firstBreak = report.find("\r\n");
        EXPECT_EQ(report.rfind(" Versie 1.3.6 op ", 0), 0u) << report;
        // When there is no line break, the length of the report is used as the start, which gives
        // an empty text. Passing npos to substr would throw instead of letting the next check fail
        // with a clear difference.
        const std::string afterVersion = report.substr(firstBreak == std::string::npos ? report.size() : firstBreak);
        // Fatal, because the substr that follows throws when the text is shorter than the expected
        // part.
        ASSERT_EQ(afterVersion.substr(0, c.ReportAfterVersion.size()), c.ReportAfterVersion);
        // A test that ran adds its ten checks after the lines read by position.
        const auto checks = SplitLines(afterVersion.substr(c.ReportAfterVersion.size()));
        if (c.Certificate) {
            // What is left starts with the CR LF that ends the date line, so splitting gives one
            // empty item and then the ten checks. That is why the loop starts at 1 and the last
            // check is at index 10.
            ASSERT_EQ(checks.size(), 11u) << afterVersion;
            for (std::size_t i = 1; i < checks.size(); ++i) {
                EXPECT_EQ(checks[i].rfind("Keuring ", 0), 0u) << checks[i];
            }
            EXPECT_EQ(checks[1].rfind("Keuring PrivateKey: ok - ", 0), 0u) << checks[1];
            // An unknown revocation status does not count as a failure: the same run says that the
            // certificate works and ends with exit code 0.
            EXPECT_EQ(checks[10].rfind("Keuring Revocation: unknown - ", 0), 0u) << checks[10];
        } else {
            EXPECT_TRUE(checks.empty()) << afterVersion;
        }

        const auto uploads = Uploads(server.Root());
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].parent_path(), server.Root() / "rapporten");
        const std::string name = uploads[0].filename().string();
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(PKIstatus-\d{8}-\d{6}\.txt)"))) << name;
        // The digits have a fixed width, so the names can be compared as text. Equality is allowed
        // at both ends, because the whole run may fall within one second.
        EXPECT_TRUE(before <= name && name <= after) << before << " " << name << " " << after;
        // The helpdesk gets the very bytes written here, CR LF and all.
        EXPECT_EQ(test::ReadTextFile(uploads[0]), report);
    }
}

TEST_F(TestEnDoorgevenCommandTest, DoorgevenFailuresSayWhyAndUploadNothing)
{
    // Made with the default options, this server offers no TLS. That is what the case with empty
    // settings runs into, while the other connecting cases switch TLS off to get past that point.
    const TFtpTestServer server;
    std::filesystem::create_directories(server.Root() / "rapporten");
    AddCertificate(true);
    const std::string unused = std::to_string(test::UnusedLocalPort());
    const struct {
        const char* Case;
        std::string Settings;  // in front of the account's settings, so these win
        std::string Message;
        int ExitCode;  // 3 unreachable, 1 refused by the server, 2 a setting
    } cases[] = {
        {"no server", "FtpTls=off\nFtpPort=" + unused + "\n", "Kon geen verbinding maken met de FTP-server", 3},
        {"wrong password", "FtpTls=off\nFtpPassword=fout-wachtwoord\n", "weigert de aanmelding van gebruiker keurvink",
         1},
        {"missing upload folder", "FtpTls=off\nFtpUploadDir=/bestaat/niet\n", "/bestaat/niet", 1},
        {"TLS required of a server without it", "", "FtpTls", 2},
        {"no FtpHost", "FtpHost=\n", "De instelling FtpHost ontbreekt in ", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        WriteSettings(server, c.Settings);
        // The report of the previous case would otherwise satisfy the exists check below, even if
        // this run wrote none.
        std::filesystem::remove(LocalReport());
        const TCliResult result = RunCli({"doorgeven"});
        EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Err;
        // The find and test steps succeed in each case and print as usual. The thanks are absent,
        // and the exit code comes from the failed upload alone.
        EXPECT_EQ(result.Out, Gevonden + "Het certificaat werkt! (ondertekend met RSA-SHA1)\n");
        EXPECT_NE(result.Err.find(c.Message), std::string::npos) << result.Err;
        // Both the account's real password and the wrong one from the table are looked for, since
        // an error text could quote either the setting or the server's reply.
        for (const std::string& password : {std::string(TFtpTestServer::Password()), std::string("fout-wachtwoord")}) {
            EXPECT_EQ(result.Out.find(password), std::string::npos);
            EXPECT_EQ(result.Err.find(password), std::string::npos);
        }
        EXPECT_TRUE(std::filesystem::exists(LocalReport())) << "the report is written before the upload";
        EXPECT_TRUE(Uploads(server.Root()).empty());
    }
}

}  // namespace
}  // namespace keurvink
