#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "keurvink/Bytes.h"
#include "keurvink/Streams.h"
#include "keurvink/Strings.h"

namespace keurvink {

// Converts between text and the bytes of a character set named by a string
// such as "utf-8", "us-ascii" or "windows-1250". Its rules are stated on
// UTF-16 code units, so its text is std::u16string; bytes are TBytes, one
// element per byte. Names compare ignoring the case of ASCII letters.
//
// GetByteCount, GetBytes and GetString convert with the platform's
// converter of the code page that the name selects (an empty or unlisted
// name selects US-ASCII). Only when the platform reports an encoding error
// do they fall back to the translator's own UTF-8 coder (for "utf-8") or
// byte-translation tables. The other operations use only the translator's
// own coder and tables. The system's ANSI code page is Windows-1252.
//
// The translator has no state and constant tables: any thread may call it.
// No operation reports an unknown name. Errors of streams and of memory
// reach the caller.
class TclTranslator {
public:
    TclTranslator() = delete;

    // The UTF-8 bytes of ASource, one code unit at a time: a surrogate pair
    // becomes two three-byte sequences, never one four-byte sequence.
    static TBytes TranslateToUtf8(std::u16string_view ASource);
    // ASource decoded as UTF-8 by the translator's lenient decoder: it never
    // fails, gives at most one code unit per byte, and puts U+20AC for a
    // sequence broken by any byte but a blank (U+0020 for that) or by the end
    // of the input. Lead bytes are not checked and four-byte sequences are not
    // recognised.
    static std::u16string TranslateFromUtf8(TByteSpan ASource);

    // ASource in the ANSI code page, mapped through the ToTable of ACharSet
    // (copied unchanged when no byte-translation table has that name).
    static TBytes TranslateTo(std::string_view ACharSet, std::u16string_view ASource);
    // ASource mapped through the FromTable of ACharSet (or copied unchanged),
    // decoded in the ANSI code page.
    static std::u16string TranslateFrom(std::string_view ACharSet, TByteSpan ASource);
    // The byte-level forms on streams: all bytes of ASource, mapped, written
    // to ADestination from position 0. ADestination is not truncated: bytes
    // beyond the written length stay. Both streams end at the positions they
    // had before the call.
    static void TranslateTo(std::string_view ACharSet, TStream& ASource, TStream& ADestination);
    static void TranslateFrom(std::string_view ACharSet, TStream& ASource, TStream& ADestination);

    // Clears ACharSets and adds the names of the 12 byte-translation tables
    // in their fixed order, "ISO-8859-1" first and "Latin1" last.
    static void GetSupportedCharSets(TStringList& ACharSets);

    // Decodes the ACount bytes from ABytes[AIndex]; one zero character at the
    // end of that range, a C string's terminator, is dropped (one zero byte;
    // in UTF-16 and UTF-32 one whole zero code unit). Bytes that the code page's converter rejects
    // (invalid UTF-8) are decoded as US-ASCII instead. A range outside ABytes
    // is the platform's encoding error and takes the fallback: the bytes of
    // the range inside ABytes up to the first zero byte, for "utf-8" decoded
    // by TranslateFromUtf8 and reduced to the ANSI code page, else
    // TranslateFrom.
    static std::u16string GetString(TByteSpan ABytes, std::ptrdiff_t AIndex, std::ptrdiff_t ACount,
                                    std::string_view ACharSet);
    // Writes the bytes of AText, at most ABytes.size() of them and nothing
    // else (no terminating zero, no byte-order mark), and returns how many it
    // wrote. When ABytes is smaller than GetByteCount, the platform refuses
    // and ABytes gets the first bytes of the fallback: for "utf-8" the text
    // reduced to the ANSI code page and encoded by TranslateToUtf8, else
    // TranslateTo.
    static std::size_t GetBytes(std::u16string_view AText, std::span<std::uint8_t> ABytes,
                                std::string_view ACharSet);
    // The number of bytes that GetBytes needs for AText.
    static std::size_t GetByteCount(std::u16string_view AText, std::string_view ACharSet);

    // The code page of ACharSet: that of the first row of the code-page table
    // with this name, 20127 (US-ASCII) for an empty or unlisted name.
    static int CharSetToCodePage(std::string_view ACharSet);

    // Conveniences with the rules of the operations above.
    // All bytes of AText: GetByteCount bytes written by GetBytes.
    static TBytes GetBytes(std::u16string_view AText, std::string_view ACharSet);
    // For callers that hold text as UTF-8 std::string: the text goes through
    // Utf8ToUtf16 before GetBytes, the result of GetString through
    // Utf16ToUtf8 (lone surrogates become U+FFFD on the way).
    static TBytes GetBytesOfUtf8Text(std::string_view AText, std::string_view ACharSet);
    // True when GetBytesOfUtf8Text would give AText's own bytes (UTF-8 text
    // for UTF-8, ASCII text for a code page that keeps ASCII), so that a
    // caller can hand the text on without a copy.
    static bool IsOwnBytesIn(std::string_view AText, std::string_view ACharSet);
    static std::string GetUtf8Text(TByteSpan ABytes, std::ptrdiff_t AIndex, std::ptrdiff_t ACount,
                                   std::string_view ACharSet);
};

}  // namespace keurvink
