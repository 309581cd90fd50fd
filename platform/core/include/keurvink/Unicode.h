#pragma once
#include <string>
#include <string_view>

namespace keurvink {

// Standard conversions between UTF-8 text and UTF-16 code units. Invalid
// input becomes U+FFFD; nothing raises.
std::u16string Utf8ToUtf16(std::string_view AText);
std::string Utf16ToUtf8(std::u16string_view AText);

// Whether the text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF), and whether it is plain ASCII.
bool IsValidUtf8(std::string_view AText) noexcept;
bool IsAscii(std::string_view AText) noexcept;

}  // namespace keurvink
