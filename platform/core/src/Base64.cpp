/*
 * Turns bytes into Base64 text and back. Both directions rest on one alphabet string: the encoder
 * indexes it, and the decoder uses a table built from it at compile time, so they cannot disagree.
 * The encoder makes one unbroken text first and cuts it into lines of 76 afterwards if asked; the
 * decoder skips those line breaks and the padding.
 */
#include "keurvink/Base64.h"

#include <array>

namespace keurvink {
namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t LineLength = 76;

constexpr std::array<std::int8_t, 256> MakeDecodeTable()
{
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) {
        v = -1;
    }
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(Alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr auto DecodeTable = MakeDecodeTable();

}  // namespace

std::string Base64Encode(TByteSpan ABytes, TBase64Lines ALines)
{
    std::string plain;
    plain.reserve((ABytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= ABytes.size(); i += 3) {
        const unsigned v = (ABytes[i] << 16) | (ABytes[i + 1] << 8) | ABytes[i + 2];
        plain += Alphabet[(v >> 18) & 63];
        plain += Alphabet[(v >> 12) & 63];
        plain += Alphabet[(v >> 6) & 63];
        plain += Alphabet[v & 63];
    }
    const std::size_t rest = ABytes.size() - i;
    if (rest > 0) {
        // One byte left over gives two digits and "==": 0x4D splits into 19 and 16, so "TQ==".
        unsigned v = ABytes[i] << 16;
        if (rest == 2) {
            v |= ABytes[i + 1] << 8;
        }
        plain += Alphabet[(v >> 18) & 63];
        plain += Alphabet[(v >> 12) & 63];
        plain += rest == 2 ? Alphabet[(v >> 6) & 63] : '=';
        plain += '=';
    }
    if (ALines == TBase64Lines::None || plain.size() <= LineLength) {
        return plain;
    }
    const std::string_view breakText = ALines == TBase64Lines::CrLf76 ? "\r\n" : "\n";
    std::string lines;
    lines.reserve(plain.size() + plain.size() / LineLength * breakText.size());
    // Breaks stand between lines only, so the text does not end in one; append stops by itself at
    // the end of a short last line.
    for (std::size_t pos = 0; pos < plain.size(); pos += LineLength) {
        if (pos > 0) {
            lines += breakText;
        }
        lines.append(plain, pos, LineLength);
    }
    return lines;
}

TBytes Base64Decode(std::string_view AText)
{
    TBytes bytes;
    bytes.reserve(AText.size() / 4 * 3);
    unsigned acc = 0;
    int bits = 0;
    for (const char c : AText) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '=') {
            continue;
        }
        const std::int8_t v = DecodeTable[static_cast<unsigned char>(c)];
        if (v < 0) {
            throw EBase64Error();
        }
        // Old bits run off the top of acc, which is defined for an unsigned value; only the lowest
        // bits still count.
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    return bytes;
}

}  // namespace keurvink
