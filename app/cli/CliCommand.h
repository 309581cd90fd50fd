#pragma once
// The command-line tool's commands. Each command lives in its own file and
// registers itself:
//   static const TCliRegistration Registration{{"zoek", "...", &RunZoek}};
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace keurvink::cli {

struct TCliContext {
    std::ostream& Out;
    std::ostream& Err;
};

using TCliRun = int (*)(const std::vector<std::string>& AArguments, TCliContext& AContext);

struct TCliCommand {
    const char* Name;
    const char* Summary;  // one Dutch line for --help
    TCliRun Run;
};

const std::vector<TCliCommand>& AllCommands();

struct TCliRegistration {
    explicit TCliRegistration(const TCliCommand& ACommand);
};

// Exit codes shared by the commands.
constexpr int ExitOk = 0;
constexpr int ExitNegative = 1;  // the answer is "no" (no certificate, test failed, ...)
constexpr int ExitError = 2;     // bad usage or an error

// Options of the form --name value, --name=value and --flag; the rest are
// positional arguments.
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
    const std::vector<std::string>& Positional() const noexcept { return FPositional; }
    // For a command that takes no file or other argument of its own.
    void RejectPositional() const;

private:
    std::vector<std::pair<std::string, std::string>> FOptions;
    std::vector<std::string> FPositional;
};

class TCliUsageError : public std::exception {
public:
    explicit TCliUsageError(std::string AMessage) : FMessage(std::move(AMessage)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

}  // namespace keurvink::cli
