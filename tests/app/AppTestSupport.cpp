#include "AppTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "TestFolders.h"
#include "keurvink/platform/Settings.h"

extern char** environ;

namespace keurvink::test {

void BreakPersonalStore()
{
    const auto folder = platform::DataHome() / "keurvink";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    std::ofstream(folder / "store.db", std::ios::binary | std::ios::trunc) << "dit is geen certificaatarchief\n";
}

std::int64_t NoonUtc(int AYear, int AMonth, int ADay)
{
    return DateTimeToUnixMs(EncodeDateTime({AYear, AMonth, ADay, 12, 0, 0, 0})) / 1000;
}

TDateTime LocalNoon(int AYear, int AMonth, int ADay)
{
    return UtcToLocalWithCurrentBias(EncodeDateTime({AYear, AMonth, ADay, 12, 0, 0, 0}));
}

TTestCertificate MakeValidBetween(const std::string& ACommonName, const TTestCertificate& AIssuer,
                                  const TBytes& ASerial, std::int64_t ANotBefore, std::int64_t ANotAfter)
{
    TCertSpec spec;
    spec.Subject = {{"C", "NL"}, {"O", "Testpraktijk"}, {"CN", ACommonName}};
    spec.Serial = ASerial;
    spec.NotBeforeUnix = ANotBefore;
    spec.NotAfterUnix = ANotAfter;
    return MakeCertificate(spec, &AIssuer);
}

TFakeOpener::TFakeOpener() : FFolder(NewTestFolder("opener"))
{
    const auto script = FFolder / "xdg-open";
    // Writes to a temporary name first, so that a reader never sees half a list.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "printf '%s\\n' \"$@\" > '" << (FFolder / "arguments.tmp").string() << "'\n"
                          << "mv '" << (FFolder / "arguments.tmp").string() << "' '"
                          << (FFolder / "arguments").string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    FOldPath = path != nullptr ? path : "";
    ::setenv("PATH", (FFolder.string() + ":" + FOldPath).c_str(), 1);
}

TFakeOpener::~TFakeOpener()
{
    ::setenv("PATH", FOldPath.c_str(), 1);
}

std::optional<std::vector<std::string>> TFakeOpener::Arguments(std::chrono::milliseconds ATimeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + ATimeout;
    while (!std::filesystem::exists(FFolder / "arguments")) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(FFolder / "arguments");
    std::vector<std::string> arguments;
    for (std::string line; std::getline(in, line);) {
        arguments.push_back(line);
    }
    return arguments;
}

std::string ReadTextFile(const std::filesystem::path& AFile)
{
    std::ifstream in(AFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TCliResult RunCli(std::vector<std::string> AArguments)
{
    AArguments.insert(AArguments.begin(), KEURVINK_CLI);
    return RunProcess(std::move(AArguments));
}

TCliResult RunProcess(std::vector<std::string> AArguments)
{
    const auto folder = NewTestFolder("run");
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::string(*variable).rfind("TZ=", 0) != 0) {
            environment.emplace_back(*variable);
        }
    }
    environment.emplace_back("TZ=UTC");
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
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    TCliResult result;
    if (spawned != 0) {
        result.Err = std::string("cannot start ") + argv[0];
        return result;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Out = ReadTextFile(folder / "out");
    result.Err = ReadTextFile(folder / "err");
    return result;
}

}  // namespace keurvink::test
