// keurvink-cli: the program's steps and the store operations for users
// without a desktop and for scripts.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliHelp.h"
#include "Uitvoer.h"
#include "keurvink/program/Gebruikersmelding.h"

namespace {

using namespace keurvink::cli;

bool IsHelp(const std::string& AArgument)
{
    return AArgument == "--help" || AArgument == "-h";
}

// Whether --help stands among the options (before a "--" that ends them).
bool AsksForHelp(const std::vector<std::string>& AArguments)
{
    for (const auto& argument : AArguments) {
        if (argument == "--") {
            return false;
        }
        if (IsHelp(argument)) {
            return true;
        }
    }
    return false;
}

int ExitCodeOf(const keurvink::TFoutsoort AKind)
{
    switch (AKind) {
    case keurvink::TFoutsoort::Controle: return ExitNegative;
    case keurvink::TFoutsoort::Netwerk: return ExitNetwork;
    case keurvink::TFoutsoort::Invoer: break;
    }
    return ExitError;
}

// Runs the command and turns what escapes it into a message on standard
// error and the exit code its kind calls for.
int Run(const TCliCommand& ACommand, const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    try {
        return ACommand.Run(AArguments, AContext);
    } catch (const TCliError& error) {
        AContext.Err << error.what() << "\n";
        if (dynamic_cast<const TCliUsageError*>(&error) != nullptr) {
            AContext.Err << "(keurvink-cli " << ACommand.Name << " --help toont het gebruik.)\n";
        }
        return error.ExitCode();
    } catch (const std::exception& error) {
        AContext.Err << keurvink::Gebruikersmelding(error) << "\n";
        return ExitCodeOf(keurvink::FoutsoortVan(error));
    }
}

int Main(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    if (AArguments.empty()) {
        AContext.Err << ToolHelp();
        return ExitError;
    }
    const std::string& first = AArguments[0];
    if (IsHelp(first) || first == "help") {
        AContext.Out << ToolHelp();
        return ExitOk;
    }
    if (first == "--version") {
        AContext.Out << "keurvink-cli " << KEURVINK_VERSION << "\n";
        return ExitOk;
    }
    const std::vector<std::string> rest(AArguments.begin() + 1, AArguments.end());
    for (const auto& command : AllCommands()) {
        if (first != command.Name) {
            continue;
        }
        if (AsksForHelp(rest)) {
            AContext.Out << HelpFor(command, rest);
            return ExitOk;
        }
        return Run(command, rest, AContext);
    }
    AContext.Err << "Onbekende opdracht: " << first << "\n\n" << ToolHelp();
    return ExitError;
}

}  // namespace

int main(int argc, char** argv)
{
    // A large message passes through several buffers of its size in turn.
    // Keeping freed ones in the heap for the next instead of handing each
    // back to the system spares the system a page fault for every page of
    // every buffer.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
    // A reader that goes away (`keurvink-cli zoek | head -1`) makes a write
    // fail with EPIPE, which the output reports, instead of killing the
    // process with a signal that no script can tell from a crash.
    ::signal(SIGPIPE, SIG_IGN);

    TUitvoerBuffer outBuffer(STDOUT_FILENO);
    std::ostream out(&outBuffer);
    TCliContext context{out, std::cerr};
    int exitCode = Main(std::vector<std::string>(argv + 1, argv + argc), context);
    try {
        ControleerUitvoer(out, "-");
    } catch (const EUitvoerFout& error) {
        std::cerr << error.Message() << "\n";
        if (exitCode < ExitError) {
            exitCode = ExitError;
        }
    }
    return exitCode;
}
