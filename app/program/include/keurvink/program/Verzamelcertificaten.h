#pragma once
// The collective-certificate table: which shared certificate file applies on
// which dates, and the scrambled password of each. The built-in rows are the
// default; the table file verzamelcertificaten.ini in the configuration
// folder replaces them, so that a new file can be named without a new build:
//   [1]
//   Van=2026-01-01
//   Tot=2027-01-01
//   Bestand=cs03.pfx
//   Wachtwoord=<the scrambled password>
// One section per row, examined in file order.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keurvink/DateTime.h"

namespace keurvink {

struct TVerzamelcertificaatRij {
    TDateTime Van = 0;  // the start date at 00:00 local time
    TDateTime Tot = 0;  // the end date at 00:00 local time
    std::string Bestand;
    // The scrambled password; a built-in row names the setting that holds
    // it instead.
    std::string Wachtwoord;
    std::string WachtwoordInstelling;
};

// $XDG_CONFIG_HOME/keurvink/verzamelcertificaten.ini
std::filesystem::path VerzamelcertificatenBestand();

// The built-in rows, whose passwords are the settings
// VerzamelcertificaatWachtwoord1 to 3.
std::vector<TVerzamelcertificaatRij> IngebouwdeVerzamelcertificaten();

// The rows of a table file's text; AFileName names it in messages. A line
// that is no section, key or comment, an unknown or repeated key, a key
// before the first section, a section without Van, Tot, Bestand or
// Wachtwoord, a date that is not an existing YYYY-MM-DD, a start after its
// end, or a file name that is not a plain name (no folder, no leading
// dot) raises Exception with a Dutch message naming the file and the line.
std::vector<TVerzamelcertificaatRij> LeesVerzamelcertificaten(std::string_view AText, const std::string& AFileName);

// The table in force: the table file when it exists (at most
// TSettings::MaxFileSize bytes), otherwise the built-in rows. Raises the
// table file's errors.
std::vector<TVerzamelcertificaatRij> Verzamelcertificaten();

// The first row that applies at ANow: Van <= ANow <= Tot, both bounds
// inclusive, so on the end date only the instant of midnight still belongs
// to the row. nullopt when none does.
std::optional<TVerzamelcertificaatRij> GeldendeRij(const std::vector<TVerzamelcertificaatRij>& ARijen, TDateTime ANow);

// The row's scrambled password: its own, or its setting's (a missing
// setting raises the Dutch message that names it).
std::string VersleuteldWachtwoord(const TVerzamelcertificaatRij& ARij);

}  // namespace keurvink
