#pragma once
// The system's trust anchors, as OpenSSL finds them by default: the
// certificates of the hashed certificate folder ($SSL_CERT_DIR, else
// OpenSSL's default folder), found there by the hash of their subject name,
// and those of the bundle ($SSL_CERT_FILE, else OpenSSL's default bundle).
// The bundle is passed over when it is OpenSSL's default one and the folder
// is OpenSSL's default one with hashed names, since the system fills both
// with the same certificates. A chain check asks for the few names its chain
// can hold: reading the whole bundle would cost it more than everything else
// it does, so a bundle is read once per process and its certificates parsed
// when a chain names them.
#include <vector>

#include "CertIndex.h"

namespace keurvink::platform {

// The anchors whose subject is the name. borrowed: they live as long as the
// process. Safe to call from any thread.
std::vector<X509*> SystemAnchorsBySubject(const TNameKey& AName);

}  // namespace keurvink::platform
