// Writes the Cyrillic byte-translation maps of the translator as C++ arrays,
// each derived from the two code pages it maps between by the platform's
// code-page converters (glibc iconv), so that no byte value is typed by hand.
//
//   make_cyrillic_tables OUTPUT.inc
//
// A map takes a byte of one code page to the byte of the same character in
// the other. Bytes 0x00 to 0x7F, bytes the first code page does not define
// and characters the second cannot hold map to themselves.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "keurvink/platform/CodePage.h"

namespace {

using keurvink::platform::TCodePageConverter;
using TByteMap = std::array<std::uint8_t, 256>;

constexpr int Windows1251 = 1251;
constexpr int Koi8R = 20866;

struct TRecoding {
    const char* Identifier;  // of the pair of arrays <Identifier>FromTable, <Identifier>ToTable
    int CodePage;            // the named character set; the other side is Windows-1251
    bool LettersOnly;        // only the Cyrillic letters move
    bool FromWindows;        // the FromTable maps Windows-1251 to the named set
};

// FromTable: a byte of the named set to the Windows side; ToTable the other
// way. KOI8-WIN and WIN-KOI8 recode only the letters, each in the direction
// its name says.
constexpr TRecoding Recodings[] = {
    {"Ibm866", 866, false, false},
    {"Iso88595", 28595, false, false},
    {"Koi8R", Koi8R, false, false},
    {"Koi8U", 21866, false, false},
    {"Koi8Win", Koi8R, true, false},
    {"WinKoi8", Koi8R, true, true},
    {"XMacCyrillic", 10007, false, false},
};

bool IsCyrillicLetter(char16_t ACharacter)
{
    return ACharacter >= u'\u0400' && ACharacter <= u'\u04FF';
}

TByteMap Recode(int AFrom, int ATo, bool ALettersOnly)
{
    TCodePageConverter from(AFrom);
    TCodePageConverter to(ATo);
    TByteMap map{};
    for (int byte = 0; byte < 256; ++byte) {
        map[byte] = static_cast<std::uint8_t>(byte);
        if (byte < 0x80) {
            continue;
        }
        const std::uint8_t in[] = {static_cast<std::uint8_t>(byte)};
        const std::u16string character = from.GetString(in);
        // U+FFFD: a byte the code page does not define.
        if (character.size() != 1 || character[0] == u'\uFFFD' || (ALettersOnly && !IsCyrillicLetter(character[0]))) {
            continue;
        }
        const keurvink::TBytes out = to.GetBytes(character);
        // '?': the converter's stand-in for a character the code page cannot hold.
        if (out.size() != 1 || (out[0] == '?' && character[0] != u'?')) {
            continue;
        }
        map[byte] = out[0];
    }
    return map;
}

void WriteMap(std::ostream& AOut, const std::string& AName, const TByteMap& AMap)
{
    AOut << "inline constexpr TByteMap " << AName << " = {{";
    for (int byte = 0; byte < 256; ++byte) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", AMap[byte]);
        AOut << (byte % 16 == 0 ? "\n    " : " ") << hex << (byte < 255 ? "," : "");
    }
    AOut << "\n}};\n\n";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_cyrillic_tables OUTPUT.inc\n";
        return 2;
    }
    // Written beside the output and renamed over it, so that a failed run
    // leaves no half-written tables behind.
    const std::filesystem::path output = argv[1];
    std::filesystem::path partial = output;
    partial += ".partial";
    try {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << "// Generated at build time by make_cyrillic_tables from the platform's code\n"
               "// pages. Do not edit.\n\n";
        for (const TRecoding& recoding : Recodings) {
            const int named = recoding.CodePage;
            const int first = recoding.FromWindows ? Windows1251 : named;
            const int second = recoding.FromWindows ? named : Windows1251;
            WriteMap(out, std::string(recoding.Identifier) + "FromTable", Recode(first, second, recoding.LettersOnly));
            WriteMap(out, std::string(recoding.Identifier) + "ToTable", Recode(second, first, recoding.LettersOnly));
        }
        out.close();
        if (!out) {
            std::cerr << "make_cyrillic_tables: cannot write " << partial << "\n";
            return 1;
        }
        std::filesystem::rename(partial, output);
    } catch (const std::exception& error) {
        std::cerr << "make_cyrillic_tables: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
