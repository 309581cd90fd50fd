// keurvink-cli with --verzamelcertificaat, run as a process against a real
// FTP server with TLS on loopback: fetched, imported and signed with, then
// used again without a connection, and every failure with its message, its
// exit code and no file left behind.
#include <gtest/gtest.h>

#include <fstream>

#include "AppTestSupport.h"
#include "FtpTestServer.h"
#include "StandardVerifiers.h"
#include "TestFolders.h"
#include "VerzamelcertificaatSupport.h"
#include "keurvink/Streams.h"

namespace keurvink {
namespace {

using test::RunCli;
using test::TCliResult;
using test::TFtpTestServer;

bool IsLocalFilePresent()
{
    // For a missing folder is_empty sets the error and returns false, so the left side is true and
    // !error makes the result false: no folder counts as no file. The error is read after the call
    // that sets it, so the two operands must stay in this order.
    std::error_code error;
    return !std::filesystem::is_empty(test::LokaalVerzamelbestand("").parent_path(), error) && !error;
}

class VerzamelcertificaatCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::UseFreshDataHome();
        // Two days on either side of today keep the row valid when a test runs across midnight.
        // The table lies in the configuration folder and not in the data home, which is why
        // TearDown removes it separately.
        test::WriteVerzamelTabel(test::TabelRijRondVandaag(2, "cs03.pfx"));
    }
    void TearDown() override { test::RemoveVerzamelTabel(); }

    // The account on AServer with the upload folder "/rapporten", after
    // AExtra (whose first value of a name wins).
    static void WriteSettings(const TFtpTestServer& AServer, const std::string& AExtra = "")
    {
        // The test:: prefix is needed, because the plain name would find this member function.
        // AExtra stands in front so that, for example, its FtpHomeDir beats the "/" that
        // VerzamelFtpInstellingen adds.
        test::WriteSettings(AExtra + test::AlfabetInstellingen() + test::VerzamelFtpInstellingen(AServer) +
                            "FtpUploadDir=/rapporten\nDigipoortActionHost=digipoort.example\n" +
                            "HelpdeskMailAddress=helpdesk@keurvink.example\n");
    }
};

TEST_F(VerzamelcertificaatCommandTest, TestFetchesImportsAndSignsThenNeedsNoConnection)
{
    const auto certificate = test::Verzamelcertificaat("Verzamelcertificaat Test");
    // Without this trust the fetched certificate would sign but be judged unfit, and the exit code
    // would not be 0.
    test::VertrouwAlsPkiOverheid(test::VerzamelRoot());
    const auto folder = test::NewTestFolder("uitvoer");
    {
        TFtpTestServer server({.Tls = true, .MasqueradeAddress = ""});
        test::OpDeServer(server, "cs03.pfx", test::VerzamelPfx(certificate));
        WriteSettings(server);
        const TCliResult first =
            RunCli({"test", "--verzamelcertificaat", "--uitvoer", (folder / "verzoek.xml").string()});
        EXPECT_EQ(first.ExitCode, 0) << first.Err;
        EXPECT_EQ(first.Out, "Het certificaat werkt! (ondertekend met RSA-SHA1)\n");
        EXPECT_EQ(first.Err, "");
    }
    // Signed with the collective certificate's key, as a standard verifier sees it.
    std::ofstream(folder / "verzamel.pem") << certificate.Pem();
    // The check uses the certificate made above and not one taken from the message, so it proves
    // that the key inside the fetched PFX made the signature.
    const auto verdict = test::VerifyWithXmlsec1({folder / "verzoek.xml"}, folder / "verzamel.pem");
    EXPECT_TRUE(verdict.at(folder / "verzoek.xml").Valid) << verdict.at(folder / "verzoek.xml").Detail;

    // The server is gone: the file at hand serves; no key stays in the store.
    const TCliResult second = RunCli({"test", "--verzamelcertificaat"});
    EXPECT_EQ(second.ExitCode, 0) << second.Err;
    EXPECT_EQ(second.Out, "Het certificaat werkt! (ondertekend met RSA-SHA1)\n");
    const TCliResult zoek = RunCli({"zoek", "--verzamelcertificaat"});
    EXPECT_EQ(zoek.ExitCode, 0) << zoek.Err;
    EXPECT_EQ(zoek.Out.rfind("Uitgegeven aan: Verzamelcertificaat Test\nUitgegeven door: Uitgever Verzamel\n", 0), 0u)
        << zoek.Out;
    // By now three runs have imported the key, one from the server and two from the local file, so
    // this covers the clean-up of both ways.
    EXPECT_TRUE(test::KeyContainers().empty());
}

TEST_F(VerzamelcertificaatCommandTest, DoorgevenReportsTheCollectiveCertificate)
{
    TFtpTestServer server({.Tls = true, .MasqueradeAddress = ""});
    // This overload makes its own certificate and does not hand it back. Trusting VerzamelRoot is
    // enough, since that root issues it.
    test::OpDeServer(server, "cs03.pfx", test::VerzamelPfx("Verzamelcertificaat Test"));
    test::VertrouwAlsPkiOverheid(test::VerzamelRoot());
    std::filesystem::create_directories(server.Root() / "rapporten");
    WriteSettings(server);
    const TCliResult result = RunCli({"doorgeven", "--verzamelcertificaat"});
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    // The line with the end date is left out of the comparison, because no end date is fixed when
    // this certificate is made.
    EXPECT_NE(result.Out.find("Certificaat gevonden:\n  Uitgegeven door: Uitgever Verzamel\n"), std::string::npos)
        << result.Out;
    // Both lines are searched for as one text, so the upload's confirmation has to follow directly
    // on the test's verdict.
    EXPECT_NE(result.Out.find("Het certificaat werkt! (ondertekend met RSA-SHA1)\nHet resultaat is doorgegeven aan Valdora.\n"), std::string::npos)
        << result.Out;
    EXPECT_TRUE(test::KeyContainers().empty());
}

TEST_F(VerzamelcertificaatCommandTest, FailuresGiveTheirMessageAndExitCodeAndLeaveNoFile)
{
    const std::string fout = "Bestand ophalen mislukt.\r\nFout bij ophalen cs03.pfx";
    // Each row spoils one thing while the file stays in place on the server. With
    // "FtpDownloadDir=/", for instance, connecting and logging in succeed, but the file is in
    // "/pki--get", so fetching it fails with exit code 1. An unreachable server gives 3, and a
    // wrong table, setting or option gives 2.
    const struct {
        const char* Case;
        std::string Settings;
        std::string Table;  // empty: today's row
        std::vector<std::string> Arguments;
        int ExitCode;
        std::string Err;  // its start
    } cases[] = {
        {"no row applies today", "", "[oud]\nVan=2012-09-04\nTot=2015-09-04\nBestand=splash01.gif\nWachtwoord=x\n",
         {"test", "--verzamelcertificaat"}, 2,
         "Voor de datum van vandaag zijn geen verzamelcertifcaat-gegevens in dit progamma aanwezig.Controleer de datum "
         "op uw computer en/of gebruik een update van dit programma.\n"},
        {"the account is put in another folder", "FtpHomeDir=/var/www/users/mirelon\n", "",
         {"test", "--verzamelcertificaat"}, 2, fout + " : Onverwachte FTP-directory: /\n"},
        {"the server cannot be reached", "FtpPort=" + std::to_string(test::UnusedLocalPort()) + "\n", "",
         {"zoek", "--verzamelcertificaat"}, 3, fout + " : FTP-Connect : Kon geen verbinding maken"},
        {"the file is not on the server", "FtpDownloadDir=/\n", "", {"test", "--verzamelcertificaat"}, 1,
         fout + " : Get : Niet gevonden op de FTP-server: cs03.pfx"},
        {"a collective certificate is not chosen by serial number", "", "",
         {"test", "--verzamelcertificaat", "--serienummer", "42"}, 2,
         "--verzamelcertificaat gaat niet samen met --serienummer of --uitgever"},
    };
    // One server serves all the cases, as none of them should change it. No root is trusted here,
    // because each case is expected to end before the certificate is judged.
    TFtpTestServer server({.Tls = true, .MasqueradeAddress = ""});
    test::OpDeServer(server, "cs03.pfx", test::VerzamelPfx("Verzamelcertificaat Test"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // A file fetched earlier would be used without a connection, as the first test shows, and
        // would then hide the failure that the case is after.
        test::UseFreshDataHome();
        test::WriteVerzamelTabel(c.Table.empty() ? test::TabelRijRondVandaag(2, "cs03.pfx") : c.Table);
        WriteSettings(server, c.Settings);
        const TCliResult result = RunCli(c.Arguments);
        EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Err;
        EXPECT_EQ(result.Err.substr(0, c.Err.size()), c.Err) << result.Err;
        EXPECT_EQ(result.Out, "");
        // Checked after each case and not once at the end, since the next fresh data home would
        // take a leftover file out of sight.
        EXPECT_FALSE(IsLocalFilePresent());
    }
}

}  // namespace
}  // namespace keurvink
