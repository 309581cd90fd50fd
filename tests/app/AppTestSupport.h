#pragma once
// What the program's tests share: a personal store that cannot be opened,
// certificates with fixed dates, and a stand-in for the desktop's opener.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "Process.h"
#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/DateTime.h"

namespace keurvink::test {

// Replaces the current data folder's store file by bytes that are no store,
// so that opening "MY" fails.
void BreakPersonalStore();

// UTC seconds since 1970 of a date at 12:00 UTC: the same calendar date in
// every time zone within twelve hours of UTC.
std::int64_t NoonUtc(int AYear, int AMonth, int ADay);

// The local date-time at 12:00 UTC of that date, as the certificates give it.
TDateTime LocalNoon(int AYear, int AMonth, int ADay);

// An end-entity certificate issued by AIssuer with the given serial octets,
// valid between the two instants (UTC seconds).
TTestCertificate MakeValidBetween(const std::string& ACommonName, const TTestCertificate& AIssuer,
                                  const TBytes& ASerial, std::int64_t ANotBefore, std::int64_t ANotAfter);

// A services certificate as Digipoort takes it: an OIN in the subject, the
// G1 services server policy, clientAuth, issued by ARoot and valid between
// the two instants (UTC seconds) or, without them, for a year from now.
TTestCertificate MakeDienstcertificaat(const std::string& ACommonName, const TTestCertificate& ARoot,
                                       const TBytes& ASerial = {}, std::optional<std::int64_t> ANotBefore = {},
                                       std::optional<std::int64_t> ANotAfter = {});
// Makes ARoot the one PKIoverheid root of the test's user besides the
// built-in ones: keurvink/pkioverheid-wortels.pem in $XDG_CONFIG_HOME holds
// it alone afterwards.
void VertrouwAlsPkiOverheid(const TTestCertificate& ARoot);
// Removes that file: only the built-in roots are PKIoverheid's.
void VergeetPkiOverheidWortels();

using TCliResult = TProgramResult;

// Runs keurvink-cli as a process with the test's folders, in UTC so that the
// times it prints do not depend on the machine's zone, with standard input
// read from AInput (empty: /dev/null).
TCliResult RunCli(std::vector<std::string> AArguments, const std::filesystem::path& AInput = {});
// The path of keurvink-cli, for a test that starts it another way.
const char* CliProgram();

// An "xdg-open" that only writes down its arguments, first on PATH while it
// lives; the previous PATH comes back when it goes.
class TFakeOpener {
public:
    TFakeOpener();
    ~TFakeOpener();
    TFakeOpener(const TFakeOpener&) = delete;
    TFakeOpener& operator=(const TFakeOpener&) = delete;

    // The arguments of the first call, waiting up to ATimeout for it;
    // nullopt when there was none.
    std::optional<std::vector<std::string>> Arguments(std::chrono::milliseconds ATimeout) const;

private:
    std::filesystem::path FFolder;
    TScopedVariable FPath;
};

// The certificate managers that ShellOpen("certmgr.msc") started from this
// process: its own executable with the manager's argument, running. Ends
// every one that is still running when it goes, so that none outlives the
// test (it would hold the test's output open).
class TStartedManagers {
public:
    TStartedManagers() = default;
    ~TStartedManagers();
    TStartedManagers(const TStartedManagers&) = delete;
    TStartedManagers& operator=(const TStartedManagers&) = delete;

    // Those running now.
    std::vector<pid_t> Running() const;
    // Waits up to ATimeout until one runs; empty when none came.
    std::vector<pid_t> WaitForOne(std::chrono::milliseconds ATimeout) const;
};

}  // namespace keurvink::test
