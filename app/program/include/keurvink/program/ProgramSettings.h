#pragma once
// The settings the window reads, from the settings file at the moment they
// are needed (the program keeps no state between steps).
#include <optional>
#include <string>

namespace keurvink {

// The helpdesk's e-mail address; nullopt when the setting is missing or empty.
std::optional<std::string> HelpdeskMailAddress();
// The tax authority's page on PKIoverheid services certificates; nullopt
// when the setting is missing or empty.
std::optional<std::string> InfoPageAddress();

// The Dutch text shown in place of a missing setting, naming the setting
// and the settings file.
std::string OntbrekendeInstelling(const std::string& ANaam);

// The value of a setting that a step cannot do without. Raises Exception
// with a Dutch message naming the setting and the settings file when it is
// missing or empty.
std::string VerplichteInstelling(const std::string& ANaam);

// The port number that AText holds (decimal digits only, 1 to 65535), or
// nullopt.
std::optional<int> Poortnummer(const std::string& AText);

// The host part of the Digipoort SOAP action: a host name or address,
// optionally with ":port". Raises Exception (Dutch) when the setting is
// missing or holds anything else.
std::string DigipoortActionHost();

}  // namespace keurvink
