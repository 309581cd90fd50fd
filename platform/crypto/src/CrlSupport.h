#pragma once
// Revocation lists as OpenSSL objects, for the chain check: parsed once and
// handed to the verification as they are.
#include <memory>
#include <vector>

#include "OpenSsl.h"
#include "keurvink/platform/DataFolder.h"

namespace keurvink::platform {

using CrlPtr = std::shared_ptr<X509_CRL>;

// One DER list filling the bytes exactly, or null.
CrlPtr ParseDerCrl(TByteSpan ADer);

// The lists at hand of the location (see ListRevocationLists).
std::vector<CrlPtr> CrlsAtHand(TStoreLocation ALocation);

}  // namespace keurvink::platform
