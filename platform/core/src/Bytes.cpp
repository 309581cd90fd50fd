/*
 * Writes each byte as two uppercase hex digits, high half first, so 0x0A gives "0A".
 */
#include "keurvink/Bytes.h"

namespace keurvink {

std::string HexOf(TByteSpan ABytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(ABytes.size() * 2);
    for (const std::uint8_t b : ABytes) {
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
    }
    return hex;
}

}  // namespace keurvink
