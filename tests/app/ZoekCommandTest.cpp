// keurvink-cli zoek, run as a process on stores built by the test PKI.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "AppTestSupport.h"
#include "TestFolders.h"

extern char** environ;

namespace keurvink {
namespace {

struct TCliResult {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

std::string ReadFile(const std::filesystem::path& AFile)
{
    std::ifstream in(AFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs keurvink-cli with the test's folders, in UTC so that the times it
// prints do not depend on the machine's zone.
TCliResult RunCli(std::vector<std::string> AArguments)
{
    const auto folder = test::NewTestFolder("cli");
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::string(*variable).rfind("TZ=", 0) != 0) {
            environment.emplace_back(*variable);
        }
    }
    environment.emplace_back("TZ=UTC");
    AArguments.insert(AArguments.begin(), KEURVINK_CLI);
    std::vector<char*> argv;
    for (auto& argument : AArguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, (folder / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(&actions, 2, (folder / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    TCliResult result;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return result;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Out = ReadFile(folder / "out");
    result.Err = ReadFile(folder / "err");
    return result;
}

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

    const TCliResult json = RunCli({"zoek", "--json"});
    EXPECT_EQ(json.ExitCode, 0) << json.Err;
    EXPECT_EQ(json.Out,
              "[\n"
              " {\"UitgegevenAan\": \"Praktijk A\", \"UitgegevenDoor\": \"Uitgever \\\"Een\\\"\", "
              "\"Serienummer\": \"0A01\", \"GeldigVanaf\": \"2015-09-04T12:00:00+00:00\", "
              "\"GeldigTot\": \"" + later.Iso + "\"},\n"
              " {\"UitgegevenAan\": \"Praktijk B\", \"UitgegevenDoor\": \"Uitgever \\\"Een\\\"\", "
              "\"Serienummer\": \"03\", \"GeldigVanaf\": \"2020-12-31T12:00:00+00:00\", "
              "\"GeldigTot\": \"" + later.Iso + "\"}\n"
              "]\n");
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
    test::BreakPersonalStore();
    const TCliResult broken = RunCli({"zoek"});
    EXPECT_EQ(broken.ExitCode, 2);
    EXPECT_EQ(broken.Out, "");
    EXPECT_EQ(broken.Err.rfind(" TGeldigeCertificaten.Init  fout bij FCertStore.Open(MY)\r\n", 0), 0u) << broken.Err;

    const TCliResult usage = RunCli({"zoek", "--onbekend"});
    EXPECT_EQ(usage.ExitCode, 2);
    EXPECT_EQ(usage.Out, "");
    EXPECT_NE(usage.Err.find("--onbekend"), std::string::npos);
}

}  // namespace
}  // namespace keurvink
