// Bytes of an XML document to UTF-8 text: finding the encoding the way an
// XML reader does, converting, and making the declaration say UTF-8.
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "XmlInternal.h"
#include "keurvink/Bytes.h"
#include "keurvink/Unicode.h"

namespace keurvink::platform {
namespace {

struct TIconvClose {
    void operator()(void* AHandle) const noexcept { ::iconv_close(static_cast<iconv_t>(AHandle)); }
};
using IconvPtr = std::unique_ptr<void, TIconvClose>;

bool StartsWith(std::span<const std::uint8_t> ABytes, std::initializer_list<std::uint8_t> APrefix)
{
    return ABytes.size() >= APrefix.size() && std::equal(APrefix.begin(), APrefix.end(), ABytes.begin());
}

bool IsNameSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The value of the encoding pseudo-attribute of a declaration at the start
// of AText, with its place; nothing without one.
struct TDeclaredEncoding {
    std::size_t Offset;
    std::size_t Length;
};

std::optional<TDeclaredEncoding> FindDeclaredEncoding(std::string_view AText)
{
    if (AText.size() < 6 || AText.substr(0, 5) != "<?xml" || !IsNameSpace(AText[5])) {
        return std::nullopt;
    }
    const std::size_t end = AText.find("?>");
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view declaration = AText.substr(0, end);
    std::size_t at = declaration.find("encoding");
    while (at != std::string_view::npos) {
        std::size_t i = at + 8;
        if (IsNameSpace(declaration[at - 1])) {
            while (i < declaration.size() && IsNameSpace(declaration[i])) {
                ++i;
            }
            if (i < declaration.size() && declaration[i] == '=') {
                ++i;
                while (i < declaration.size() && IsNameSpace(declaration[i])) {
                    ++i;
                }
                if (i < declaration.size() && (declaration[i] == '"' || declaration[i] == '\'')) {
                    const std::size_t close = declaration.find(declaration[i], i + 1);
                    if (close != std::string_view::npos) {
                        return TDeclaredEncoding{i + 1, close - i - 1};
                    }
                }
            }
        }
        at = declaration.find("encoding", at + 8);
    }
    return std::nullopt;
}

// The encoding of the bytes as an XML reader finds it, and how many bytes
// of byte-order mark to pass over.
std::string DetectEncoding(std::span<const std::uint8_t> ABytes, std::size_t& AMarkLength)
{
    AMarkLength = 0;
    struct TMark {
        std::initializer_list<std::uint8_t> Bytes;
        const char* Encoding;
        bool IsMark;
    };
    // Longest first: a UTF-32 mark begins like a UTF-16 one. Without a mark,
    // a declaration's "<?" in two- or four-byte units tells the encoding.
    static const TMark marks[] = {
        {{0x00, 0x00, 0xFE, 0xFF}, "UTF-32BE", true}, {{0xFF, 0xFE, 0x00, 0x00}, "UTF-32LE", true},
        {{0xEF, 0xBB, 0xBF}, "UTF-8", true},          {{0xFE, 0xFF}, "UTF-16BE", true},
        {{0xFF, 0xFE}, "UTF-16LE", true},             {{0x00, 0x00, 0x00, 0x3C}, "UTF-32BE", false},
        {{0x3C, 0x00, 0x00, 0x00}, "UTF-32LE", false}, {{0x00, 0x3C, 0x00, 0x3F}, "UTF-16BE", false},
        {{0x3C, 0x00, 0x3F, 0x00}, "UTF-16LE", false},
    };
    for (const TMark& mark : marks) {
        if (StartsWith(ABytes, mark.Bytes)) {
            AMarkLength = mark.IsMark ? mark.Bytes.size() : 0;
            return mark.Encoding;
        }
    }
    const std::string_view text(reinterpret_cast<const char*>(ABytes.data()), std::min<std::size_t>(ABytes.size(), 1024));
    if (const auto declared = FindDeclaredEncoding(text)) {
        return std::string(text.substr(declared->Offset, declared->Length));
    }
    return "UTF-8";
}

std::string Convert(std::span<const std::uint8_t> ABytes, const std::string& AEncoding)
{
    const iconv_t opened = ::iconv_open("UTF-8", AEncoding.c_str());
    if (opened == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1))) {
        throw EXmlError("The XML text is in the encoding \"" + AEncoding + "\", which cannot be read");
    }
    const IconvPtr converter(opened);
    std::string text(ABytes.size() + ABytes.size() / 2 + 16, '\0');
    auto* in = const_cast<char*>(reinterpret_cast<const char*>(ABytes.data()));
    std::size_t inLeft = ABytes.size();
    std::size_t written = 0;
    while (true) {
        char* out = text.data() + written;
        std::size_t outLeft = text.size() - written;
        const std::size_t result = ::iconv(static_cast<iconv_t>(converter.get()), &in, &inLeft, &out, &outLeft);
        written = static_cast<std::size_t>(out - text.data());
        if (result != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            text.resize(text.size() * 2);
            continue;
        }
        const std::size_t at = ABytes.size() - inLeft;
        throw EXmlError("The XML text is not valid " + AEncoding + " at byte " + std::to_string(at));
    }
    text.resize(written);
    return text;
}

bool SameAsciiText(std::string_view A, std::string_view B)
{
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

bool IsUtf8Name(std::string_view AEncoding)
{
    return SameAsciiText(AEncoding, "utf-8");
}

// A byte-order mark dropped and the declaration made to name UTF-8 (one
// that names it in other letters keeps its bytes).
std::string Finish(std::string AText)
{
    if (AText.starts_with("\xEF\xBB\xBF")) {
        AText.erase(0, 3);
    }
    if (const auto declared = FindDeclaredEncoding(AText)) {
        if (!IsUtf8Name(std::string_view(AText).substr(declared->Offset, declared->Length))) {
            AText.replace(declared->Offset, declared->Length, "UTF-8");
        }
    }
    return AText;
}

// A charset "UTF-16" or "UTF-32" names no octet order. With a byte-order
// mark iconv reads it; without one the zero bytes around the first
// character tell the order, as an XML reader's detection finds it, where
// iconv would take the host's.
std::string WithOctetOrder(std::string_view ACharSet, std::span<const std::uint8_t> ABytes)
{
    const std::size_t n = ABytes.size();
    if (SameAsciiText(ACharSet, "utf-16") && n >= 2 && !StartsWith(ABytes, {0xFF, 0xFE}) &&
        !StartsWith(ABytes, {0xFE, 0xFF}) && (ABytes[0] == 0) != (ABytes[1] == 0)) {
        return ABytes[0] == 0 ? "UTF-16BE" : "UTF-16LE";
    }
    if (SameAsciiText(ACharSet, "utf-32") && n >= 4 && !StartsWith(ABytes, {0xFF, 0xFE, 0x00, 0x00}) &&
        !StartsWith(ABytes, {0x00, 0x00, 0xFE, 0xFF})) {
        if (ABytes[0] == 0 && ABytes[1] == 0 && ABytes[2] == 0 && ABytes[3] != 0) {
            return "UTF-32BE";
        }
        if (ABytes[0] != 0 && ABytes[1] == 0 && ABytes[2] == 0 && ABytes[3] == 0) {
            return "UTF-32LE";
        }
    }
    return std::string(ACharSet);
}

}  // namespace

std::string DecodeXmlText(std::span<const std::uint8_t> ABytes, std::string_view ACharSet)
{
    return DecodeXmlText(std::string(reinterpret_cast<const char*>(ABytes.data()), ABytes.size()), ACharSet);
}

bool IsDecodedAsWritten(std::string_view AStart)
{
    std::size_t markLength = 0;
    if (!IsUtf8Name(DetectEncoding(ByteViewOf(AStart), markLength)) || markLength != 0) {
        return false;
    }
    // A declaration must end within AStart, so that what it names is known.
    if (AStart.starts_with("<?xml") && AStart.find("?>") == std::string_view::npos) {
        return false;
    }
    const auto declared = FindDeclaredEncoding(AStart);
    return !declared || IsUtf8Name(AStart.substr(declared->Offset, declared->Length));
}

std::string DecodeXmlText(std::string ABytes, std::string_view ACharSet)
{
    std::size_t markLength = 0;
    const std::string encoding =
        ACharSet.empty() ? DetectEncoding(ByteViewOf(ABytes), markLength) : WithOctetOrder(ACharSet, ByteViewOf(ABytes));
    // Most documents are UTF-8 already: checked in place, not converted.
    if (IsUtf8Name(encoding)) {
        const std::string_view content = std::string_view(ABytes).substr(markLength);
        if (IsValidUtf8(content)) {
            return Finish(std::move(ABytes));
        }
    }
    return Finish(Convert(ByteViewOf(ABytes).subspan(markLength), encoding));
}

}  // namespace keurvink::platform
