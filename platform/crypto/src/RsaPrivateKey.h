#pragma once
// An RSA private key from its PKCS#8 form, read without OpenSSL's decoder
// framework: in OpenSSL 3.0 a decoder context is built anew for every key
// and costs more than the signature it is read for.
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace keurvink::platform {

// The key, or null when the information holds no two-prime RSA key of the
// plain form (the caller then uses the decoders, which also tell why).
EVP_PKEY* RsaKeyOfPrivateKeyInfo(const PKCS8_PRIV_KEY_INFO* AInfo);

}  // namespace keurvink::platform
