#include "keurvink/charset/clTranslator.h"

#include <algorithm>

#include "CharSetTables.h"
#include "Utf8Coder.h"
#include "keurvink/Unicode.h"
#include "keurvink/platform/CodePage.h"

namespace keurvink {
namespace {

using charset::TByteMap;
using platform::EEncodingError;
using platform::TCodePageConverter;

bool IsUtf8Name(std::string_view ACharSet)
{
    return charset::SameCharSetName(ACharSet, "utf-8");
}

void MapBytes(const TByteMap& AMap, std::span<std::uint8_t> ABytes)
{
    for (std::uint8_t& byte : ABytes) {
        byte = AMap[byte];
    }
}

const TByteMap* FromTableOf(std::string_view ACharSet)
{
    const auto* table = charset::FindCharSetTable(ACharSet);
    return table == nullptr ? nullptr : &table->FromTable;
}

const TByteMap* ToTableOf(std::string_view ACharSet)
{
    const auto* table = charset::FindCharSetTable(ACharSet);
    return table == nullptr ? nullptr : &table->ToTable;
}

// All bytes of ASource, mapped through AMap when there is one, written to
// ADestination from position 0; both streams end where they were.
void TranslateStream(const TByteMap* AMap, TStream& ASource, TStream& ADestination)
{
    const std::int64_t sourcePosition = ASource.Position();
    const std::int64_t destinationPosition = ADestination.Position();
    ASource.SetPosition(0);
    ADestination.SetPosition(0);
    if (AMap == nullptr) {
        ADestination.CopyFrom(ASource, 0);
    } else {
        std::uint8_t chunk[65536];
        for (std::int64_t left = ASource.Size(); left > 0;) {
            const auto count = static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof chunk));
            ASource.ReadBuffer(chunk, count);
            MapBytes(*AMap, std::span(chunk, count));
            ADestination.WriteBuffer(chunk, count);
            left -= static_cast<std::int64_t>(count);
        }
    }
    ASource.SetPosition(sourcePosition);
    ADestination.SetPosition(destinationPosition);
}

// A range that ends in a zero character loses that one character: a C
// string's terminator. In the byte-oriented code pages that is one zero
// byte; in UTF-16 and UTF-32 it is a whole zero code unit, for there a zero
// byte at the end is as a rule the high byte of the last character.
std::ptrdiff_t TerminatorLength(TByteSpan ARange, int ACodePage)
{
    std::size_t unit = 1;
    if (ACodePage == platform::CodePageUtf16) {
        unit = 2;
    } else if (ACodePage == platform::CodePageUtf32) {
        unit = 4;
    }
    const bool terminated = !ARange.empty() && ARange.size() % unit == 0 &&
                            std::ranges::all_of(ARange.last(unit), [](std::uint8_t AByte) { return AByte == 0; });
    return terminated ? static_cast<std::ptrdiff_t>(unit) : 0;
}

// The bytes that GetByteCount and GetBytes produce when the platform reports
// an encoding error. UTF-8 text goes through the ANSI code page first, so it
// keeps only what that code page can hold.
TBytes FallbackBytes(std::u16string_view AText, std::string_view ACharSet)
{
    if (IsUtf8Name(ACharSet)) {
        return charset::Utf8EncodeChars(platform::AnsiToText(platform::TextToAnsi(AText)));
    }
    return TclTranslator::TranslateTo(ACharSet, AText);
}

// What GetString decodes when the platform reports an encoding error: the
// bytes from ABytes[AIndex], at most ACount of them and none beyond ABytes,
// up to the first zero byte.
std::u16string FallbackString(TByteSpan ABytes, std::ptrdiff_t AIndex, std::ptrdiff_t ACount,
                              std::string_view ACharSet)
{
    const auto size = static_cast<std::ptrdiff_t>(ABytes.size());
    TByteSpan range;
    if (AIndex >= 0 && AIndex < size && ACount > 0) {
        range = ABytes.subspan(static_cast<std::size_t>(AIndex),
                               static_cast<std::size_t>(std::min(ACount, size - AIndex)));
    }
    range = range.first(static_cast<std::size_t>(std::ranges::find(range, 0) - range.begin()));
    if (IsUtf8Name(ACharSet)) {
        return platform::AnsiToText(platform::TextToAnsiComposed(charset::Utf8DecodeBytes(range)));
    }
    return TclTranslator::TranslateFrom(ACharSet, range);
}

}  // namespace

TBytes TclTranslator::TranslateToUtf8(std::u16string_view ASource)
{
    return charset::Utf8EncodeChars(ASource);
}

std::u16string TclTranslator::TranslateFromUtf8(TByteSpan ASource)
{
    return charset::Utf8DecodeBytes(ASource);
}

TBytes TclTranslator::TranslateTo(std::string_view ACharSet, std::u16string_view ASource)
{
    TBytes bytes = platform::TextToAnsi(ASource);
    if (const TByteMap* map = ToTableOf(ACharSet)) {
        MapBytes(*map, bytes);
    }
    return bytes;
}

std::u16string TclTranslator::TranslateFrom(std::string_view ACharSet, TByteSpan ASource)
{
    TBytes bytes(ASource.begin(), ASource.end());
    if (const TByteMap* map = FromTableOf(ACharSet)) {
        MapBytes(*map, bytes);
    }
    return platform::AnsiToText(bytes);
}

void TclTranslator::TranslateTo(std::string_view ACharSet, TStream& ASource, TStream& ADestination)
{
    TranslateStream(ToTableOf(ACharSet), ASource, ADestination);
}

void TclTranslator::TranslateFrom(std::string_view ACharSet, TStream& ASource, TStream& ADestination)
{
    TranslateStream(FromTableOf(ACharSet), ASource, ADestination);
}

void TclTranslator::GetSupportedCharSets(TStringList& ACharSets)
{
    ACharSets.BeginUpdate();
    ACharSets.Clear();
    for (const auto& table : charset::CharSetTables()) {
        ACharSets.Add(std::string(table.Name));
    }
    ACharSets.EndUpdate();
}

std::u16string TclTranslator::GetString(TByteSpan ABytes, std::ptrdiff_t AIndex, std::ptrdiff_t ACount,
                                        std::string_view ACharSet)
{
    try {
        TCodePageConverter converter(CharSetToCodePage(ACharSet));
        // A range outside ABytes is left to the converter, which refuses it.
        const auto size = static_cast<std::ptrdiff_t>(ABytes.size());
        const bool inside = AIndex >= 0 && ACount >= 0 && AIndex <= size && ACount <= size - AIndex;
        const std::ptrdiff_t count =
            inside ? ACount - TerminatorLength(ABytes.subspan(static_cast<std::size_t>(AIndex),
                                                              static_cast<std::size_t>(ACount)),
                                               converter.CodePage())
                   : ACount;
        std::u16string text = converter.GetString(ABytes, AIndex, count);
        if (count > 0 && text.empty()) {
            // The converter rejected the bytes (invalid UTF-8).
            text = TCodePageConverter(platform::CodePageUsAscii).GetString(ABytes, AIndex, count);
        }
        return text;
    } catch (const EEncodingError&) {
        return FallbackString(ABytes, AIndex, ACount, ACharSet);
    }
}

std::size_t TclTranslator::GetBytes(std::u16string_view AText, std::span<std::uint8_t> ABytes,
                                    std::string_view ACharSet)
{
    try {
        // Raises the encoding error, writing nothing, when ABytes is too
        // small for all of AText.
        return TCodePageConverter(CharSetToCodePage(ACharSet)).GetBytes(AText, ABytes);
    } catch (const EEncodingError&) {
        const TBytes fallback = FallbackBytes(AText, ACharSet);
        const std::size_t count = std::min(ABytes.size(), fallback.size());
        std::copy_n(fallback.begin(), count, ABytes.begin());
        return count;
    }
}

std::size_t TclTranslator::GetByteCount(std::u16string_view AText, std::string_view ACharSet)
{
    try {
        return TCodePageConverter(CharSetToCodePage(ACharSet)).GetByteCount(AText);
    } catch (const EEncodingError&) {
        return FallbackBytes(AText, ACharSet).size();
    }
}

int TclTranslator::CharSetToCodePage(std::string_view ACharSet)
{
    return charset::CodePageOfCharSet(ACharSet);
}

TBytes TclTranslator::GetBytes(std::u16string_view AText, std::string_view ACharSet)
{
    TBytes bytes(GetByteCount(AText, ACharSet));
    bytes.resize(GetBytes(AText, bytes, ACharSet));
    return bytes;
}

bool TclTranslator::IsOwnBytesIn(std::string_view AText, std::string_view ACharSet)
{
    // The converters give these bytes anyway; large messages need not make
    // the round trip through UTF-16. UTF-8 text stays itself in UTF-8, and
    // ASCII text stays itself in every code page that keeps ASCII.
    const int codePage = CharSetToCodePage(ACharSet);
    const bool keepsAscii = codePage != 1200 && codePage != 12000 && codePage != 65000;
    return (codePage == 65001 && IsValidUtf8(AText)) || (keepsAscii && IsAscii(AText));
}

TBytes TclTranslator::GetBytesOfUtf8Text(std::string_view AText, std::string_view ACharSet)
{
    if (IsOwnBytesIn(AText, ACharSet)) {
        return TBytes(AText.begin(), AText.end());
    }
    return GetBytes(Utf8ToUtf16(AText), ACharSet);
}

std::string TclTranslator::GetUtf8Text(TByteSpan ABytes, std::ptrdiff_t AIndex, std::ptrdiff_t ACount,
                                       std::string_view ACharSet)
{
    return Utf16ToUtf8(GetString(ABytes, AIndex, ACount, ACharSet));
}

}  // namespace keurvink
