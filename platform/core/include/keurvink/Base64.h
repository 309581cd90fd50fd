#pragma once
#include <string>
#include <string_view>

#include "keurvink/Bytes.h"
#include "keurvink/Exception.h"

namespace keurvink {

// The decoder's error for a character outside the alphabet.
class EBase64Error : public Exception {
public:
    EBase64Error() : Exception("Wrong symbols in source stream.") {}
};

// The three written forms of Base64 (RFC 2045 alphabet, "=" padding).
enum class TBase64Lines {
    None,      // one line (digest values)
    CrLf76,    // lines of 76 characters joined by CR LF, no break after the last
    Lf76       // lines of 76 characters joined by LF (the binary security token)
};

std::string Base64Encode(TByteSpan ABytes, TBase64Lines ALines = TBase64Lines::None);

// Skips CR, LF, blanks and "="; any other character outside the alphabet
// raises EBase64Error.
TBytes Base64Decode(std::string_view AText);

}  // namespace keurvink
