#pragma once
// Fetching what a certificate says its issuer publishes: a CA certificate
// or a revocation list, over http or https.
#include <string>

#include "keurvink/Bytes.h"

namespace keurvink {

// The content at the address: at most 64 MB, within 10 s to connect and 30 s
// in all, proxies from the usual environment variables. Raises
// platform::EHttpError with a Dutch message that says why (and the
// transfer's own text after it).
TBytes HaalOp(const std::string& AAdres);

}  // namespace keurvink
