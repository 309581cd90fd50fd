// The collective certificate: the descrambler and its alphabets, the table
// file, the row that applies at an injected instant, and the finder's path
// against a real FTP server with TLS on loopback: fetched once into the
// private data folder, never half, and with its key in memory only.
#include <gtest/gtest.h>

#include <optional>

#include "AppTestSupport.h"
#include "TestFolders.h"
#include "VerzamelcertificaatSupport.h"
#include "keurvink/Exception.h"
#include "keurvink/Streams.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/FtpClient.h"
#include "keurvink/platform/Keys.h"
#include "keurvink/platform/Settings.h"
#include "keurvink/program/Certificaattest.h"
#include "keurvink/program/CryptUtils.h"
#include "keurvink/program/GeldigeCertificaten.h"
#include "keurvink/program/Verzamelcertificaten.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink {
namespace {

using test::TFtpTestServer;

constexpr TDateTime OneSecond = 1.0 / 86400;

TDateTime At(int AYear, int AMonth, int ADay, int AHour = 0)
{
    return EncodeDateTime({AYear, AMonth, ADay, AHour, 0, 0, 0});
}

std::vector<std::string> KeyContainersInMemory()
{
    return platform::TKeyProvider::Acquire("", "", platform::ProvRsaFull,
                                           platform::AcquireVerifyContext | platform::AcquireInMemoryKeyset)
        ->EnumContainers();
}

// The files in the folder of fetched files: a failed fetch leaves none, not
// even a temporary one.
std::vector<std::string> LocalFiles()
{
    std::vector<std::string> names;
    const auto folder = test::LokaalVerzamelbestand("").parent_path();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// How Init ended: the message, and the kind of an FTP failure or the code
// of a certificate error.
struct TUitkomst {
    std::string Message;
    std::optional<platform::TFtpFailure> Failure;
    std::optional<int> Code;
};

class VerzamelcertificaatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::UseFreshDataHome();
        test::RemoveVerzamelTabel();
        test::WriteSettings(test::AlfabetInstellingen());
    }

    static std::unique_ptr<TGeldigeCertificaten> Finder(TDateTime ANow)
    {
        auto finder = std::make_unique<TGeldigeCertificaten>([ANow] { return ANow; });
        finder->Init(true, "uitgever die niet telt", "serienummer dat niet telt");
        return finder;
    }

    // Init at this moment; empty when it succeeded.
    static std::optional<TUitkomst> Fails()
    {
        try {
            Finder(Now());
        } catch (const platform::EFtpError& error) {
            return TUitkomst{error.Message(), error.Failure(), std::nullopt};
        } catch (const EclCryptError& error) {
            return TUitkomst{error.Message(), std::nullopt, error.ErrorCode()};
        } catch (const Exception& error) {
            return TUitkomst{error.Message(), std::nullopt, std::nullopt};
        }
        return std::nullopt;
    }

    static void PutLocally(const std::string& AFile, const TBytes& APfx)
    {
        std::filesystem::create_directories(test::LokaalVerzamelbestand(AFile).parent_path());
        WriteFileBytes(test::LokaalVerzamelbestand(AFile), APfx);
    }
};

TEST_F(VerzamelcertificaatTest, OntcijferReplacesOnlyTheCharactersOfTheScrambledAlphabet)
{
    const TOntcijferAlfabetten alfabetten = MaakOntcijferAlfabetten(test::VersleuteldAlfabet(), test::GewoonAlfabet);
    const struct {
        std::string In;
        std::string Out;
    } cases[] = {
        {"", ""},
        {test::Versleuteld("Verzamel geheim 7!"), "Verzamel geheim 7!"},
        {test::VersleuteldAlfabet(), test::GewoonAlfabet},
        // Blanks, and characters no alphabet holds, stay as they are.
        {"   ", "   "},
        {"\xC3\xA9t\xC3\xA9 ~", "\xC3\xA9" + test::GewoonAlfabet.substr(test::VersleuteldAlfabet().find('t'), 1) +
                                    "\xC3\xA9 ~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.In);
        std::string out = "oude inhoud";
        Ontcijfer(c.In, out, alfabetten);
        EXPECT_EQ(out, c.Out);
    }
}

TEST_F(VerzamelcertificaatTest, EachAlphabetIsASettingOf74DifferentCharacters)
{
    const std::string gewoon = test::GewoonAlfabet;
    const std::string versleuteld = test::VersleuteldAlfabet();
    const struct {
        const char* Case;
        std::string Settings;
        std::string Message;  // its start
    } cases[] = {
        {"missing", "OntcijferGewoon=" + gewoon + "\n", "De instelling OntcijferVersleuteld ontbreekt in "},
        {"empty", "OntcijferVersleuteld=" + versleuteld + "\nOntcijferGewoon=\n",
         "De instelling OntcijferGewoon ontbreekt in "},
        {"one short", "OntcijferVersleuteld=" + versleuteld.substr(1) + "\nOntcijferGewoon=" + gewoon + "\n",
         "De instelling OntcijferVersleuteld moet 74 verschillende tekens bevatten (de waarde krijgt u van de "
         "helpdesk), maar bevat er 73."},
        {"a character twice",
         "OntcijferVersleuteld=" + versleuteld + "\nOntcijferGewoon=" + gewoon.substr(0, 73) + "A\n",
         "De instelling OntcijferGewoon moet 74 verschillende tekens bevatten (de waarde krijgt u van de helpdesk), "
         "maar het teken op plaats 1 staat er ook op plaats 74."},
        {"no UTF-8", "OntcijferVersleuteld=" + versleuteld.substr(1) + "\xFF\nOntcijferGewoon=" + gewoon + "\n",
         "De instelling OntcijferVersleuteld moet 74 verschillende tekens bevatten (de waarde krijgt u van de "
         "helpdesk), maar is geen geldige UTF-8-tekst."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        test::WriteSettings(c.Settings);
        try {
            OntcijferAlfabetten();
            ADD_FAILURE() << "accepted";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message().substr(0, c.Message.size()), c.Message) << error.Message();
            EXPECT_EQ(error.Message().find("ABCDEFG"), std::string::npos) << "an alphabet is never shown";
        }
    }
}

TEST_F(VerzamelcertificaatTest, TheTableFileIsReadInFileOrder)
{
    const auto rows = LeesVerzamelcertificaten("\xEF\xBB\xBF; de tabel van de dienst\r\n"
                                               "\r\n"
                                               "[1]\r\n"
                                               "Van = 2026-01-01\r\n"
                                               "Tot=2027-01-01\r\n"
                                               "Bestand=cs03.pfx\r\n"
                                               "Wachtwoord= abc def \r\n"
                                               "# een tweede rij\n"
                                               "[twee]\n"
                                               "Wachtwoord=\n"
                                               "Bestand=cs 02.pfx\n"
                                               "Van=2024-02-29\n"
                                               "Tot=2024-02-29",
                                               "tabel.ini");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Van, EncodeDate(2026, 1, 1));
    EXPECT_EQ(rows[0].Tot, EncodeDate(2027, 1, 1));
    EXPECT_EQ(rows[0].Bestand, "cs03.pfx");
    EXPECT_EQ(rows[0].Wachtwoord, "abc def");
    EXPECT_EQ(rows[1].Van, EncodeDate(2024, 2, 29));
    EXPECT_EQ(rows[1].Tot, rows[1].Van);
    EXPECT_EQ(rows[1].Bestand, "cs 02.pfx");
    EXPECT_EQ(rows[1].Wachtwoord, "");
    EXPECT_TRUE(rows[1].WachtwoordInstelling.empty());
}

TEST_F(VerzamelcertificaatTest, AMalformedTableFileIsNamedWithItsLine)
{
    const std::string rij = "Van=2026-01-01\nTot=2027-01-01\nBestand=cs03.pfx\nWachtwoord=x\n";
    const struct {
        std::string Text;
        int Line;
        std::string Reason;
    } cases[] = {
        {"Van=2026-01-01\n", 1, "Van= staat voor de eerste sectiekop, zoals [1]"},
        {"[1]\nVan=2026-01-01\nTot=2027-01-01\nBestand=a.pfx\n", 1, "in sectie [1] ontbreekt Wachtwoord="},
        {"[1]\n" + rij + "[2]\r\nVan=2026-01-01\r\n", 6, "in sectie [2] ontbreekt Tot="},
        {"[1]\nVan=2026-02-30\n", 2, "\"2026-02-30\" is geen bestaande datum in de vorm JJJJ-MM-DD"},
        {"[1]\nTot=2026-1-1\n", 2, "\"2026-1-1\" is geen bestaande datum"},
        {"[1]\nVan=2027-01-01\nTot=2026-12-31\nBestand=a.pfx\nWachtwoord=x\n", 1, "in sectie [1] ligt Van na Tot"},
        {"[1]\nBestand=../store.db\n", 2, "\"../store.db\" is geen gewone bestandsnaam"},
        {"[1]\nBestand=.verborgen.pfx\n", 2, "is geen gewone bestandsnaam"},
        {"[1]\nBestand=\n", 2, "is geen gewone bestandsnaam"},
        {"[1]\nVan=2026-01-01\nVan=2026-01-02\n", 3, "Van= staat twee keer in sectie [1]"},
        {"[1]\nWachtwrd=x\n", 2, "onbekende naam \"Wachtwrd\""},
        {"; tabel\n[1]\nWachtwoord 12345\n", 3, "de regel is geen Naam=waarde, sectiekop of commentaar"},
        {"[1\n", 1, "\"[1\" is geen sectiekop zoals [1]"},
        {"[1]\nWachtwoord=\xFF\n", 2, "de regel is geen geldige UTF-8-tekst"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        try {
            LeesVerzamelcertificaten(c.Text, "/pad/verzamelcertificaten.ini");
            ADD_FAILURE() << "accepted";
        } catch (const Exception& error) {
            const std::string start = "Het bestand met verzamelcertificaten \"/pad/verzamelcertificaten.ini\" klopt "
                                      "niet op regel " +
                                      std::to_string(c.Line) + ": ";
            EXPECT_EQ(error.Message().substr(0, start.size()), start) << error.Message();
            EXPECT_NE(error.Message().find(c.Reason), std::string::npos) << error.Message();
            EXPECT_EQ(error.Message().find("12345"), std::string::npos) << "a line that may hold a password";
        }
    }
}

TEST_F(VerzamelcertificaatTest, TheFirstRowThatAppliesWinsBothBoundsInclusiveAtMidnight)
{
    // The built-in rows, their files present: no connection is made (no FTP
    // setting exists), whatever the instant.
    std::string settings = test::AlfabetInstellingen();
    const char* files[] = {"splash01.gif", "cs02.pfx", "cs01.pfx"};
    for (int row = 1; row <= 3; ++row) {
        PutLocally(files[row - 1], test::VerzamelPfx("Rij " + std::to_string(row)));
        settings += "VerzamelcertificaatWachtwoord" + std::to_string(row) + "=" +
                    test::Versleuteld(test::VerzamelWachtwoord) + "\n";
    }
    test::WriteSettings(settings);

    const struct {
        const char* Case;
        TDateTime Now;
        const char* Row;  // null: no row applies
    } cases[] = {
        {"2012-09-10: rows 1 and 2 apply, the first wins", At(2012, 9, 10, 12), "Rij 1"},
        {"2012-07-16 00:00: row 2, though row 3 applies too", At(2012, 7, 16), "Rij 2"},
        {"just before 2012-09-04 00:00: still row 2", At(2012, 9, 4) - OneSecond, "Rij 2"},
        {"2012-09-04 00:00: row 1", At(2012, 9, 4), "Rij 1"},
        {"2015-09-04 00:00:00 exactly: row 1 still", At(2015, 9, 4), "Rij 1"},
        {"one second later: no row, whatever files are present", At(2015, 9, 4) + OneSecond, nullptr},
        {"2011-07-26 00:00: row 3", At(2011, 7, 26), "Rij 3"},
        {"before 2011-07-26 00:00: no row", At(2011, 7, 26) - OneSecond, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        if (c.Row == nullptr) {
            try {
                Finder(c.Now);
                ADD_FAILURE() << "a row applied";
            } catch (const Exception& error) {
                EXPECT_EQ(error.Message(),
                          "Voor de datum van vandaag zijn geen verzamelcertifcaat-gegevens in dit progamma "
                          "aanwezig.Controleer de datum op uw computer en/of gebruik een update van dit programma.");
            }
            continue;
        }
        const auto finder = Finder(c.Now);
        ASSERT_EQ(finder->Count(), 1);
        EXPECT_EQ(finder->TeGebruikenCertificaat(), 0);
        EXPECT_EQ(finder->GetItems(0)->IssuedTo(), c.Row);
    }

    // A table file replaces the built-in rows: an empty one has none.
    test::WriteVerzamelTabel("; nog geen verzamelcertificaat\n");
    EXPECT_THROW(Finder(At(2012, 9, 10, 12)), Exception);
}

TEST_F(VerzamelcertificaatTest, FetchedOnceOverTlsIntoAPrivateFileThenUsedWithoutAConnection)
{
    const TBytes pfx = test::VerzamelPfx("Verzamelcertificaat Test");
    test::WriteVerzamelTabel(test::TabelRijRondVandaag(2, "cs03.pfx"));
    {
        TFtpTestServer server({.Tls = true, .MasqueradeAddress = ""});
        test::OpDeServer(server, "cs03.pfx", pfx);
        test::WriteSettings(test::AlfabetInstellingen() + test::VerzamelFtpInstellingen(server));
        const auto finder = Finder(Now());
        ASSERT_EQ(finder->Count(), 1);
        EXPECT_EQ(finder->TeGebruikenCertificaat(), 0);
        EXPECT_EQ(finder->GetItems(0)->IssuedTo(), "Verzamelcertificaat Test");
    }
    const auto local = test::LokaalVerzamelbestand("cs03.pfx");
    EXPECT_EQ(ReadFileBytes(local), pfx);
    EXPECT_EQ(std::filesystem::status(local).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(local.parent_path()).permissions(), std::filesystem::perms::owner_all);
    EXPECT_EQ(LocalFiles(), std::vector<std::string>{"cs03.pfx"});

    // The server is gone: the file at hand is used as it is.
    const auto again = Finder(Now());
    EXPECT_EQ(again->GetItems(0)->IssuedTo(), "Verzamelcertificaat Test");
}

TEST_F(VerzamelcertificaatTest, AFailedFetchSaysWhyAndLeavesNoFile)
{
    using platform::TFtpFailure;
    const std::string fout = "Bestand ophalen mislukt.\r\nFout bij ophalen cs03.pfx";
    const struct {
        const char* Case;
        bool Tls;
        std::string Settings;  // before the account's: the first value of a name wins
        bool OnServer;
        std::string ServerPassword;
        std::string Message;  // its start
        std::optional<TFtpFailure> Failure;
        std::optional<int> Code;
    } cases[] = {
        {"the account is put in another folder", true, "FtpHomeDir=/var/www/users/mirelon\n", true,
         test::VerzamelWachtwoord, fout + " : Onverwachte FTP-directory: /", TFtpFailure::Settings, std::nullopt},
        {"the file is not on the server", true, "", false, "",
         fout + " : Get : Niet gevonden op de FTP-server: cs03.pfx", TFtpFailure::Refused, std::nullopt},
        {"the server cannot be reached", true, "FtpPort=" + std::to_string(test::UnusedLocalPort()) + "\n", true,
         test::VerzamelWachtwoord, fout + " : FTP-Connect : Kon geen verbinding maken met de FTP-server",
         TFtpFailure::Unreachable, std::nullopt},
        {"a server without TLS, which is required", false, "FtpTls=require\n", true, test::VerzamelWachtwoord,
         fout + " : FTP-Connect : De FTP-server 127.0.0.1:", TFtpFailure::Settings, std::nullopt},
        {"the download folder is missing: the client's own error", true, "FtpDownloadDir=/elders\n", true,
         test::VerzamelWachtwoord, "De FTP-server weigert de map /elders", TFtpFailure::Refused, std::nullopt},
        {"a file with another password: the import's error", true, "", true, "een ander wachtwoord",
         "The specified password is not correct", std::nullopt, platform::code::InvalidPassword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        test::UseFreshDataHome();
        TFtpTestServer server({.Tls = c.Tls, .MasqueradeAddress = ""});
        std::filesystem::create_directories(server.Root() / "pki--get");
        if (c.OnServer) {
            test::OpDeServer(server, "cs03.pfx", test::VerzamelPfx("Verzamelcertificaat Test", c.ServerPassword));
        }
        test::WriteSettings(c.Settings + test::AlfabetInstellingen() + test::VerzamelFtpInstellingen(server));
        test::WriteVerzamelTabel(test::TabelRijRondVandaag(2, "cs03.pfx"));
        const auto outcome = Fails();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->Message.substr(0, c.Message.size()), c.Message) << outcome->Message;
        EXPECT_EQ(outcome->Failure, c.Failure) << outcome->Message;
        EXPECT_EQ(outcome->Code, c.Code) << outcome->Message;
        EXPECT_EQ(outcome->Message.find(TFtpTestServer::Password()), std::string::npos);
        EXPECT_TRUE(LocalFiles().empty());
    }
}

TEST_F(VerzamelcertificaatTest, AHundredRunsLeaveNoKeyBehind)
{
    test::WriteSettings(test::AlfabetInstellingen() + "DigipoortActionHost=digipoort.example\n");
    test::WriteVerzamelTabel(test::TabelRijRondVandaag(2, "cs03.pfx"));
    PutLocally("cs03.pfx", test::VerzamelPfx("Verzamelcertificaat Test"));
    test::VertrouwAlsPkiOverheid(test::VerzamelRoot());
    for (int run = 0; run < 100; ++run) {
        SCOPED_TRACE(run);
        const auto finder = Finder(Now());
        if (run == 0) {
            // While the finder lives its key is at hand, in memory only.
            EXPECT_EQ(KeyContainersInMemory().size(), 1u);
            EXPECT_TRUE(test::KeyContainers().empty());
        }
        TclSoapMessage message;
        TclCertificate* certificate = finder->GetItems(finder->TeGebruikenCertificaat());
        const TTestresultaat result = TestBericht(
            message, *certificate,
            [certificate](TObject*, TclCertificate*& ACertificate, TclCertificateList*, bool&) { ACertificate = certificate; });
        ASSERT_EQ(result.Regel, CertificaatWerktMet(TDigipoortHash::Sha1));
    }
    EXPECT_TRUE(KeyContainersInMemory().empty());
    EXPECT_TRUE(test::KeyContainers().empty());
}

}  // namespace
}  // namespace keurvink
