#pragma once

namespace keurvink::platform {

// Makes OpenSSL's legacy algorithms (RC2, RC4, DES and the PKCS#12 key
// derivations built on them) available beside the default ones, once per
// process. PFX files written by Windows protect certificates with RC2 or
// 3DES, so reading them needs these. A missing legacy module is no error:
// only files that need it fail, with OpenSSL's reason.
void EnsureLegacyAlgorithms();

}  // namespace keurvink::platform
