#pragma once
// Writing one certificate of a store to a file, in the three forms users
// exchange certificates in.
#include <filesystem>
#include <string>

#include "keurvink/CryptData.h"
#include "keurvink/cert/clCertificateStore.h"

namespace keurvink {

enum class TExportvorm {
    Der,    // the DER bytes (.cer, .der)
    Pem,    // armoured Base64 text (.pem, .crt)
    Pkcs12  // PKCS#12 with the private key when it may leave its container (.pfx, .p12)
};

// The certificate in that form, made in memory (wiped when dropped: a
// PKCS#12 file holds the private key). APassword protects a PKCS#12 file;
// AMetKeten adds the certificate's chain to it. Raises what the store raises.
TclCryptData Certificaatinhoud(TclCertificateStore& AStore, TclCertificate& ACertificate, TExportvorm AVorm,
                               const std::string& APassword = {}, bool AMetKeten = false);

// Writes the certificate. APassword protects a PKCS#12 file; AMetKeten adds
// the certificate's chain to it. Every form is made in memory first and
// written with WritePrivateFile (mode 0600, renamed into place; a link or a
// non-regular file refused), so a failure leaves an existing file as it
// was. Raises what the store raises.
void ExporteerCertificaat(TclCertificateStore& AStore, TclCertificate& ACertificate, TExportvorm AVorm,
                          const std::filesystem::path& AFileName, const std::string& APassword = {},
                          bool AMetKeten = false);

}  // namespace keurvink
