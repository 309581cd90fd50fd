// The store-open test, opening addresses through the desktop, and the
// settings the window reads.
#include <gtest/gtest.h>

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

TEST(TestCertStoreOpenTest, ReportsSuccessOrTheStepThatFailed)
{
    test::UseFreshDataHome();
    std::string message = "vorige tekst";
    TestCertStoreOpen(message);
    EXPECT_EQ(message, "Openen van de certificate-store is gelukt.");

    test::UseFreshDataHome();
    test::BreakPersonalStore();
    TestCertStoreOpen(message);
    const std::string step = "FCertStore.Open(\"MY\")\r\n";
    EXPECT_EQ(message.substr(0, step.size()), step);
    EXPECT_NE(message.find("TclCertificateStore.Open"), std::string::npos) << message;
}

TEST(ShellOpenTest, HandsTheTargetToTheOpenerAsOneArgumentUntouched)
{
    const test::TFakeOpener opener;
    // Nothing in the target may reach a shell.
    const std::string target = "https://example.org/pki?a=1&b=2; touch \"$HOME/x\" `id` $(id)";
    EXPECT_FALSE(ShellOpen(target));
    const auto arguments = opener.Arguments(10s);
    ASSERT_TRUE(arguments);
    EXPECT_EQ(*arguments, std::vector<std::string>{target});
}

TEST(ShellOpenTest, ReportsTrueWhenNothingCouldBeStarted)
{
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", test::NewTestFolder("empty").c_str(), 1);
    EXPECT_TRUE(ShellOpen("https://example.org/"));
    ::setenv("PATH", path.c_str(), 1);
}

TEST(ProgramSettingsTest, ReadsTheAddressesAndNamesAMissingOne)
{
    test::WriteSettings("HelpdeskMailAddress = helpdesk@keurvink.example\nInfoPageAddress=\n");
    EXPECT_EQ(HelpdeskMailAddress(), "helpdesk@keurvink.example");
    EXPECT_EQ(InfoPageAddress(), std::nullopt);
    const std::string missing = OntbrekendeInstelling("InfoPageAddress");
    EXPECT_NE(missing.find("InfoPageAddress"), std::string::npos);
    EXPECT_NE(missing.find("keurvink.ini"), std::string::npos);
}

TEST(ProgramSettingsTest, ASettingsFileWithoutEndIsAnErrorNotAHang)
{
    test::WriteSettings("");
    const auto file = platform::TSettings::DefaultFileName();
    std::filesystem::remove(file);
    std::filesystem::create_symlink("/dev/zero", file);
    try {
        HelpdeskMailAddress();
        ADD_FAILURE() << "read";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Het instellingenbestand \"" + file.string() +
                                       "\" is groter dan 1 MB; zo groot is een instellingenbestand niet.");
    }
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace keurvink
