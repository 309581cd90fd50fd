#pragma once
// The translator's own UTF-8 coder. It works on UTF-16 code units, one at a
// time: a surrogate is encoded on its own in three bytes, so a surrogate pair
// becomes six bytes, never one four-byte sequence. The decoder never fails;
// a broken sequence becomes U+20AC (or U+0020 when it was broken by a blank).
#include <string>
#include <string_view>

#include "keurvink/Bytes.h"

namespace keurvink::charset {

TBytes Utf8EncodeChars(std::u16string_view ASource);
std::u16string Utf8DecodeBytes(TByteSpan ASource);

}  // namespace keurvink::charset
