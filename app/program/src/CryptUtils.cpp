/*
 * Replaces characters of a text by means of two equally long alphabets taken from the settings.
 * Each alphabet is checked for valid UTF-8, length and repeated characters before use, and
 * Ontcijfer relies on those checks for its indexing.
 */
#include "keurvink/program/CryptUtils.h"

#include "keurvink/Exception.h"
#include "keurvink/Unicode.h"
#include "keurvink/program/ProgramSettings.h"

namespace keurvink {
namespace {

std::u16string Alfabet(const std::string& ANaam, const std::string& AWaarde)
{
    const std::string zo = "De instelling " + ANaam + " moet " + std::to_string(OntcijferAlfabetLengte) +
                           " verschillende tekens bevatten (de waarde krijgt u van de helpdesk)";
    if (!IsValidUtf8(AWaarde)) {
        throw Exception(zo + ", maar is geen geldige UTF-8-tekst.");
    }
    const std::u16string alfabet = Utf8ToUtf16(AWaarde);
    // Counts UTF-16 units, so a character outside the basic plane counts as two.
    if (alfabet.size() != OntcijferAlfabetLengte) {
        throw Exception(zo + ", maar bevat er " + std::to_string(alfabet.size()) + ".");
    }
    // Places, not the character: together with a scrambled password the
    // alphabets give the password away, so no message shows them.
    for (std::size_t i = 0; i < alfabet.size(); ++i) {
        // Searching from i + 1 keeps a character from matching itself. Places are told from 1:
        // equal characters at index 0 and 3 are reported as places 1 and 4.
        const std::size_t weer = alfabet.find(alfabet[i], i + 1);
        if (weer != std::u16string::npos) {
            throw Exception(zo + ", maar het teken op plaats " + std::to_string(i + 1) + " staat er ook op plaats " +
                            std::to_string(weer + 1) + ".");
        }
    }
    return alfabet;
}

}  // namespace

TOntcijferAlfabetten MaakOntcijferAlfabetten(const std::string& AVersleuteld, const std::string& AGewoon)
{
    return {Alfabet("OntcijferVersleuteld", AVersleuteld), Alfabet("OntcijferGewoon", AGewoon)};
}

TOntcijferAlfabetten OntcijferAlfabetten()
{
    const std::string versleuteld = VerplichteInstelling("OntcijferVersleuteld");
    const std::string gewoon = VerplichteInstelling("OntcijferGewoon");
    return MaakOntcijferAlfabetten(versleuteld, gewoon);
}

void Ontcijfer(const std::string& AText, std::string& AResult, const TOntcijferAlfabetten& AAlfabetten)
{
    std::u16string result = Utf8ToUtf16(AText);
    for (char16_t& c : result) {
        const std::size_t plaats = AAlfabetten.Versleuteld.find(c);
        if (plaats != std::u16string::npos) {
            // The third character of Versleuteld becomes the third of Gewoon; equal lengths keep
            // the index within range. Characters not in the alphabet stay as they are, and a
            // replaced one is not looked up again.
            c = AAlfabetten.Gewoon[plaats];
        }
    }
    AResult = Utf16ToUtf8(result);
}

}  // namespace keurvink
