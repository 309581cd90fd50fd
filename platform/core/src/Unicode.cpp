/*
 * Converts between UTF-8 and UTF-16 and tests text for being ASCII or well-formed UTF-8. The
 * conversions never fail: what cannot be decoded becomes U+FFFD and decoding goes on behind it.
 * IsValidUtf8 applies the same rules as Utf8ToUtf16, so it tells beforehand whether that
 * conversion would have to replace anything. The functions share no state and can be called in any
 * order.
 */
#include "keurvink/Unicode.h"

#include <cstdint>
#include <cstring>

namespace keurvink {
namespace {

// Expects a code point up to 0x10FFFF that is no surrogate, which Utf16ToUtf8 ensures before
// calling. U+20AC, for example, takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& AOut, char32_t ACodePoint)
{
    if (ACodePoint < 0x80) {
        AOut += static_cast<char>(ACodePoint);
    } else if (ACodePoint < 0x800) {
        AOut += static_cast<char>(0xC0 | (ACodePoint >> 6));
        AOut += static_cast<char>(0x80 | (ACodePoint & 0x3F));
    } else if (ACodePoint < 0x10000) {
        AOut += static_cast<char>(0xE0 | (ACodePoint >> 12));
        AOut += static_cast<char>(0x80 | ((ACodePoint >> 6) & 0x3F));
        AOut += static_cast<char>(0x80 | (ACodePoint & 0x3F));
    } else {
        AOut += static_cast<char>(0xF0 | (ACodePoint >> 18));
        AOut += static_cast<char>(0x80 | ((ACodePoint >> 12) & 0x3F));
        AOut += static_cast<char>(0x80 | ((ACodePoint >> 6) & 0x3F));
        AOut += static_cast<char>(0x80 | (ACodePoint & 0x3F));
    }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view AText)
{
    std::u16string out;
    // Enough for any input: one to three bytes give one unit, four bytes give two, and a bad byte
    // gives one.
    out.reserve(AText.size());
    std::size_t i = 0;
    while (i < AText.size()) {
        const auto c = static_cast<std::uint8_t>(AText[i]);
        // The defaults for a bad byte: one U+FFFD, and only that byte is passed over, so a good
        // character right behind it is still read.
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else {
            std::size_t need = 0;
            // The smallest code point that needs this many bytes. A lower result is an overlong
            // form and is refused: C0 80 would decode to 0, below 0x80, and gives two U+FFFD
            // instead, one for each byte.
            char32_t min = 0;
            if ((c & 0xE0) == 0xC0) { need = 1; cp = c & 0x1F; min = 0x80; }
            else if ((c & 0xF0) == 0xE0) { need = 2; cp = c & 0x0F; min = 0x800; }
            else if ((c & 0xF8) == 0xF0) { need = 3; cp = c & 0x07; min = 0x10000; }
            // A sequence cut off by the end of the text is refused here, before its missing bytes
            // are read. A stray continuation byte matches no lead pattern and leaves need at 0.
            bool ok = need > 0 && i + need < AText.size();
            for (std::size_t k = 1; ok && k <= need; ++k) {
                const auto t = static_cast<std::uint8_t>(AText[i + k]);
                if ((t & 0xC0) != 0x80) { ok = false; break; }
                cp = (cp << 6) | (t & 0x3F);
            }
            if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
                ok = false;
            }
            if (ok) {
                len = need + 1;
            } else {
                cp = 0xFFFD;
            }
        }
        // Beyond 0xFFFF a surrogate pair is needed. U+1F600 less 0x10000 is 0xF600; its upper bits
        // 0x3D give D83D and its lower ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view AText)
{
    std::string out;
    out.reserve(AText.size());
    for (std::size_t i = 0; i < AText.size(); ++i) {
        char32_t cp = AText[i];
        // A high surrogate counts only with a low one right behind it, and both are then consumed:
        // D83D DE00 gives back 0x1F600. A half without its partner falls to the next branch and
        // becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < AText.size() && AText[i + 1] >= 0xDC00 &&
            AText[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (AText[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

bool IsAscii(std::string_view AText) noexcept
{
    // Eight bytes at a time: any byte with its top bit set ends it.
    std::size_t i = 0;
    for (; i + 8 <= AText.size(); i += 8) {
        std::uint64_t word = 0;
        // memcpy because the text need not be aligned for a 64-bit read. The mask tests the top
        // bit of every byte, so the byte order of the machine does not matter.
        std::memcpy(&word, AText.data() + i, 8);
        if ((word & 0x8080808080808080ULL) != 0) {
            return false;
        }
    }
    // The last bytes, fewer than eight; empty text passes both loops and counts as ASCII.
    for (; i < AText.size(); ++i) {
        if (static_cast<unsigned char>(AText[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

bool IsValidUtf8(std::string_view AText) noexcept
{
    std::size_t i = 0;
    while (i < AText.size()) {
        // Tried again at each character start, so that ASCII stretches between other characters
        // are also skipped eight bytes at a time.
        if (i + 8 <= AText.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, AText.data() + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(AText[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t need = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if ((c & 0xE0) == 0xC0) { need = 1; cp = c & 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { need = 2; cp = c & 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { need = 3; cp = c & 0x07; min = 0x10000; }
        else { return false; }
        if (i + need >= AText.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= need; ++k) {
            const auto t = static_cast<unsigned char>(AText[i + k]);
            if ((t & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (t & 0x3F);
        }
        // Besides overlong forms this refuses encoded surrogates, such as ED A0 80 for 0xD800, and
        // values past the last code point, such as F4 90 80 80 for 0x110000.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += need + 1;
    }
    return true;
}

}  // namespace keurvink
