/*
 * Supplies the table of collective certificates: which file and password apply in which period.
 * Verzamelcertificaten takes the rows from the user's ini file if there is one and the built-in
 * rows otherwise; the two are not combined. TTabelLezer goes through the text line by line,
 * collects the values of one section and turns them into a row when the section ends; a mistake
 * throws with its line number. GeldendeRij then picks the row for a moment, and
 * VersleuteldWachtwoord gives the password of that row, still to be deciphered.
 */
#include "keurvink/program/Verzamelcertificaten.h"

#include <algorithm>
#include <array>
#include <map>
#include <system_error>

#include "keurvink/Exception.h"
#include "keurvink/Streams.h"
#include "keurvink/Unicode.h"
#include "keurvink/platform/Settings.h"
#include "keurvink/program/ProgramSettings.h"

namespace keurvink {
namespace {

// The only names accepted in a section, and all of them required; SluitSectie reports the first
// one missing in this order.
const std::array<std::string, 4> Sleutels = {"Van", "Tot", "Bestand", "Wachtwoord"};

// Returns a view into AText, so that text must outlive the result. In " ab " the first kept index
// is 1 and the last is 2, giving length 2 - 1 + 1 = 2; a blank text gives an empty view.
std::string_view Trim(std::string_view AText)
{
    const auto first = AText.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return AText.substr(first, AText.find_last_not_of(" \t") - first + 1);
}

// Independent of the locale and defined for negative char values, unlike std::isdigit.
bool IsCijfer(char c)
{
    return c >= '0' && c <= '9';
}

// A date written YYYY-MM-DD that exists in the calendar, at 00:00.
std::optional<TDateTime> Datum(std::string_view AText)
{
    if (AText.size() != 10 || AText[4] != '-' || AText[7] != '-') {
        return std::nullopt;
    }
    // With each digit position checked here, getal can subtract '0' without further tests.
    for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!IsCijfer(AText[i])) {
            return std::nullopt;
        }
    }
    const auto getal = [&](std::size_t AFrom, std::size_t ALength) {
        int value = 0;
        for (std::size_t i = AFrom; i < AFrom + ALength; ++i) {
            value = value * 10 + (AText[i] - '0');
        }
        return value;
    };
    const int year = getal(0, 4);
    const int month = getal(5, 2);
    const int day = getal(8, 2);
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    const TDateTime date = EncodeDate(year, month, day);
    const TDateTimeParts back = DecodeDateTime(date);
    // 31 April comes back as 1 May: no such date.
    if (back.Year != year || back.Month != month || back.Day != day) {
        return std::nullopt;
    }
    return date;
}

// A plain file name: it is both the remote name on the server and the
// local name in the data folder, so it must not lead anywhere else.
bool IsGewoneBestandsnaam(std::string_view AName)
{
    // Refusing a leading dot rules out "." and ".." as well as hidden files.
    if (AName.empty() || AName.size() > 255 || AName[0] == '.') {
        return false;
    }
    for (const char c : AName) {
        // As unsigned char the bytes of non-ASCII UTF-8 letters are 0x80 or higher instead of
        // possibly negative, so the test for control characters lets them pass.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) {
            return false;
        }
    }
    return true;
}

// Parses one table file. FSectie, FSectienaam and FWaarden describe the section being read, FRijen
// the finished rows. Lees moves FRijen out, so a reader serves for a single call.
class TTabelLezer {
public:
    explicit TTabelLezer(std::string AFileName) : FFileName(std::move(AFileName)) {}

    std::vector<TVerzamelcertificaatRij> Lees(std::string_view AText)
    {
        std::size_t start = 0;
        int regel = 0;
        // A line break at the very end adds no extra line, since start then equals the size.
        while (start < AText.size()) {
            std::size_t end = AText.find('\n', start);
            if (end == std::string_view::npos) {
                end = AText.size();
            }
            std::string_view line = AText.substr(start, end - start);
            start = end + 1;
            ++regel;
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            if (regel == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") {
                line.remove_prefix(3);  // a byte-order mark written by an editor
            }
            Regel(regel, line);
        }
        // No header follows the last section, so it has to be closed here or its row would be
        // lost.
        SluitSectie();
        return std::move(FRijen);
    }

private:
    [[noreturn]] void Fout(int ARegel, const std::string& AReden) const
    {
        throw Exception("Het bestand met verzamelcertificaten \"" + FFileName + "\" klopt niet op regel " +
                        std::to_string(ARegel) + ": " + AReden +
                        ". Verbeter het bestand of vraag de helpdesk om een nieuw.");
    }

    // Takes one line without its line end. Blank lines and comments are skipped, a header closes
    // the previous section and opens the next, and anything else must be Naam=waarde.
    void Regel(int ARegel, std::string_view ALine)
    {
        if (!IsValidUtf8(ALine)) {
            Fout(ARegel, "de regel is geen geldige UTF-8-tekst");
        }
        const std::string_view line = Trim(ALine);
        if (line.empty() || line[0] == ';' || line[0] == '#') {
            return;
        }
        if (line[0] == '[') {
            // The size test refuses "[]": a header needs at least one character between the
            // brackets.
            if (line.back() != ']' || line.size() < 3) {
                Fout(ARegel, "\"" + std::string(line) + "\" is geen sectiekop zoals [1]");
            }
            // This must come before FSectie and FSectienaam change, so that an error in the
            // previous section points to its own header.
            SluitSectie();
            FSectie = ARegel;
            FSectienaam = std::string(line);
            return;
        }
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            // The line itself is not repeated: it may hold a password.
            Fout(ARegel, "de regel is geen Naam=waarde, sectiekop of commentaar");
        }
        // Only the first '=' splits, so a password may itself contain that sign; spaces and tabs
        // around the value are dropped.
        const std::string naam(Trim(line.substr(0, eq)));
        const std::string_view waarde = Trim(line.substr(eq + 1));
        if (std::find(Sleutels.begin(), Sleutels.end(), naam) == Sleutels.end()) {
            Fout(ARegel, "onbekende naam \"" + naam + "\" (bekend zijn Van, Tot, Bestand en Wachtwoord)");
        }
        if (FSectie == 0) {
            Fout(ARegel, naam + "= staat voor de eerste sectiekop, zoals [1]");
        }
        // emplace leaves an existing value alone and returns false in second, which is how a
        // repeated name is noticed.
        if (!FWaarden.emplace(naam, std::string(waarde)).second) {
            Fout(ARegel, naam + "= staat twee keer in sectie " + FSectienaam);
        }
        if ((naam == "Van" || naam == "Tot") && !Datum(waarde)) {
            Fout(ARegel, "\"" + std::string(waarde) + "\" is geen bestaande datum in de vorm JJJJ-MM-DD");
        }
        if (naam == "Bestand" && !IsGewoneBestandsnaam(waarde)) {
            Fout(ARegel, "\"" + std::string(waarde) +
                             "\" is geen gewone bestandsnaam (zonder map, niet beginnend met een punt)");
        }
    }

    // Turns the collected values into a row, or does nothing when no section is open. Emptying
    // FWaarden at the end keeps the names of this section from counting as duplicates in the next.
    void SluitSectie()
    {
        if (FSectie == 0) {
            return;
        }
        for (const std::string& naam : Sleutels) {
            if (FWaarden.find(naam) == FWaarden.end()) {
                Fout(FSectie, "in sectie " + FSectienaam + " ontbreekt " + naam + "=");
            }
        }
        TVerzamelcertificaatRij rij;
        // Regel has let only existing dates through, so Datum surely has a value here.
        rij.Van = *Datum(FWaarden["Van"]);
        rij.Tot = *Datum(FWaarden["Tot"]);
        rij.Bestand = FWaarden["Bestand"];
        rij.Wachtwoord = FWaarden["Wachtwoord"];
        if (rij.Van > rij.Tot) {
            Fout(FSectie, "in sectie " + FSectienaam + " ligt Van na Tot");
        }
        FRijen.push_back(std::move(rij));
        FWaarden.clear();
        FSectie = 0;
    }

    std::string FFileName;
    std::vector<TVerzamelcertificaatRij> FRijen;
    int FSectie = 0;  // the line of the open section's header; 0 before the first
    std::string FSectienaam;
    std::map<std::string, std::string> FWaarden;
};

}  // namespace

std::filesystem::path VerzamelcertificatenBestand()
{
    return platform::ConfigHome() / "keurvink" / "verzamelcertificaten.ini";
}

// The last field names the setting that VersleuteldWachtwoord reads for the password. The periods
// overlap, so the order of the rows matters: on 1 January 2013 the first two both apply, and
// GeldendeRij returns the first, splash01.gif.
std::vector<TVerzamelcertificaatRij> IngebouwdeVerzamelcertificaten()
{
    return {
        {EncodeDate(2012, 9, 4), EncodeDate(2015, 9, 4), "splash01.gif", "", "VerzamelcertificaatWachtwoord1"},
        {EncodeDate(2012, 7, 16), EncodeDate(2014, 7, 16), "cs02.pfx", "", "VerzamelcertificaatWachtwoord2"},
        {EncodeDate(2011, 7, 26), EncodeDate(2012, 7, 26), "cs01.pfx", "", "VerzamelcertificaatWachtwoord3"},
    };
}

std::vector<TVerzamelcertificaatRij> LeesVerzamelcertificaten(std::string_view AText, const std::string& AFileName)
{
    return TTabelLezer(AFileName).Lees(AText);
}

std::vector<TVerzamelcertificaatRij> Verzamelcertificaten()
{
    const std::filesystem::path bestand = VerzamelcertificatenBestand();
    std::error_code error;
    // The built-in rows are used only when the file is known to be absent. If that cannot be
    // determined, reading is tried anyway, so that the user sees the error instead of silently
    // getting other rows.
    if (!std::filesystem::exists(bestand, error) && !error) {
        return IngebouwdeVerzamelcertificaten();
    }
    TBytes inhoud;
    try {
        inhoud = ReadFileBytes(bestand, platform::TSettings::MaxFileSize);
    } catch (const std::exception& fout) {
        throw Exception("Het bestand met verzamelcertificaten \"" + bestand.string() +
                        "\" kan niet worden gelezen.\r\n" + ErrorMessage(fout));
    }
    return LeesVerzamelcertificaten(StringOfBytes(inhoud), bestand.string());
}

// Both bounds are included and the dates stand for 00:00, so a row with Tot 2015-09-04 matches up
// to midnight at the start of that day. The first match wins; without one the result is nullopt.
std::optional<TVerzamelcertificaatRij> GeldendeRij(const std::vector<TVerzamelcertificaatRij>& ARijen, TDateTime ANow)
{
    for (const TVerzamelcertificaatRij& rij : ARijen) {
        if (rij.Van <= ANow && ANow <= rij.Tot) {
            return rij;
        }
    }
    return std::nullopt;
}

// SluitSectie sets no WachtwoordInstelling, so rows from a file use their own Wachtwoord. For a
// row that names a setting, VerplichteInstelling throws when it is missing or empty.
std::string VersleuteldWachtwoord(const TVerzamelcertificaatRij& ARij)
{
    if (ARij.WachtwoordInstelling.empty()) {
        return ARij.Wachtwoord;
    }
    return VerplichteInstelling(ARij.WachtwoordInstelling);
}

}  // namespace keurvink
