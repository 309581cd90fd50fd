// The status report: its exact bytes, where it is written, the name it is
// uploaded under, and the temporary folder it goes to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "Process.h"
#include "TestFolders.h"
#include "keurvink/Exception.h"
#include "keurvink/program/FileUtils.h"
#include "keurvink/program/Statusrapport.h"

namespace keurvink {
namespace {

// The report's text as the test writes it: pieces joined, each piece given
// as its bytes in Windows-1252.
std::string Joined(const std::vector<TBytes>& APieces)
{
    std::string text;
    for (const TBytes& piece : APieces) {
        text += StringOfBytes(piece);
    }
    return text;
}

platform::TSystemInfo Debian(bool AIs64Bit = true)
{
    return {"Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64", AIs64Bit};
}

// A private folder of this test for the temporary files, and the earlier
// one back afterwards.
class StatusrapportTest : public ::testing::Test {
protected:
    StatusrapportTest() { ::chmod(FFolder.c_str(), 0700); }

    const std::filesystem::path FFolder = test::NewTestFolder("runtime");
    const test::TScopedVariable FRuntime{"XDG_RUNTIME_DIR", FFolder.string()};
};

TEST_F(StatusrapportTest, PiecesAreExactForTheEdgeCases)
{
    const std::string issuer300(300, 'x');
    const std::string version = " Versie 1.3.6 op ";
    // Fills a version line up to ABytes bytes with the product text.
    const auto productFor = [&](std::size_t ABytes) {
        return std::string(ABytes - version.size() - std::string(" / ").size(), 'p');
    };
    const struct {
        const char* Case;
        TStatusrapport Rapport;
        std::string Expected;
    } cases[] = {
        {"before any search, test or choice: the initial memo line",
         {Debian(), {""}, "", "", "", 0, {}},
         " Versie 1.3.6 op Debian GNU/Linux 12 (bookworm) / 6.1.0-18-amd64 / 64 bit"
         "\r\n"          // the search memo's initial empty line
         "\r\n"          // no test yet
         "\r\n\r\n"      // no subject, no issuer
         "\r\n30-12-1899"},  // the zero date-time
        {"after a search and a test; Windows-1252 bytes, '?' for what it cannot hold",
         {Debian(false),
          {"Certificaat gevonden:", "  Uitgegeven door: Uitgever \xC3\x89\xC3\xA9n \xC5\x81\xC3\xB3" "d\xC5\xBA",
           "  Geldig tot: 04-09-2015"},
          "Het certificaat werkt!",
          "Praktijk \xE2\x82\xAC 5",
          "Uitgever \xC3\x89\xC3\xA9n",
          EncodeDateTime({2015, 9, 4, 12, 0, 0, 0}),
          {{TKeurpunt::PrivateKey, TKeuroordeel::Ok, "Sleutel in orde"},
           {TKeurpunt::Validity, TKeuroordeel::Warning, "Verloopt over 12 dagen: vraag een nieuw aan" + std::string(300, '.')}}},
         " Versie 1.3.6 op Debian GNU/Linux 12 (bookworm) / 6.1.0-18-amd64"
         "\r\nCertificaat gevonden:"
         "\r\n  Uitgegeven door: Uitgever \xC9\xE9n ?\xF3" "d?"
         "\r\n  Geldig tot: 04-09-2015"
         "\r\nHet certificaat werkt!"
         "\r\nPraktijk \x80 5"
         "\r\nUitgever \xC9\xE9n"
         "\r\n04-09-2015"
         // the checks after every piece the helpdesk reads by position, each
         // cut like any other piece
         "\r\nKeuring PrivateKey: ok - Sleutel in orde"
         "\r\nKeuring Validity: warning - Verloopt over 12 dagen: vraag een nieuw aan" + std::string(253 - 71, '.')},
        {"an unknown system: nothing between the texts",
         {{"", "", false}, {}, "", "", "", 0, {}},
         " Versie 1.3.6 op  / \r\n\r\n\r\n\r\n30-12-1899"},
        {"a 300-character issuer keeps 253 of them",
         {Debian(false), {}, "", "", issuer300, 0, {}},
         " Versie 1.3.6 op Debian GNU/Linux 12 (bookworm) / 6.1.0-18-amd64\r\n\r\n\r\n" + issuer300.substr(0, 253) +
             "\r\n30-12-1899"},
        {"a version line of 255 bytes gets no 64-bit suffix",
         {{productFor(255), "", true}, {}, "", "", "", 0, {}},
         version + productFor(255) + " / \r\n\r\n\r\n\r\n30-12-1899"},
        {"a shorter one keeps what fits of it",
         {{productFor(250), "", true}, {}, "", "", "", 0, {}},
         version + productFor(250) + " /  / 64\r\n\r\n\r\n\r\n30-12-1899"},
        {"a longer one is cut at 255 characters",
         {{productFor(300), "SP", false}, {}, "", "", "", 0, {}},
         (version + productFor(300)).substr(0, 255) + "\r\n\r\n\r\n\r\n30-12-1899"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const auto pieces = StatusrapportStukken(c.Rapport);
        EXPECT_EQ(Joined(pieces), c.Expected);
        EXPECT_EQ(pieces.size(), c.Rapport.Zoekresultaat.size() + 5 + c.Rapport.Keuring.size());
        for (const TBytes& piece : pieces) {
            EXPECT_LE(piece.size(), 255u);
        }
    }
}

TEST_F(StatusrapportTest, IsWrittenToThePrivateTempFolderReplacingTheLastOne)
{
    TStatusrapport rapport{Debian(), {"Certificaat gevonden:"}, "Het certificaat werkt!", "A", "B", 0, {}};
    rapport.Zoekresultaat.push_back(std::string(400, 'z'));
    std::string pad;
    SchrijfStatusrapport(rapport, pad);
    EXPECT_EQ(pad, (FFolder / "PKIstatusrapport.txt").string());
    const std::string first = test::ReadTextFile(pad);
    EXPECT_EQ(first, Joined(StatusrapportStukken(rapport)));
    EXPECT_NE(first.substr(first.size() - 2), "\r\n") << "no line break after the last piece";

    // The next report replaces the file, also when it is shorter.
    rapport.Zoekresultaat.pop_back();
    SchrijfStatusrapport(rapport, pad);
    EXPECT_EQ(test::ReadTextFile(pad), Joined(StatusrapportStukken(rapport)));
    struct stat info{};
    ASSERT_EQ(::stat(pad.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST_F(StatusrapportTest, RefusesALinkInTheReportsPlace)
{
    const auto elsewhere = test::NewTestFolder("elsewhere") / "target.txt";
    std::ofstream(elsewhere) << "untouched";
    std::filesystem::create_symlink(elsewhere, FFolder / "PKIstatusrapport.txt");
    std::string pad = "unchanged";
    EXPECT_THROW(SchrijfStatusrapport({Debian(), {}, "", "", "", 0, {}}, pad), EStreamError);
    EXPECT_EQ(pad, "unchanged");
    EXPECT_EQ(test::ReadTextFile(elsewhere), "untouched");
}

TEST_F(StatusrapportTest, TempDirDropsOneTrailingSeparator)
{
    const struct {
        const char* Value;
        const char* Result;
    } backslash[] = {
        {"C:\\Temp\\", "C:\\Temp"}, {"C:\\Temp", "C:\\Temp"}, {"", ""},
        {"\\", ""},                 {"a\\\\", "a\\"},        {"/tmp/", "/tmp/"},
    };
    for (const auto& c : backslash) {
        std::string result = "old";
        StripTrailingBackslash(c.Value, result);
        EXPECT_EQ(result, c.Result) << c.Value;
    }

    // The platform gives the folder with a separator at the end: the report
    // path still has one separator before the file name.
    const test::TScopedVariable withSeparator("XDG_RUNTIME_DIR", FFolder.string() + "/");
    std::string folder;
    GetTempDir(folder);
    EXPECT_EQ(folder, FFolder.string());
    std::string pad;
    SchrijfStatusrapport({Debian(), {}, "", "", "", 0, {}}, pad);
    EXPECT_EQ(pad, FFolder.string() + "/PKIstatusrapport.txt");
}

TEST(StatusrapportNaamTest, IsTheLocalDateAndTimeZeroPadded)
{
    EXPECT_EQ(StatusrapportNaam(EncodeDateTime({2015, 9, 4, 9, 5, 7, 0})), "PKIstatus-20150904-090507.txt");
    EXPECT_EQ(StatusrapportNaam(EncodeDateTime({2016, 12, 31, 23, 59, 59, 999})), "PKIstatus-20161231-235959.txt");
}

}  // namespace
}  // namespace keurvink
