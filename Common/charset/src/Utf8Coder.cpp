#include "Utf8Coder.h"

#include <cstdint>
#include <cstring>

namespace keurvink::charset {
namespace {

constexpr std::uint64_t HighBits = 0x8080808080808080ULL;

// Code units that start with eight ASCII characters are copied eight at a
// time; most XML is ASCII.
bool EightAscii(const char16_t* AUnits)
{
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::memcpy(&first, AUnits, sizeof first);
    std::memcpy(&second, AUnits + 4, sizeof second);
    return ((first | second) & 0xFF80FF80FF80FF80ULL) == 0;
}

bool EightAscii(const std::uint8_t* ABytes)
{
    std::uint64_t word = 0;
    std::memcpy(&word, ABytes, sizeof word);
    return (word & HighBits) == 0;
}

std::size_t EncodedSize(std::u16string_view ASource)
{
    std::size_t size = ASource.size();
    for (const char16_t unit : ASource) {
        size += (unit >= 0x80) + (unit >= 0x800);
    }
    return size;
}

bool IsContinuation(std::uint8_t AByte)
{
    return (AByte & 0xC0) == 0x80;
}

// What stands for a sequence broken by the byte ABroken.
char16_t Broken(std::uint8_t ABroken)
{
    return ABroken == 0x20 ? u' ' : u'\u20AC';
}

}  // namespace

TBytes Utf8EncodeChars(std::u16string_view ASource)
{
    TBytes bytes(EncodedSize(ASource));
    std::uint8_t* out = bytes.data();
    const char16_t* in = ASource.data();
    const char16_t* const end = in + ASource.size();
    while (in < end) {
        if (end - in >= 8 && EightAscii(in)) {
            for (int i = 0; i < 8; ++i) {
                out[i] = static_cast<std::uint8_t>(in[i]);
            }
            in += 8;
            out += 8;
            continue;
        }
        const char16_t unit = *in++;
        if (unit < 0x80) {
            *out++ = static_cast<std::uint8_t>(unit);
        } else if (unit < 0x800) {
            *out++ = static_cast<std::uint8_t>(0xC0 | (unit >> 6));
            *out++ = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
        } else {
            *out++ = static_cast<std::uint8_t>(0xE0 | (unit >> 12));
            *out++ = static_cast<std::uint8_t>(0x80 | ((unit >> 6) & 0x3F));
            *out++ = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
        }
    }
    return bytes;
}

std::u16string Utf8DecodeBytes(TByteSpan ASource)
{
    // Every sequence yields one code unit at most, so the input's length is
    // enough room.
    std::u16string text(ASource.size(), u'\0');
    char16_t* out = text.data();
    const std::uint8_t* const in = ASource.data();
    const std::size_t size = ASource.size();
    std::size_t position = 0;
    // The byte at the read position, or a zero byte once the input is used
    // up: the decoder never looks beyond it.
    const auto next = [&]() -> std::uint8_t { return position < size ? in[position++] : (++position, 0); };
    while (position < size) {
        if (size - position >= 8 && EightAscii(in + position)) {
            for (int i = 0; i < 8; ++i) {
                out[i] = in[position + i];
            }
            out += 8;
            position += 8;
            continue;
        }
        const std::uint8_t lead = in[position++];
        if (lead < 0x80) {
            *out++ = lead;
            continue;
        }
        // Lead bytes are not checked: with bit 0x20 set (0xA0 to 0xBF, 0xE0
        // to 0xFF) a three-byte sequence follows, otherwise a two-byte one.
        unsigned value = lead & 0x3F;
        if ((value & 0x20) != 0) {
            const std::uint8_t trail = next();
            if (!IsContinuation(trail)) {
                *out++ = Broken(trail);
                continue;
            }
            value = (value << 6) | (trail & 0x3F);
        }
        const std::uint8_t trail = next();
        *out++ = IsContinuation(trail) ? static_cast<char16_t>((value << 6) | (trail & 0x3F)) : Broken(trail);
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
    return text;
}

}  // namespace keurvink::charset
