// keurvink-cli: the program's steps and the store operations for users
// without a desktop and for scripts.
#include <malloc.h>

#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "keurvink/Exception.h"

namespace {

void PrintHelp(std::ostream& AOut)
{
    AOut << "Gebruik: keurvink-cli OPDRACHT [OPTIES]\n\nOpdrachten:\n";
    for (const auto& command : keurvink::cli::AllCommands()) {
        AOut << "  " << std::left << std::setw(16) << command.Name << command.Summary << "\n";
    }
    AOut << "\n  keurvink-cli OPDRACHT --help toont de opties van een opdracht.\n";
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
    using namespace keurvink::cli;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    TCliContext context{std::cout, std::cerr};
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
        PrintHelp(std::cout);
        return arguments.empty() ? ExitError : ExitOk;
    }
    for (const auto& command : AllCommands()) {
        if (arguments[0] == command.Name) {
            try {
                return command.Run(std::vector<std::string>(arguments.begin() + 1, arguments.end()), context);
            } catch (const TCliUsageError& error) {
                std::cerr << error.what() << "\n";
                return ExitError;
            } catch (const std::exception& error) {
                std::cerr << keurvink::ErrorMessage(error) << "\n";
                return ExitError;
            }
        }
    }
    std::cerr << "Onbekende opdracht: " << arguments[0] << "\n\n";
    PrintHelp(std::cerr);
    return ExitError;
}
