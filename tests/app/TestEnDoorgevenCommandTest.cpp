// keurvink-cli test and doorgeven end to end: the test step's outcomes, and
// the three steps with the report uploaded to a real FTP server on
// loopback, plain and with TLS, and its failures.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "AppTestSupport.h"
#include "FtpTestServer.h"
#include "TestFolders.h"
#include "keurvink/program/Statusrapport.h"

namespace keurvink {
namespace {

using test::RunCli;
using test::TCliResult;
using test::TFtpTestServer;

const std::string Probleem = "Er was een probleem bij het testen van het certificaat: ";
const std::string Gevonden =
    "Certificaat gevonden:\n  Uitgegeven door: Uitgever Een\n  Geldig tot: 04-09-2040\n";

// The upload name for the current UTC time, as keurvink-cli (run in UTC) makes it.
std::string NameNow()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return StatusrapportNaam(UnixMsToDateTime(ms.count()));
}

// The files below AFolder whose name begins with "PKIstatus".
std::vector<std::filesystem::path> Uploads(const std::filesystem::path& AFolder)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(AFolder)) {
        if (entry.path().filename().string().rfind("PKIstatus", 0) == 0) {
            found.push_back(entry.path());
        }
    }
    return found;
}

class TestEnDoorgevenCommandTest : public ::testing::Test {
protected:
    void SetUp() override { test::UseFreshDataHome(); }

    // "Praktijk" of "Uitgever Een", valid until 4 September 2040 noon UTC.
    static void AddCertificate(bool AWithKey)
    {
        static const auto root = test::MakeRoot("Uitgever Een");
        test::TCertSpec spec;
        spec.Subject = {{"CN", "Praktijk"}};
        spec.Serial = {0x42};
        spec.NotAfterUnix = test::NoonUtc(2040, 9, 4);
        const auto certificate = test::MakeCertificate(spec, &root);
        AWithKey ? test::AddToStoreWithKey(certificate) : test::AddToStore(certificate);
    }

    // The settings of an account on AServer with the upload folder
    // "/rapporten", followed by AExtra (whose first value of a name wins).
    static void WriteSettings(const TFtpTestServer& AServer, const std::string& AExtra)
    {
        test::WriteSettings(AExtra + "DigipoortActionHost=digipoort.example\n" +
                            "HelpdeskMailAddress=helpdesk@keurvink.example\n" + "FtpHost=127.0.0.1\n" +
                            "FtpPort=" + std::to_string(AServer.Port()) + "\n" + "FtpUserName=" +
                            TFtpTestServer::UserName() + "\n" + "FtpPassword=" + TFtpTestServer::Password() + "\n" +
                            "FtpUploadDir=/rapporten\n" + "FtpCaFile=" + AServer.Certificate().string() + "\n");
    }

    static std::filesystem::path LocalReport()
    {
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
        int Certificate;  // 0 none, 1 without key, 2 with key
        std::string Settings;
        std::vector<std::string> Options;
        int ExitCode;
        std::string Out;  // the whole output, or its start for a problem
        std::string Err;  // the start of standard error
    } cases[] = {
        {"it works", 2, host, {}, 0, "Het certificaat werkt!\n", ""},
        {"chosen by serial number and issuer", 2, host, {"--serienummer", "42", "--uitgever", "Uitgever Een"}, 0,
         "Het certificaat werkt!\n", ""},
        {"chosen by a part of the issuer's name alone", 2, host, {"--uitgever", "een"}, 0, "Het certificaat werkt!\n",
         ""},
        {"no certificate", 0, host, {}, 1, "Geen geldig certificaat aanwezig of gekozen.\n",
         "Geen geldig certificaat in het persoonlijke certificaatarchief."},
        {"no certificate with that serial number", 2, host, {"--serienummer", "99"}, 1,
         "Geen geldig certificaat aanwezig of gekozen.\n",
         "Geen geldig certificaat met serienummer 99 in het persoonlijke certificaatarchief."},
        {"no private key", 1, host, {}, 1, Probleem + "Bij dit certificaat is geen privésleutel aanwezig", ""},
        {"no action host: a setting, not the certificate", 2, "", {}, 2, "",
         "Het certificaat is niet getest: De instelling DigipoortActionHost ontbreekt in "},
        {"the personal store cannot be read", -1, host, {}, 2, "",
         "Het persoonlijke certificaatarchief kan niet worden gelezen."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        test::UseFreshDataHome();
        if (c.Certificate > 0) {
            AddCertificate(c.Certificate == 2);
        } else if (c.Certificate < 0) {
            test::BreakPersonalStore();
        }
        test::WriteSettings(c.Settings);
        std::vector<std::string> arguments{"test"};
        arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
        const TCliResult result = RunCli(arguments);
        EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Err;
        if (c.Out.rfind(Probleem, 0) == 0) {
            EXPECT_EQ(result.Out.substr(0, c.Out.size()), c.Out) << result.Out;
        } else {
            EXPECT_EQ(result.Out, c.Out);
        }
        EXPECT_EQ(result.Err.substr(0, c.Err.size()), c.Err) << result.Err;
        EXPECT_EQ(result.Err.empty(), c.Err.empty()) << result.Err;
    }
}

TEST_F(TestEnDoorgevenCommandTest, TestKeepsTheSignedRequest)
{
    AddCertificate(true);
    test::WriteSettings("DigipoortActionHost=digipoort.example\n");
    const auto file = test::NewTestFolder("uitvoer") / "verzoek.xml";
    const TCliResult result = RunCli({"test", "--uitvoer", file.string()});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const std::string request = test::ReadTextFile(file);
    for (const char* part : {"<aanleverRequest", "wsu:Id=\"IdBody\"", "URI=\"#IdBody\"", "<ds:SignatureValue>",
                             "<wsse:BinarySecurityToken"}) {
        EXPECT_NE(request.find(part), std::string::npos) << part;
    }
}

TEST_F(TestEnDoorgevenCommandTest, DoorgevenUploadsTheReport)
{
    const struct {
        const char* Case;
        bool Tls;
        bool Certificate;
        std::string Out;
        std::string ReportAfterVersion;
        int ExitCode;  // 1: uploaded, but the check found no certificate that works
    } cases[] = {
        {"plain FTP", false, true,
         Gevonden + "Het certificaat werkt!\nHet resultaat is doorgegeven aan Valdora.\nBedankt voor uw medewerking.\n",
         "\r\nCertificaat gevonden:\r\n  Uitgegeven door: Uitgever Een\r\n  Geldig tot: 04-09-2040"
         "\r\nHet certificaat werkt!\r\nPraktijk\r\nUitgever Een\r\n04-09-2040",
         0},
        {"TLS", true, true,
         Gevonden + "Het certificaat werkt!\nHet resultaat is doorgegeven aan Valdora.\nBedankt voor uw medewerking.\n",
         "\r\nCertificaat gevonden:\r\n  Uitgegeven door: Uitgever Een\r\n  Geldig tot: 04-09-2040"
         "\r\nHet certificaat werkt!\r\nPraktijk\r\nUitgever Een\r\n04-09-2040",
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
        EXPECT_EQ(report.substr(firstBreak == std::string::npos ? report.size() : firstBreak), c.ReportAfterVersion);

        const auto uploads = Uploads(server.Root());
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].parent_path(), server.Root() / "rapporten");
        const std::string name = uploads[0].filename().string();
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(PKIstatus-\d{8}-\d{6}\.txt)"))) << name;
        EXPECT_TRUE(before <= name && name <= after) << before << " " << name << " " << after;
        // The helpdesk gets the very bytes written here, CR LF and all.
        EXPECT_EQ(test::ReadTextFile(uploads[0]), report);
    }
}

TEST_F(TestEnDoorgevenCommandTest, DoorgevenFailuresSayWhyAndUploadNothing)
{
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
        std::filesystem::remove(LocalReport());
        const TCliResult result = RunCli({"doorgeven"});
        EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Err;
        EXPECT_EQ(result.Out, Gevonden + "Het certificaat werkt!\n");
        EXPECT_NE(result.Err.find(c.Message), std::string::npos) << result.Err;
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
