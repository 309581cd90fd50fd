#include "keurvink/platform/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "keurvink/CFree.h"

namespace keurvink::platform {
namespace {

struct TCodePageEntry {
    int CodePage;
    const char* IconvName;  // nullptr: converted here without iconv
    TCodePageInfo Info;
};

constexpr char16_t NoCharacter = u'?';
constexpr char16_t ReplacementCharacter = u'\uFFFD';

// Every code page of the translator's table. UTF-16 is converted by hand:
// its conversion is a copy of the code units, lone surrogates included,
// which iconv would refuse.
constexpr TCodePageEntry CodePages[] = {
    {866, "IBM866", {1, NoCharacter}},
    {1200, nullptr, {2, ReplacementCharacter}},
    {1250, "CP1250", {1, NoCharacter}},
    {1251, "CP1251", {1, NoCharacter}},
    {1252, "CP1252", {1, NoCharacter}},
    {1253, "CP1253", {1, NoCharacter}},
    {1254, "CP1254", {1, NoCharacter}},
    {1255, "CP1255", {2, NoCharacter}},  // a character may be a base and a point
    {1256, "CP1256", {1, NoCharacter}},
    {1257, "CP1257", {1, NoCharacter}},
    {1258, "CP1258", {2, NoCharacter}},  // a character may be a base and a tone mark
    {10007, "MAC-CYRILLIC", {1, NoCharacter}},
    {12000, "UTF-32LE", {4, ReplacementCharacter}},
    {20127, "ANSI_X3.4-1968", {1, NoCharacter}},
    {20866, "KOI8-R", {1, NoCharacter}},
    {21866, "KOI8-U", {1, NoCharacter}},
    {28591, "ISO-8859-1", {1, NoCharacter}},
    {28592, "ISO-8859-2", {1, NoCharacter}},
    {28593, "ISO-8859-3", {1, NoCharacter}},
    {28594, "ISO-8859-4", {1, NoCharacter}},
    {28595, "ISO-8859-5", {1, NoCharacter}},
    {28596, "ISO-8859-6", {1, NoCharacter}},
    {28597, "ISO-8859-7", {1, NoCharacter}},
    {28598, "ISO-8859-8", {1, NoCharacter}},
    {28599, "ISO-8859-9", {1, NoCharacter}},
    {28603, "ISO-8859-13", {1, NoCharacter}},
    {28605, "ISO-8859-15", {1, NoCharacter}},
    {65000, "UTF-7", {5, ReplacementCharacter}},
    {65001, "UTF-8", {4, ReplacementCharacter}},
};

const TCodePageEntry* FindCodePage(int ACodePage)
{
    const auto* found = std::find_if(std::begin(CodePages), std::end(CodePages),
                                     [&](const TCodePageEntry& AEntry) { return AEntry.CodePage == ACodePage; });
    return found == std::end(CodePages) ? nullptr : found;
}

// Our text in memory: UTF-16 in the machine's byte order.
constexpr const char* NativeUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

using TIconvPtr = std::unique_ptr<void, CFree<&::iconv_close>>;

TIconvPtr OpenIconv(const char* ATo, const char* AFrom, int ACodePage)
{
    const iconv_t handle = ::iconv_open(ATo, AFrom);
    if (handle == reinterpret_cast<iconv_t>(-1)) {
        throw EEncodingError("The code page " + std::to_string(ACodePage) +
                             " cannot be converted (iconv_open: " + std::strerror(errno) + ")");
    }
    return TIconvPtr(handle);
}

// Output of a conversion: a growing buffer of bytes or code units and how
// many bytes of it hold converted output.
template <class TBuffer>
struct TOutput {
    TBuffer& Buffer;
    std::size_t UsedBytes = 0;

    char* Free() { return reinterpret_cast<char*>(Buffer.data()) + UsedBytes; }
    std::size_t FreeBytes() const { return Buffer.size() * sizeof(Buffer[0]) - UsedBytes; }
    void Grow() { Buffer.resize(std::max<std::size_t>(Buffer.size() * 2, 64)); }
    void Finish() { Buffer.resize(UsedBytes / sizeof(Buffer[0])); }
};

// Runs iconv over the input, growing the output as needed; an empty input
// (AInput == nullptr) writes the sequence that returns a stateful encoding
// such as UTF-7 to its initial state. Returns 0, or the errno of an input
// that does not convert (EILSEQ, EINVAL) with AInput left at that input.
template <class TBuffer>
int Pump(iconv_t AHandle, const char*& AInput, std::size_t& AInputLeft, TOutput<TBuffer>& AOutput)
{
    for (;;) {
        if (AOutput.FreeBytes() < 8) {
            AOutput.Grow();
        }
        char* out = AOutput.Free();
        std::size_t outLeft = AOutput.FreeBytes();
        // glibc declares the input as char** although it never writes there.
        const std::size_t result = ::iconv(AHandle, const_cast<char**>(&AInput), &AInputLeft, &out, &outLeft);
        AOutput.UsedBytes = static_cast<std::size_t>(out - reinterpret_cast<char*>(AOutput.Buffer.data()));
        if (result != static_cast<std::size_t>(-1)) {
            return 0;
        }
        if (errno != E2BIG) {
            return errno;
        }
        AOutput.Grow();
    }
}

bool IsHighSurrogate(char16_t AUnit) { return AUnit >= 0xD800 && AUnit <= 0xDBFF; }
bool IsLowSurrogate(char16_t AUnit) { return AUnit >= 0xDC00 && AUnit <= 0xDFFF; }

}  // namespace

class TCodePageConverter::TCodec {
public:
    virtual ~TCodec() = default;
    virtual TBytes Encode(std::u16string_view AText) = 0;
    virtual std::u16string Decode(TByteSpan ABytes) = 0;
};

namespace {

class TUtf16Codec final : public TCodePageConverter::TCodec {
public:
    TBytes Encode(std::u16string_view AText) override
    {
        TBytes bytes(AText.size() * 2);
        for (std::size_t i = 0; i < AText.size(); ++i) {
            bytes[2 * i] = static_cast<std::uint8_t>(AText[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(AText[i] >> 8);
        }
        return bytes;
    }

    std::u16string Decode(TByteSpan ABytes) override
    {
        std::u16string text(ABytes.size() / 2, u'\0');
        for (std::size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<char16_t>(ABytes[2 * i] | (ABytes[2 * i + 1] << 8));
        }
        // A unit cut off by the end of the bytes.
        if (ABytes.size() % 2 != 0) {
            text += ReplacementCharacter;
        }
        return text;
    }
};

class TIconvCodec final : public TCodePageConverter::TCodec {
public:
    TIconvCodec(const TCodePageEntry& AEntry)
        : FEntry(AEntry),
          FEncoder(OpenIconv(AEntry.IconvName, NativeUtf16, AEntry.CodePage)),
          FDecoder(OpenIconv(NativeUtf16, AEntry.IconvName, AEntry.CodePage))
    {
    }

    TBytes Encode(std::u16string_view AText) override
    {
        TBytes bytes;
        bytes.resize(AText.size() + 16);
        TOutput<TBytes> output{bytes};
        ::iconv(FEncoder.get(), nullptr, nullptr, nullptr, nullptr);
        const char* input = reinterpret_cast<const char*>(AText.data());
        std::size_t inputLeft = AText.size() * sizeof(char16_t);
        while (Pump(FEncoder.get(), input, inputLeft, output) != 0) {
            // The character at the input is one the code page cannot hold, or
            // a lone surrogate: skip it and write the default character.
            const std::size_t unit = AText.size() - inputLeft / sizeof(char16_t);
            const bool pair = IsHighSurrogate(AText[unit]) && unit + 1 < AText.size() && IsLowSurrogate(AText[unit + 1]);
            const std::size_t skip = (pair ? 2 : 1) * sizeof(char16_t);
            input += skip;
            inputLeft -= skip;
            const char16_t replacement = FEntry.Info.DefaultChar;
            const char* replacementInput = reinterpret_cast<const char*>(&replacement);
            std::size_t replacementLeft = sizeof replacement;
            Pump(FEncoder.get(), replacementInput, replacementLeft, output);
        }
        const char* flush = nullptr;
        std::size_t flushLeft = 0;
        Pump(FEncoder.get(), flush, flushLeft, output);
        output.Finish();
        return bytes;
    }

    std::u16string Decode(TByteSpan ABytes) override
    {
        std::u16string text;
        text.resize(ABytes.size() + 8);
        TOutput<std::u16string> output{text};
        ::iconv(FDecoder.get(), nullptr, nullptr, nullptr, nullptr);
        const char* input = reinterpret_cast<const char*>(ABytes.data());
        std::size_t inputLeft = ABytes.size();
        for (;;) {
            const int error = Pump(FDecoder.get(), input, inputLeft, output);
            if (error == 0) {
                break;
            }
            if (FEntry.CodePage == CodePageUtf8) {
                return {};
            }
            // A byte the code page does not define (EILSEQ) is replaced and
            // decoding goes on after it, in UTF-32 after the whole unit, at
            // the next 4-byte boundary; a sequence cut off by the end of the
            // bytes (EINVAL) is replaced as a whole.
            const std::size_t unit = FEntry.CodePage == CodePageUtf32 ? 4 : 1;
            const std::size_t skip = error == EILSEQ ? std::min(unit, inputLeft) : inputLeft;
            input += skip;
            inputLeft -= skip;
            if (output.FreeBytes() < sizeof(char16_t)) {
                output.Grow();
            }
            std::memcpy(output.Free(), &ReplacementCharacter, sizeof(char16_t));
            output.UsedBytes += sizeof(char16_t);
        }
        const char* flush = nullptr;
        std::size_t flushLeft = 0;
        Pump(FDecoder.get(), flush, flushLeft, output);
        output.Finish();
        return text;
    }

private:
    const TCodePageEntry& FEntry;
    TIconvPtr FEncoder;
    TIconvPtr FDecoder;
};

}  // namespace

std::optional<TCodePageInfo> GetCodePageInfo(int ACodePage)
{
    const TCodePageEntry* entry = FindCodePage(ACodePage);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return entry->Info;
}

TCodePageConverter::TCodePageConverter(int ACodePage) : FCodePage(ACodePage)
{
    const TCodePageEntry* entry = FindCodePage(ACodePage);
    if (entry == nullptr) {
        throw EEncodingError("The code page " + std::to_string(ACodePage) + " is not supported");
    }
    if (entry->IconvName == nullptr) {
        FCodec = std::make_unique<TUtf16Codec>();
    } else {
        FCodec = std::make_unique<TIconvCodec>(*entry);
    }
}

TCodePageConverter::~TCodePageConverter() = default;
TCodePageConverter::TCodePageConverter(TCodePageConverter&&) noexcept = default;
TCodePageConverter& TCodePageConverter::operator=(TCodePageConverter&&) noexcept = default;

std::size_t TCodePageConverter::GetByteCount(std::u16string_view AText)
{
    return FCodec->Encode(AText).size();
}

TBytes TCodePageConverter::GetBytes(std::u16string_view AText)
{
    return FCodec->Encode(AText);
}

std::size_t TCodePageConverter::GetBytes(std::u16string_view AText, std::span<std::uint8_t> ADestination)
{
    const TBytes bytes = FCodec->Encode(AText);
    if (bytes.size() > ADestination.size()) {
        throw EEncodingError("The destination of " + std::to_string(ADestination.size()) +
                             " bytes is too small for the " + std::to_string(bytes.size()) +
                             " bytes of the converted text");
    }
    std::copy(bytes.begin(), bytes.end(), ADestination.begin());
    return bytes.size();
}

std::u16string TCodePageConverter::GetString(TByteSpan ABytes)
{
    return FCodec->Decode(ABytes);
}

std::u16string TCodePageConverter::GetString(TByteSpan ABytes, std::ptrdiff_t AIndex, std::ptrdiff_t ACount)
{
    const auto size = static_cast<std::ptrdiff_t>(ABytes.size());
    if (AIndex < 0 || ACount < 0 || AIndex > size || ACount > size - AIndex) {
        throw EEncodingError("The byte range at " + std::to_string(AIndex) + " of " + std::to_string(ACount) +
                             " bytes lies outside the " + std::to_string(size) + " bytes of the source");
    }
    return FCodec->Decode(ABytes.subspan(static_cast<std::size_t>(AIndex), static_cast<std::size_t>(ACount)));
}

}  // namespace keurvink::platform
