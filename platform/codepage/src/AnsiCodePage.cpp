#include <unicode/utf16.h>

#include "IcuLibrary.h"
#include "keurvink/platform/CodePage.h"

namespace keurvink::platform {
namespace {

// Unicode NFC of the text: a base character followed by combining marks
// becomes its precomposed character where Unicode has one.
std::u16string Composed(std::u16string_view AText)
{
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = Icu().unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) {
        throw EEncodingError(std::string("Unicode composition is not available: ") + Icu().u_errorName(status));
    }
    // NFC of UTF-16 text grows it at most three times.
    std::u16string composed(AText.size() * 3, u'\0');
    const int32_t length = Icu().unorm2_normalize(nfc, AText.data(), static_cast<int32_t>(AText.size()),
                                                  composed.data(), static_cast<int32_t>(composed.size()), &status);
    if (U_FAILURE(status)) {
        throw EEncodingError(std::string("Unicode composition failed: ") + Icu().u_errorName(status));
    }
    composed.resize(static_cast<std::size_t>(length));
    return composed;
}

std::u16string WithoutNonspacingMarks(std::u16string_view AText)
{
    std::u16string kept;
    kept.reserve(AText.size());
    const auto length = static_cast<int32_t>(AText.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 codePoint = 0;
        U16_NEXT(AText.data(), i, length, codePoint);
        if (Icu().u_charType(codePoint) != U_NON_SPACING_MARK) {
            kept.append(AText.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return kept;
}

}  // namespace

TBytes TextToAnsi(std::u16string_view AText)
{
    return TCodePageConverter(AnsiCodePage).GetBytes(AText);
}

TBytes TextToAnsiComposed(std::u16string_view AText)
{
    // The ANSI code page holds no nonspacing mark, so what is left of them
    // after composition composes with nothing and is dropped.
    return TextToAnsi(WithoutNonspacingMarks(Composed(AText)));
}

std::u16string AnsiToText(TByteSpan ABytes)
{
    return TCodePageConverter(AnsiCodePage).GetString(ABytes);
}

}  // namespace keurvink::platform
