// Any bytes through the UTF-8 decoder and GetString: nothing may crash,
// read outside the input or raise, and the decoder gives at most one code
// unit per byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "keurvink/charset/clTranslator.h"

namespace {

// Character sets with their own paths: UTF-8 (strict platform decoder and
// the translator's fallback), UTF-16 and UTF-32 (terminating code units),
// UTF-7 (stateful), a byte-translation table, and an unlisted name.
constexpr const char* CharSets[] = {"utf-8", "UTF-8", "utf-16", "utf-32", "utf-7", "koi8-r", "windows-1255", "unlisted"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    const keurvink::TByteSpan bytes(AData, ASize);
    if (keurvink::TclTranslator::TranslateFromUtf8(bytes).size() > ASize) {
        std::abort();
    }
    if (ASize < 3) {
        return 0;
    }
    // The first bytes choose the character set and a range that may lie
    // partly or wholly outside the rest.
    const char* charSet = CharSets[AData[0] % std::size(CharSets)];
    const keurvink::TByteSpan rest = bytes.subspan(3);
    const std::ptrdiff_t index = static_cast<std::int8_t>(AData[1]);
    const std::ptrdiff_t count = static_cast<std::int8_t>(AData[2]) + static_cast<std::ptrdiff_t>(rest.size()) / 2;
    keurvink::TclTranslator::GetString(rest, index, count, charSet);
    keurvink::TclTranslator::GetString(rest, 0, static_cast<std::ptrdiff_t>(rest.size()), charSet);
    return 0;
}
