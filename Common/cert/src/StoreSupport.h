#pragma once
// Small rules shared by the store's operations.
#include "keurvink/Exception.h"
#include "keurvink/cert/clCertificate.h"
#include "keurvink/platform/CryptErrors.h"

namespace keurvink::detail {

// An operation on a certificate needs one: null raises the platform's
// invalid-parameter error instead of failing somewhere inside.
inline TclCertificate& RequireCertificate(TclCertificate* ACertificate)
{
    if (ACertificate == nullptr) {
        platform::RaiseCryptError(platform::code::InvalidParameter, "No certificate was given");
    }
    return *ACertificate;
}

}  // namespace keurvink::detail
