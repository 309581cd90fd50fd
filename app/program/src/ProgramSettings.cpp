/*
 * Reads program settings and checks them before use. NonEmptySetting is the shared base: an empty
 * value counts as missing, which callers pass on as nullopt or, for a required setting, turn into
 * an exception that tells the user which line to add and where. DigipoortActionHost builds on the
 * required form and also checks the shape of the value.
 */
#include "keurvink/program/ProgramSettings.h"

#include <algorithm>

#include "keurvink/Exception.h"
#include "keurvink/Strings.h"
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

std::string VerplichteInstelling(const std::string& ANaam)
{
    auto value = NonEmptySetting(ANaam);
    if (!value) {
        throw Exception("De instelling " + ANaam + " ontbreekt in " + platform::TSettings::DefaultFileName().string() +
                        ". Zet daar een regel " + ANaam + "=... in; de waarde krijgt u van de helpdesk.");
    }
    return std::move(*value);
}

// The limit of five digits keeps std::stoi within int; unsuitable text becomes 0 and fails the
// range check. "00080" gives 80, while "0", "65536" and "123456" give nullopt.
std::optional<int> Poortnummer(const std::string& AText)
{
    const bool digits = !AText.empty() && AText.size() <= 5 && std::all_of(AText.begin(), AText.end(), AsciiIsDigit);
    const int port = digits ? std::stoi(AText) : 0;
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

std::string DigipoortActionHost()
{
    const std::string host = VerplichteInstelling("DigipoortActionHost");
    // A host name or IPv4 address with an optional port: nothing that would
    // change what the rest of the action address means.
    const std::size_t colon = host.find(':');
    // Without a colon this takes the whole text. "srv:8080" splits into "srv" and "8080"; "srv:"
    // fails on its empty port, and a second colon ends up in the port part and fails there.
    const std::string name = host.substr(0, colon);
    const bool nameOk = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return AsciiIsAlphaNumeric(c) || c == '.' || c == '-';
    });
    if (!nameOk || (colon != std::string::npos && !Poortnummer(host.substr(colon + 1)))) {
        throw Exception("De instelling DigipoortActionHost is geen geldige hostnaam: \"" + host +
                        "\". Zet er de naam van de Digipoort-server in, zonder http:// of pad.");
    }
    return host;
}

}  // namespace keurvink
