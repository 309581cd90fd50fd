#pragma once
// Files made by the openssl command, an independent maker of the formats we
// read.
#include <filesystem>
#include <string>
#include <vector>

#include "Process.h"
#include "TestPki.h"
#include "keurvink/Bytes.h"

namespace keurvink::test {

struct TPkcs12Options {
    std::string Password = "geheim 1";
    std::string FriendlyName = "Mijn certificaat";
    bool Legacy = false;  // RC2-40 for certificates, 3DES for the key, SHA-1 MAC, as older Windows writes
};

// `openssl pkcs12 -export` of the certificate with its key and the extra
// certificates.
TBytes OpenSslPkcs12(const TTestCertificate& ACertificate, const std::vector<const TTestCertificate*>& AExtra,
                     const TPkcs12Options& AOptions = {});

// `openssl cms` with the arguments, as RunProgram gives its result.
TProgramResult OpenSslCms(const std::vector<std::string>& AArguments);
// `openssl cms` with "-out AOutput" and the arguments after it (so that
// recipients' certificates can end them), which must succeed (it throws
// otherwise); the bytes of the output file.
TBytes OpenSslCmsTo(const std::filesystem::path& AOutput, const std::vector<std::string>& AArguments);

// `openssl crl2pkcs7`: a PKCS#7 message (DER) that carries the certificates.
TBytes OpenSslPkcs7(const std::vector<const TTestCertificate*>& ACertificates);

// `openssl cms -sign -keyid`: a signed message (DER) whose signer is named by
// its subject key identifier, carrying the signer and the extra certificates.
TBytes OpenSslCmsSignedByKeyId(const TTestCertificate& ASigner, const std::vector<const TTestCertificate*>& AExtra);

// `openssl cms -encrypt`: an enveloped (encrypted) message (DER) for the recipient.
TBytes OpenSslCmsEnveloped(const TTestCertificate& ARecipient);

}  // namespace keurvink::test
