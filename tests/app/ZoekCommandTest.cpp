// keurvink-cli zoek, run as a process on stores built by the test PKI.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "AppTestSupport.h"
#include "TestFolders.h"

namespace keurvink {
namespace {

using test::RunCli;
using test::TCliResult;

// Noon UTC about ten years from now, as seconds and as the tool writes its
// date in UTC ("d-m-yyyy" and ISO 8601), worked out here with the C library.
struct TLaterNoon {
    std::int64_t Unix;
    std::string Short;
    std::string Iso;
};

TLaterNoon LaterNoon()
{
    const std::time_t day = (std::time(nullptr) / 86400 + 3650) * 86400 + 12 * 3600;
    std::tm parts{};
    ::gmtime_r(&day, &parts);
    char iso[32];
    std::strftime(iso, sizeof iso, "%Y-%m-%dT12:00:00+00:00", &parts);
    return {static_cast<std::int64_t>(day),
            std::to_string(parts.tm_mday) + "-" + std::to_string(parts.tm_mon + 1) + "-" +
                std::to_string(parts.tm_year + 1900),
            iso};
}

class ZoekCommandTest : public ::testing::Test {
protected:
    void SetUp() override { test::UseFreshDataHome(); }
};

TEST_F(ZoekCommandTest, ListsTheValidCertificatesInStoreOrder)
{
    const auto root = test::MakeRoot("Uitgever \"Een\"");
    const TLaterNoon later = LaterNoon();
    const std::int64_t end = later.Unix;
    test::AddToStore(test::MakeValidBetween("Praktijk A", root, {0x0A, 0x01}, test::NoonUtc(2015, 9, 4), end));
    test::AddToStore(test::MakeValidBetween("Verlopen", root, {0x02}, test::NoonUtc(2015, 9, 4),
                                            test::NoonUtc(2016, 9, 4)));
    test::AddToStore(test::MakeValidBetween("Praktijk B", root, {0x03}, test::NoonUtc(2020, 12, 31), end));

    const TCliResult text = RunCli({"zoek"});
    EXPECT_EQ(text.ExitCode, 0) << text.Err;
    EXPECT_EQ(text.Out,
              "Uitgegeven aan: Praktijk A\n"
              "Uitgegeven door: Uitgever \"Een\"\n"
              "Serienummer: 0A01\n"
              "Geldig vanaf: 4-9-2015\n"
              "Geldig tot: " + later.Short + "\n"
              "\n"
              "Uitgegeven aan: Praktijk B\n"
              "Uitgegeven door: Uitgever \"Een\"\n"
              "Serienummer: 03\n"
              "Geldig vanaf: 31-12-2020\n"
              "Geldig tot: " + later.Short + "\n");
    EXPECT_EQ(text.Err, "");

    // The keys of every command's JSON: zoek lists the valid ones only.
    const TCliResult json = RunCli({"zoek", "--json"});
    EXPECT_EQ(json.ExitCode, 0) << json.Err;
    const auto object = [&](const char* AName, const char* ASerial, const char* AFrom) {
        return std::string("  {\"IssuedTo\": \"") + AName + "\", \"IssuedBy\": \"Uitgever \\\"Een\\\"\", " +
               "\"SerialNumber\": \"" + ASerial + "\", \"ValidFrom\": \"" + AFrom + "\", \"ValidTo\": \"" + later.Iso +
               "\", \"Email\": \"\", \"Subject\": \"C=NL, O=Testpraktijk, CN=" + AName +
               "\", \"FriendlyName\": \"\", \"Usage\": \"\", \"NoUsage\": false, \"PrivateKey\": \"\", \"HasPrivateKey\": false}";
    };
    EXPECT_EQ(json.Out, "[\n" + object("Praktijk A", "0A01", "2015-09-04T12:00:00+00:00") + ",\n" +
                            object("Praktijk B", "03", "2020-12-31T12:00:00+00:00") + "\n]\n");
    EXPECT_EQ(json.Err, "");

    // certificaten lijst --json writes the very same objects, the expired one too.
    const TCliResult all = RunCli({"certificaten", "lijst", "--json"});
    EXPECT_EQ(all.ExitCode, 0) << all.Err;
    EXPECT_NE(all.Out.find(object("Praktijk A", "0A01", "2015-09-04T12:00:00+00:00")), std::string::npos) << all.Out;
    EXPECT_NE(all.Out.find("\"IssuedTo\": \"Verlopen\""), std::string::npos);
}

TEST_F(ZoekCommandTest, NoCertificateAnswersNoWithExitOne)
{
    const TCliResult text = RunCli({"zoek"});
    EXPECT_EQ(text.ExitCode, 1);
    EXPECT_EQ(text.Out, "GEEN certificaat gevonden of geselecteerd!\n");

    const TCliResult json = RunCli({"zoek", "--json"});
    EXPECT_EQ(json.ExitCode, 1);
    EXPECT_EQ(json.Out, "[]\n");
}

TEST_F(ZoekCommandTest, ErrorsGoToStandardErrorWithExitTwo)
{
    // Dutch first, with what to do; the trace for the helpdesk after it.
    test::BreakPersonalStore();
    const TCliResult broken = RunCli({"zoek"});
    EXPECT_EQ(broken.ExitCode, 2);
    EXPECT_EQ(broken.Out, "");
    EXPECT_EQ(broken.Err.rfind("Het persoonlijke certificaatarchief kan niet worden gelezen. Zet een reservekopie "
                               "terug of mail de helpdesk deze melding.\r\n"
                               " TGeldigeCertificaten.Init  fout bij FCertStore.Open(MY)\r\n",
                               0),
              0u)
        << broken.Err;

    const TCliResult usage = RunCli({"zoek", "--onbekend"});
    EXPECT_EQ(usage.ExitCode, 2);
    EXPECT_EQ(usage.Out, "");
    EXPECT_NE(usage.Err.find("--onbekend"), std::string::npos);
}

TEST_F(ZoekCommandTest, CommandsWithoutArgumentsRefuseOneBeforeDoingAnything)
{
    const std::vector<std::vector<std::string>> commands = {
        {"zoek", "extra"}, {"test", "extra"}, {"doorgeven", "extra"}, {"certificaten", "lijst", "extra"}};
    for (const auto& arguments : commands) {
        SCOPED_TRACE(arguments.front());
        const TCliResult result = RunCli(arguments);
        EXPECT_EQ(result.ExitCode, 2);
        EXPECT_EQ(result.Out, "");
        EXPECT_NE(result.Err.find("Onverwacht argument: extra"), std::string::npos) << result.Err;
    }
}

}  // namespace
}  // namespace keurvink
