#pragma once
// What the store file keeps beside a key pair so that the container holding
// the private half of a public key is found by one indexed look-up instead
// of reading and parsing every key pair of the location.
#include <optional>

#include "OpenSsl.h"
#include "keurvink/Bytes.h"

namespace keurvink::platform {

// The public key's bits as a certificate or a request carries them (for
// RSA the DER of modulus and exponent): the same bytes for the same key,
// whatever the algorithm identifier around them says. Empty when the key
// cannot be encoded. Encoding a key costs OpenSSL as much as parsing one,
// so this is done when a key pair is written.
TBytes PublicKeyIndexOf(const EVP_PKEY* AKey);
// The same read from the public key of a certificate or request, which
// decodes nothing.
TBytes PublicKeyIndexOf(const X509_PUBKEY* APublicKey);
// The same for a key pair stored as PKCS#8; none when it cannot be read.
std::optional<TBytes> PublicKeyIndexOfPkcs8(TByteSpan APkcs8);

}  // namespace keurvink::platform
