#pragma once
// The translator's two constant tables: the code page of each character-set
// name, and the byte-translation maps between 8-bit character sets and their
// Windows counterparts.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace keurvink::charset {

using TByteMap = std::array<std::uint8_t, 256>;

struct TCharSetTable {
    std::string_view Name;
    const TByteMap& FromTable;  // a byte of the named set to the Windows side
    const TByteMap& ToTable;    // a byte of the Windows side to the named set
};

// Names compare equal when they differ at most in the case of ASCII letters.
bool SameCharSetName(std::string_view ALeft, std::string_view ARight) noexcept;

// The code page of the first row of the code-page table whose name equals
// ACharSet; 20127 (US-ASCII) for an empty or unlisted name.
int CodePageOfCharSet(std::string_view ACharSet) noexcept;

// The byte-translation tables in their fixed order.
std::span<const TCharSetTable> CharSetTables() noexcept;
// The first byte-translation table whose name equals ACharSet, or nullptr.
const TCharSetTable* FindCharSetTable(std::string_view ACharSet) noexcept;

}  // namespace keurvink::charset
