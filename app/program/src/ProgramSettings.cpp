#include "keurvink/program/ProgramSettings.h"

#include "keurvink/platform/Settings.h"

namespace keurvink {
namespace {

std::optional<std::string> NonEmptySetting(const std::string& AName)
{
    auto value = platform::TSettings::Load().Get(AName);
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::string> HelpdeskMailAddress()
{
    return NonEmptySetting("HelpdeskMailAddress");
}

std::optional<std::string> InfoPageAddress()
{
    return NonEmptySetting("InfoPageAddress");
}

std::string OntbrekendeInstelling(const std::string& ANaam)
{
    return "(de instelling " + ANaam + " ontbreekt in " + platform::TSettings::DefaultFileName().string() + ")";
}

}  // namespace keurvink
