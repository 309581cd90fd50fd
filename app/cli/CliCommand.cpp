#include "CliCommand.h"

#include <algorithm>

namespace keurvink::cli {
namespace {

std::vector<TCliCommand>& Registry()
{
    static std::vector<TCliCommand> commands;
    return commands;
}

}  // namespace

const std::vector<TCliCommand>& AllCommands()
{
    return Registry();
}

TCliRegistration::TCliRegistration(const TCliCommand& ACommand)
{
    Registry().push_back(ACommand);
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
        if (onlyPositional || argument.size() < 3 || argument.rfind("--", 0) != 0) {
            if (argument == "--") {
                onlyPositional = true;
                continue;
            }
            FPositional.push_back(argument);
            continue;
        }
        std::string name = argument.substr(2);
        std::optional<std::string> value;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (known(AValued, name)) {
            if (!value) {
                if (i + 1 >= AArguments.size()) {
                    throw TCliUsageError("De optie --" + name + " heeft een waarde nodig.");
                }
                value = AArguments[++i];
            }
            FOptions.emplace_back(name, *value);
        } else if (known(AFlags, name) && !value) {
            FOptions.emplace_back(name, "");
        } else {
            throw TCliUsageError("Onbekende optie: --" + name);
        }
    }
}

bool TCliOptions::Has(const std::string& AName) const
{
    return std::any_of(FOptions.begin(), FOptions.end(), [&](const auto& option) { return option.first == AName; });
}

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

void TCliOptions::RejectPositional() const
{
    if (!FPositional.empty()) {
        throw TCliUsageError("Onverwacht argument: " + FPositional.front());
    }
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

}  // namespace keurvink::cli
