// The store-open test, opening addresses through the desktop, and the
// settings the window reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "AppTestSupport.h"
#include "TestFolders.h"
#include "keurvink/Exception.h"
#include "keurvink/program/FileUtils.h"
#include "keurvink/program/ProgramSettings.h"
#include "keurvink/program/uTestCertStoreOpen.h"
#include "keurvink/platform/Settings.h"

namespace keurvink {
namespace {

using namespace std::chrono_literals;

// Calls the program's services directly, after setting up the surroundings they read: the data
// home, environment variables or the settings file. That must happen before the call, and the
// scoped objects must live until it is done. Results come back as a message, a flag that is true
// on failure, or an optional that is empty when a setting is missing.
TEST(TestCertStoreOpenTest, ReportsSuccessOrTheStepThatFailed)
{
    test::UseFreshDataHome();
    std::string message = "vorige tekst";
    TestCertStoreOpen(message);
    EXPECT_EQ(message, "Openen van de certificate-store is gelukt.");

    test::UseFreshDataHome();
    test::BreakPersonalStore();
    // The message still holds the success text here, so the check also shows that it is replaced
    // and not extended.
    TestCertStoreOpen(message);
    const std::string step = "FCertStore.Open(\"MY\")\r\n";
    EXPECT_EQ(message.substr(0, step.size()), step);
    EXPECT_NE(message.find("TclCertificateStore.Open"), std::string::npos) << message;
}

TEST(ShellOpenTest, HandsTheTargetToTheOpenerAsOneArgumentUntouched)
{
    // Must exist before ShellOpen is called, as it stands in for the desktop's opener.
    const test::TFakeOpener opener;
    // Nothing in the target may reach a shell.
    const std::string target = "https://example.org/pki?a=1&b=2; touch \"$HOME/x\" `id` $(id)";
    EXPECT_FALSE(ShellOpen(target));
    // The opener runs as a process of its own, so its arguments may arrive only after ShellOpen
    // has returned.
    const auto arguments = opener.Arguments(10s);
    ASSERT_TRUE(arguments);
    EXPECT_EQ(*arguments, std::vector<std::string>{target});
}

TEST(ShellOpenTest, ReportsTrueWhenNothingCouldBeStarted)
{
    // With only an empty folder on the path, no opener can be found.
    const test::TScopedVariable path("PATH", test::NewTestFolder("empty").string());
    EXPECT_TRUE(ShellOpen("https://example.org/"));
}

TEST(ProgramSettingsTest, ReadsTheAddressesAndNamesAMissingOne)
{
    // Spaces around the equals sign are dropped, and a key with an empty value counts as not set.
    test::WriteSettings("HelpdeskMailAddress = helpdesk@keurvink.example\nInfoPageAddress=\n");
    EXPECT_EQ(HelpdeskMailAddress(), "helpdesk@keurvink.example");
    EXPECT_EQ(InfoPageAddress(), std::nullopt);
    const std::string missing = OntbrekendeInstelling("InfoPageAddress");
    EXPECT_NE(missing.find("InfoPageAddress"), std::string::npos);
    EXPECT_NE(missing.find("keurvink.ini"), std::string::npos);
}

// A site's settings (keurvink/keurvink.ini below $XDG_CONFIG_DIRS) fill in
// what the user's own file does not set; the user's value wins.
TEST(ProgramSettingsTest, SiteWideSettingsFillInTheUsersOwn)
{
    test::WriteSettings("HelpdeskMailAddress=eigen@keurvink.example\n");
    const auto first = test::NewTestFolder("xdg-first");
    const auto second = test::NewTestFolder("xdg-second");
    for (const auto& [folder, text] : {std::pair{first, "InfoPageAddress=https://eerste.example/\n"},
                                       std::pair{second, "InfoPageAddress=https://tweede.example/\n"
                                                         "HelpdeskMailAddress=site@keurvink.example\n"}}) {
        std::filesystem::create_directories(folder / "keurvink");
        std::ofstream(folder / "keurvink" / "keurvink.ini") << text;
    }
    // Earlier folders win, so InfoPageAddress comes from the first although the second has it too.
    // The relative entry between them must not disturb the lookup.
    const test::TScopedVariable folders("XDG_CONFIG_DIRS", first.string() + ":relative/ignored:" + second.string());
    EXPECT_EQ(HelpdeskMailAddress(), "eigen@keurvink.example");
    EXPECT_EQ(InfoPageAddress(), std::optional<std::string>("https://eerste.example/"));
}

TEST(ProgramSettingsTest, ASettingsFileWithoutEndIsAnErrorNotAHang)
{
    test::WriteSettings("");
    const auto file = platform::TSettings::DefaultFileName();
    std::filesystem::remove(file);
    // The link needs the name to be free, hence the removal above. Reading /dev/zero never reaches
    // an end, so only a size limit can stop it.
    std::filesystem::create_symlink("/dev/zero", file);
    try {
        HelpdeskMailAddress();
        ADD_FAILURE() << "read";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Het instellingenbestand \"" + file.string() +
                                       "\" is groter dan 1 MB; zo groot is een instellingenbestand niet.");
    }
    // Keeps later readers of the settings from meeting the endless file.
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace keurvink
