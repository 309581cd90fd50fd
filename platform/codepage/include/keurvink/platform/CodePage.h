#pragma once
// Code-page conversion between UTF-16 text and the bytes of a numbered code
// page, as the character-set translator expects it of the platform.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "keurvink/Bytes.h"
#include "keurvink/Exception.h"

namespace keurvink::platform {

// The converters' encoding error: a code page the platform cannot convert, a
// destination too small for the converted text, or a byte range outside its
// source. A character that a code page cannot hold is no error (it is
// replaced), and neither are bytes that do not decode.
class EEncodingError : public Exception {
public:
    using Exception::Exception;
};

inline constexpr int CodePageUtf16 = 1200;  // UTF-16 little-endian
inline constexpr int CodePageUtf32 = 12000;  // UTF-32 little-endian
inline constexpr int CodePageUtf7 = 65000;
inline constexpr int CodePageUtf8 = 65001;
inline constexpr int CodePageUsAscii = 20127;
// The system's ANSI code page: Windows-1252, the code page of a Dutch Windows.
inline constexpr int AnsiCodePage = 1252;

struct TCodePageInfo {
    int MaxCharSize;        // the most bytes one character takes
    char16_t DefaultChar;   // what stands for a character the code page cannot hold
};

// What the platform knows of a code page; nothing when it cannot convert it.
std::optional<TCodePageInfo> GetCodePageInfo(int ACodePage);

// The converter of one code page. No conversion writes or expects a
// byte-order mark. Encoding replaces a character the code page cannot hold
// (and a lone surrogate) by the code page's DefaultChar. Decoding replaces a
// byte sequence the code page does not define by U+FFFD, except for UTF-8,
// whose decoder is strict: invalid input (overlong forms, surrogates, values
// above U+10FFFF, cut-off sequences) yields no text at all.
class TCodePageConverter {
public:
    // Raises EEncodingError when the platform cannot convert ACodePage.
    explicit TCodePageConverter(int ACodePage);
    ~TCodePageConverter();
    TCodePageConverter(TCodePageConverter&&) noexcept;
    TCodePageConverter& operator=(TCodePageConverter&&) noexcept;

    int CodePage() const noexcept { return FCodePage; }

    // The number of bytes that GetBytes produces for AText.
    std::size_t GetByteCount(std::u16string_view AText);
    TBytes GetBytes(std::u16string_view AText);
    // Writes the encoding of AText to the start of ADestination and returns
    // its length. Raises EEncodingError, and writes nothing, when
    // ADestination is too small for all of it.
    std::size_t GetBytes(std::u16string_view AText, std::span<std::uint8_t> ADestination);

    std::u16string GetString(TByteSpan ABytes);
    // Decodes the ACount bytes from ABytes[AIndex]; raises EEncodingError
    // when that range is not inside ABytes.
    std::u16string GetString(TByteSpan ABytes, std::ptrdiff_t AIndex, std::ptrdiff_t ACount);

    class TCodec;

private:
    int FCodePage;
    std::unique_ptr<TCodec> FCodec;
};

// The standard conversion of text to the ANSI code page: a character it
// cannot hold becomes '?'.
TBytes TextToAnsi(std::u16string_view AText);
// Text to the ANSI code page with composition: a base character and the
// nonspacing marks after it become the precomposed character (Unicode NFC),
// nonspacing marks that compose with nothing are dropped, and any other
// character the code page cannot hold becomes '?'.
TBytes TextToAnsiComposed(std::u16string_view AText);
// ANSI bytes to text; every byte of Windows-1252 that the code page does not
// define becomes U+FFFD.
std::u16string AnsiToText(TByteSpan ABytes);

}  // namespace keurvink::platform
