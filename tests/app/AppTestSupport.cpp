/*
 * Prepares the user data, certificates and processes that tests of the program run against. The
 * store and PKIoverheid helpers change files of the current test user, so a test that switches to
 * a fresh data folder must do so before calling them. TFakeOpener works through the PATH of the
 * test process: it has to exist before the code under test looks for xdg-open, and the script
 * hands its arguments back through a file that Arguments polls. TStartedManagers keeps no list of
 * its own but searches /proc anew on each call, so it also finds managers started before it was
 * constructed.
 */
#include "AppTestSupport.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "TestFolders.h"
#include "keurvink/platform/Settings.h"
#include "keurvink/program/FileUtils.h"

namespace keurvink::test {

void BreakPersonalStore()
{
    const auto folder = platform::DataHome() / "keurvink";
    std::filesystem::create_directories(folder);
    // create_directories leaves the mode of a folder that already exists alone; this makes it 0700
    // in either case.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    std::ofstream(folder / "store.db", std::ios::binary | std::ios::trunc) << "dit is geen certificaatarchief\n";
}

std::int64_t NoonUtc(int AYear, int AMonth, int ADay)
{
    // From milliseconds to seconds: noon on 2 January 1970 is 129600000 ms and returns 129600.
    return DateTimeToUnixMs(EncodeDateTime({AYear, AMonth, ADay, 12, 0, 0, 0})) / 1000;
}

TDateTime LocalNoon(int AYear, int AMonth, int ADay)
{
    return UtcToLocalWithCurrentBias(EncodeDateTime({AYear, AMonth, ADay, 12, 0, 0, 0}));
}

TTestCertificate MakeValidBetween(const std::string& ACommonName, const TTestCertificate& AIssuer,
                                  const TBytes& ASerial, std::int64_t ANotBefore, std::int64_t ANotAfter)
{
    // Extended key usages and policies are left at TCertSpec's defaults here, unlike in
    // MakeDienstcertificaat.
    TCertSpec spec;
    spec.Subject = {{"C", "NL"}, {"O", "Testpraktijk"}, {"CN", ACommonName}};
    spec.Serial = ASerial;
    spec.NotBeforeUnix = ANotBefore;
    spec.NotAfterUnix = ANotAfter;
    return MakeCertificate(spec, &AIssuer);
}

TTestCertificate MakeDienstcertificaat(const std::string& ACommonName, const TTestCertificate& ARoot,
                                       const TBytes& ASerial, std::optional<std::int64_t> ANotBefore,
                                       std::optional<std::int64_t> ANotAfter)
{
    TCertSpec spec;
    spec.Subject = {{"C", "NL"}, {"O", "Testpraktijk"}, {"serialNumber", "00000003123456780000"}, {"CN", ACommonName}};
    spec.Serial = ASerial;
    spec.NotBeforeUnix = ANotBefore;
    spec.NotAfterUnix = ANotAfter;
    spec.ExtendedKeyUsages = {"clientAuth"};
    spec.Policies = {"2.16.528.1.1003.1.2.8.6"};
    return MakeCertificate(spec, &ARoot);
}

void VertrouwAlsPkiOverheid(const TTestCertificate& ARoot)
{
    WritePkiOverheidRoots(ARoot.Pem());
}

void VergeetPkiOverheidWortels()
{
    WritePkiOverheidRoots("");
}

namespace {

// PATH as it is, with AFolder before it.
std::string PathStartingWith(const std::filesystem::path& AFolder)
{
    // getenv gives null when PATH is unset, and a null pointer may not be appended to a string.
    const char* path = std::getenv("PATH");
    return AFolder.string() + ":" + (path != nullptr ? path : "");
}

}  // namespace

// FFolder must stay declared before FPath: members are built in declaration order, and the new
// PATH is made from the folder.
TFakeOpener::TFakeOpener() : FFolder(NewTestFolder("opener")), FPath("PATH", PathStartingWith(FFolder))
{
    const auto script = FFolder / "xdg-open";
    // Writes to a temporary name first, so that a reader never sees half a list.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "printf '%s\\n' \"$@\" > '" << (FFolder / "arguments.tmp").string() << "'\n"
                          << "mv '" << (FFolder / "arguments.tmp").string() << "' '"
                          << (FFolder / "arguments").string() << "'\n";
    // A PATH search passes over a file without the execute bit. The temporary stream above is
    // closed at the end of its statement, so the script is complete before it can be run.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

TFakeOpener::~TFakeOpener() = default;

std::optional<std::vector<std::string>> TFakeOpener::Arguments(std::chrono::milliseconds ATimeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + ATimeout;
    // The file is looked for before the clock, so even a timeout of zero checks once.
    while (!std::filesystem::exists(FFolder / "arguments")) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(FFolder / "arguments");
    std::vector<std::string> arguments;
    // One line is one argument, spaces included. A call without arguments gives one empty string,
    // because printf still prints its format once.
    for (std::string line; std::getline(in, line);) {
        arguments.push_back(line);
    }
    return arguments;
}

TStartedManagers::~TStartedManagers()
{
    for (const pid_t pid : Running()) {
        ::kill(pid, SIGTERM);
    }
    // ShellOpen's reaper collects them; wait until they are gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Bounded, so that a manager that ignores SIGTERM delays the test by ten seconds at most
    // instead of hanging it.
    while (!Running().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<pid_t> TStartedManagers::Running() const
{
    // The comparison below is exact: the resolved path of this executable, then the option, and
    // nothing after it.
    const std::vector<std::string> command{std::filesystem::read_symlink("/proc/self/exe").string(),
                                           CertificaatbeheerOptie};
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only process folders have names of digits alone: "1234" passes, "self" does not. This
        // also keeps the stol of the name below from throwing.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // The parent is the second field after the command name in parentheses.
        std::string stat;
        // A process may end during the scan. Its stat then cannot be opened, the string stays
        // empty and the entry is skipped.
        std::getline(std::ifstream(entry.path() / "stat"), stat);
        // The last parenthesis counts, since a command name may itself contain one. In "12 (a) b)
        // S 77 1" the four characters ") S " are skipped and stol reads 77.
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 4 >= stat.size() ||
            std::stol(stat.substr(close + 4)) != ::getpid()) {
            continue;
        }
        std::ifstream cmdline(entry.path() / "cmdline");
        std::vector<std::string> arguments;
        // Each argument ends in a NUL, so the last one adds no empty element.
        for (std::string argument; std::getline(cmdline, argument, '\0');) {
            arguments.push_back(argument);
        }
        // A child that has exited but is not yet collected has an empty cmdline, and so no longer
        // counts as running.
        if (arguments == command) {
            found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return found;
}

std::vector<pid_t> TStartedManagers::WaitForOne(std::chrono::milliseconds ATimeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + ATimeout;
    std::vector<pid_t> running;
    // Scans before it looks at the clock, and returns the last scan as it was, which may hold more
    // than one process.
    while ((running = Running()).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return running;
}

TCliResult RunCli(std::vector<std::string> AArguments, const std::filesystem::path& AInput)
{
    // The program's path goes first, as RunProgram takes it from the list; the list is a copy, so
    // the caller's stays unchanged.
    AArguments.insert(AArguments.begin(), KEURVINK_CLI);
    return RunProgram(AArguments, AInput, {"TZ=UTC"});
}

const char* CliProgram()
{
    return KEURVINK_CLI;
}

}  // namespace keurvink::test
