#pragma once
#include <openssl/x509.h>

namespace keurvink::platform {

// Makes OpenSSL's legacy algorithms (RC2, RC4, DES and the PKCS#12 key
// derivations built on them) available beside the default ones, once per
// process. PFX files written by Windows protect certificates with RC2 or
// 3DES, so reading them needs these. A missing legacy module is no error:
// only files that need it fail, with OpenSSL's reason.
void EnsureLegacyAlgorithms();

// EnsureLegacyAlgorithms when AAlgorithm, a password-based encryption
// (PKCS#12 or PKCS#5) or a digest, uses a cipher or digest that OpenSSL
// offers only among them: loading them costs a file that does not need them
// more than reading it does.
void EnsureAlgorithmsOf(const X509_ALGOR* AAlgorithm);

}  // namespace keurvink::platform
