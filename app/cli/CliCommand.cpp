/*
 * Holds the registry of commands and the parsing of their arguments. Static TCliRegistration
 * objects fill the registry during start-up, and AllCommands gives read access to it. A command
 * builds a TCliOptions from its arguments, which refuses unknown options at once, and then queries
 * it by name. Errors in usage are thrown as TCliUsageError, which carries its own exit code.
 */
#include "CliCommand.h"

#include <algorithm>
#include <charconv>

namespace keurvink::cli {
namespace {

// A static inside a function is created at first use. A registration in another file can therefore
// run before this file's own globals are initialised and still find a working list.
std::vector<TCliCommand>& Registry()
{
    static std::vector<TCliCommand> commands;
    return commands;
}

}  // namespace

const char* const AfsluitcodesTekst =
    "Afsluitcode:\n"
    "  0  gelukt\n"
    "  1  de controle zelf is mislukt: geen geldig certificaat, de sleutel kan niet ondertekenen,\n"
    "     de server weigert het statusrapport\n"
    "  2  fout in het gebruik, een instelling of de invoer, of de uitvoer kon niet worden geschreven\n"
    "  3  de server of het netwerk is niet bereikbaar\n";

const std::vector<TCliCommand>& AllCommands()
{
    return Registry();
}

TCliRegistration::TCliRegistration(const TCliCommand& ACommand)
{
    // In alphabetical order, whatever order the linker gives the files.
    auto& commands = Registry();
    // Finds the first command with a later name and inserts before it: "sleutel" goes between
    // "certificaten" and "zoek". The string_view makes this a comparison of text; two bare char
    // pointers would be compared by address.
    const auto at = std::find_if(commands.begin(), commands.end(), [&](const TCliCommand& AOther) {
        return std::string_view(ACommand.Name) < AOther.Name;
    });
    commands.insert(at, ACommand);
}

int RunOpdracht(const char* ACommand, const char* AGebruik, const std::vector<TCliOpdracht>& AOpdrachten,
                const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    if (AArguments.empty()) {
        throw TCliUsageError(std::string("Noem een opdracht.\n\n") + AGebruik);
    }
    const std::vector<std::string> rest(AArguments.begin() + 1, AArguments.end());
    for (const auto& opdracht : AOpdrachten) {
        if (AArguments[0] == opdracht.Name) {
            return opdracht.Run(rest, AContext);
        }
    }
    throw TCliUsageError("Onbekende opdracht: " + std::string(ACommand) + " " + AArguments[0] + "\n\n" + AGebruik);
}

TCliOptions::TCliOptions(const std::vector<std::string>& AArguments, const std::vector<std::string>& AValued,
                         const std::vector<std::string>& AFlags)
{
    auto known = [](const std::vector<std::string>& AList, const std::string& AName) {
        return std::find(AList.begin(), AList.end(), AName) != AList.end();
    };
    bool onlyPositional = false;
    for (std::size_t i = 0; i < AArguments.size(); ++i) {
        const std::string& argument = AArguments[i];
        // Too short or without leading "--" means positional, so "-" can stand for standard input
        // or output and "-x" is an ordinary argument. The first "--" is dropped, and everything
        // after it is positional, even "--json".
        if (onlyPositional || argument.size() < 3 || argument.rfind("--", 0) != 0) {
            if (argument == "--" && !onlyPositional) {
                onlyPositional = true;
                continue;
            }
            FPositional.push_back(argument);
            continue;
        }
        std::string name = argument.substr(2);
        std::optional<std::string> value;
        // Splits at the first "=" only: "--store=a=b" gives the name "store" and the value "a=b".
        // "--store=" gives an empty value, which still counts as given.
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (known(AValued, name)) {
            if (!value) {
                if (i + 1 >= AArguments.size()) {
                    throw TCliUsageError("De optie --" + name + " heeft een waarde nodig.");
                }
                // Takes the next argument as it is and moves the loop past it, so that it is not
                // parsed again as an option or file name.
                value = AArguments[++i];
            }
            FOptions.emplace_back(name, *value);
        } else if (known(AFlags, name) && !value) {
            // A flag is stored with an empty value, so Has finds it in the same list as the other
            // options.
            FOptions.emplace_back(name, "");
        } else if (known(AFlags, name)) {
            throw TCliUsageError("De optie --" + name + " heeft geen waarde.");
        } else {
            throw TCliUsageError("Onbekende optie: --" + name);
        }
    }
}

bool TCliOptions::Has(const std::string& AName) const
{
    return std::any_of(FOptions.begin(), FOptions.end(), [&](const auto& option) { return option.first == AName; });
}

// The last one given wins: "--store CA --store MY" yields MY. Values returns both.
std::optional<std::string> TCliOptions::Value(const std::string& AName) const
{
    std::optional<std::string> last;
    for (const auto& [name, value] : FOptions) {
        if (name == AName) {
            last = value;
        }
    }
    return last;
}

std::vector<std::string> TCliOptions::Values(const std::string& AName) const
{
    std::vector<std::string> values;
    for (const auto& [name, value] : FOptions) {
        if (name == AName) {
            values.push_back(value);
        }
    }
    return values;
}

std::optional<std::int64_t> TCliOptions::WholeNumber(const std::string& AName, std::int64_t AMin,
                                                     std::int64_t AMax) const
{
    const auto text = Value(AName);
    if (!text) {
        return std::nullopt;
    }
    // Digits only: no sign, no blanks, no hexadecimal or exponent; a number
    // too large for the type is as wrong as one just above the range.
    std::int64_t number = 0;
    const char* const end = text->data() + text->size();
    // from_chars accepts a minus sign and stops quietly at the first wrong character, so its
    // result alone is not enough. "-5" fails on digitsOnly, "12a" on digitsOnly and stop, and a
    // number too large for 64 bits on error.
    const auto [stop, error] = std::from_chars(text->data(), end, number);
    const bool digitsOnly =
        !text->empty() && std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digitsOnly || error != std::errc() || stop != end || number < AMin || number > AMax) {
        throw TCliUsageError("--" + AName + " is een geheel getal van " + std::to_string(AMin) + " tot en met " +
                             std::to_string(AMax) + "; \"" + *text + "\" is dat niet.");
    }
    return number;
}

void TCliOptions::RejectPositional() const
{
    if (!FPositional.empty()) {
        throw TCliUsageError("Onverwacht argument: " + FPositional.front());
    }
}

}  // namespace keurvink::cli
