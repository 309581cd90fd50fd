#pragma once
// The command-line tool's commands. Each command lives in its own file and
// registers itself with its help text:
//   static const TCliRegistration Registration{{"zoek", "...", Help, &RunZoek}};
// The same help texts answer --help and make the manual page, so the two
// never disagree.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace keurvink::cli {

struct TCliContext {
    std::ostream& Out;  // results: what a script reads
    std::ostream& Err;  // messages: why a command could not do its work
};

using TCliRun = int (*)(const std::vector<std::string>& AArguments, TCliContext& AContext);

// A subcommand, such as "certificaten lijst": its name and help text.
struct TCliSubcommand {
    const char* Name;
    const char* Help;
};

struct TCliCommand {
    const char* Name;
    const char* Summary;  // one Dutch line for the tool's --help
    const char* Help;     // the whole text of "keurvink-cli NAME --help"
    TCliRun Run;
    std::vector<TCliSubcommand> Subcommands = {};
};

const std::vector<TCliCommand>& AllCommands();

struct TCliRegistration {
    explicit TCliRegistration(const TCliCommand& ACommand);
};

// Exit codes, the same for every command.
constexpr int ExitOk = 0;
constexpr int ExitNegative = 1;  // the check itself failed: no valid certificate, the key cannot sign, the server
                                 // refused the upload
constexpr int ExitError = 2;     // usage, settings or input error, or a write that failed
constexpr int ExitNetwork = 3;   // the network or the server cannot be reached

// A subcommand ("sleutel maak") and what runs it.
struct TCliOpdracht {
    const char* Name;
    TCliRun Run;
};

// Runs the subcommand that AArguments starts with, on the arguments after
// it. No subcommand, or one that ACommand does not have, raises
// TCliUsageError with AGebruik.
int RunOpdracht(const char* ACommand, const char* AGebruik, const std::vector<TCliOpdracht>& AOpdrachten,
                const std::vector<std::string>& AArguments, TCliContext& AContext);

// The exit codes as the help texts and the manual page state them.
extern const char* const AfsluitcodesTekst;

// Options of the form --name value, --name=value and --flag; the rest are
// positional arguments. "--" ends the options.
class TCliOptions {
public:
    // AValued names the options that take a value, AFlags those that do not;
    // anything else raises TCliUsageError.
    TCliOptions(const std::vector<std::string>& AArguments, const std::vector<std::string>& AValued,
                const std::vector<std::string>& AFlags);

    bool Has(const std::string& AName) const;
    std::optional<std::string> Value(const std::string& AName) const;
    // Every value of a repeatable option, in order.
    std::vector<std::string> Values(const std::string& AName) const;
    // The value of a whole-number option between AMin and AMax (both
    // inclusive); nullopt when the option is absent. Anything else, a value
    // outside the range included, raises TCliUsageError naming the range.
    std::optional<std::int64_t> WholeNumber(const std::string& AName, std::int64_t AMin, std::int64_t AMax) const;
    const std::vector<std::string>& Positional() const noexcept { return FPositional; }
    // For a command that takes no file or other argument of its own.
    void RejectPositional() const;

private:
    std::vector<std::pair<std::string, std::string>> FOptions;
    std::vector<std::string> FPositional;
};

// An error that decides the exit code itself, with a Dutch message for
// standard error.
class TCliError : public std::exception {
public:
    TCliError(std::string AMessage, int AExitCode) : FMessage(std::move(AMessage)), FExitCode(AExitCode) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    int ExitCode() const noexcept { return FExitCode; }

private:
    std::string FMessage;
    int FExitCode;
};

// Bad usage: exit 2.
class TCliUsageError : public TCliError {
public:
    explicit TCliUsageError(std::string AMessage) : TCliError(std::move(AMessage), ExitError) {}
};

// The answer is no (no such certificate): exit 1.
class TCliNegative : public TCliError {
public:
    explicit TCliNegative(std::string AMessage) : TCliError(std::move(AMessage), ExitNegative) {}
};

}  // namespace keurvink::cli
