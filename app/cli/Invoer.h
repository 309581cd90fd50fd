#pragma once
// What keurvink-cli reads: a file or, for "-", standard input, within a
// size limit, with a Dutch message that names the file when it cannot.
#include <cstdint>
#include <string>

namespace keurvink::cli {

// Larger messages are refused before they fill the memory.
constexpr std::int64_t MaxBerichtBytes = std::int64_t{1} << 30;

// The bytes of the file or of standard input ("-"). AWat names the input in
// messages ("De envelop"). Raises Exception in Dutch when it cannot be read
// or holds more than AMax bytes.
std::string LeesBytes(const std::string& ANaam, std::int64_t AMax, const std::string& AWat);

// An XML document from the file or standard input, in whatever encoding it
// is written (byte-order mark, XML declaration, else UTF-8), as UTF-8.
std::string LeesEnvelop(const std::string& ANaam);

}  // namespace keurvink::cli
