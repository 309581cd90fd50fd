#pragma once
// What keurvink-cli reads: a file or, for "-", standard input, within a
// size limit, with a Dutch message that names the file when it cannot.
#include <cstdint>
#include <memory>
#include <string>

#include "keurvink/TextSource.h"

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

// The envelop in the file ANaam when it can be used as it stands there
// (UTF-8 by its declaration or by default, no byte-order mark): kept in the
// file instead of read whole, so that a large message is not held beside
// its tree. Nothing for standard input, pipes, other encodings and files
// that cannot be opened: LeesEnvelop reads those, or says why it cannot.
std::shared_ptr<const TTextSource> EnvelopInBestand(const std::string& ANaam);

}  // namespace keurvink::cli
