#pragma once
// The descrambler of the collective certificates' stored passwords. A
// password is kept only in scrambled form: each character of the scrambled
// alphabet stands for the character at the same position of the plain one.
#include <cstddef>
#include <string>

namespace keurvink {

// Both alphabets have this many characters, all different.
constexpr std::size_t OntcijferAlfabetLengte = 74;

// The two alphabets as UTF-16 code units, the units the rule counts in.
struct TOntcijferAlfabetten {
    std::u16string Versleuteld;
    std::u16string Gewoon;
};

// The alphabets from their texts (UTF-8). Raises Exception with a Dutch
// message naming the setting OntcijferVersleuteld or OntcijferGewoon when
// one is not 74 different characters of valid UTF-8 text.
TOntcijferAlfabetten MaakOntcijferAlfabetten(const std::string& AVersleuteld, const std::string& AGewoon);

// The alphabets of the settings OntcijferVersleuteld and OntcijferGewoon;
// a missing or empty one raises the Dutch message that names it, and so
// does one that MaakOntcijferAlfabetten refuses.
TOntcijferAlfabetten OntcijferAlfabetten();

// Descrambles AText: each character found in the scrambled alphabet (at its
// first place) becomes the plain character at that place; any other
// character, a blank for instance, stays as it is. The result has as many
// characters as the input.
void Ontcijfer(const std::string& AText, std::string& AResult, const TOntcijferAlfabetten& AAlfabetten);

}  // namespace keurvink
