#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keurvink {

// Bytes, as distinct from text.
using TBytes = std::vector<std::uint8_t>;
using TByteSpan = std::span<const std::uint8_t>;

inline TBytes BytesOf(std::string_view AText)
{
    return TBytes(AText.begin(), AText.end());
}

// The bytes of a text where they stand, without a copy.
inline TByteSpan ByteViewOf(std::string_view AText)
{
    return TByteSpan(reinterpret_cast<const std::uint8_t*>(AText.data()), AText.size());
}

inline std::string StringOfBytes(TByteSpan ABytes)
{
    return std::string(ABytes.begin(), ABytes.end());
}

// Upper-case hexadecimal, two digits per byte, no separator.
std::string HexOf(TByteSpan ABytes);

}  // namespace keurvink
