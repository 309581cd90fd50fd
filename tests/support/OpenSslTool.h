#pragma once
// Files made by the openssl command, an independent maker of the formats we
// read.
#include <filesystem>
#include <optional>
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

// A certificate made by the openssl command (`req`, `x509 -req`), as the
// files of the certificate (PEM) and its key.
struct TOpenSslCertificate {
    std::filesystem::path Certificate;
    std::filesystem::path Key;
    TBytes Der() const;
    std::string Pem() const;
};

struct TOpenSslCertificateSpec {
    std::string Subject = "/C=NL/O=Keurvink Test/CN=Test";  // as -subj takes it
    // The lines of the certificate's extension section, in openssl's
    // x509v3_config form, e.g. "basicConstraints=critical,CA:TRUE".
    std::vector<std::string> Extensions;
    int Days = 365;
    std::string Digest = "sha256";
    bool Pss = false;  // RSASSA-PSS (salt as long as the digest) instead of PKCS#1 v1.5
    // Which key of the test PKI's pool (2048 bits): certificates with the
    // same index share a key, as a renewed or cross-signed CA does.
    int KeyIndex = 10;
};

// A CA ("/C=NL/O=Keurvink Test/CN=<name>") with the key usages of a CA, its
// key identifier and its issuer's, and the basic constraints given.
TOpenSslCertificateSpec OpenSslCaSpec(const std::string& ACommonName, int AKeyIndex,
                                      const std::string& ABasicConstraints = "critical,CA:TRUE");
// An end entity as a services certificate is made: digital signature,
// client authentication, the key identifiers; the shared key of index 12.
TOpenSslCertificateSpec OpenSslLeafSpec(const std::string& ACommonName);

// A self-signed certificate (AIssuer null) or one AIssuer issues.
TOpenSslCertificate OpenSslIssue(const TOpenSslCertificateSpec& ASpec, const TOpenSslCertificate* AIssuer = nullptr);

struct TOpenSslCrlOptions {
    bool Pss = false;
    std::optional<long> Number = 0x1000;  // none: the list has no CRL number
    // The date of issue and of the next list as `openssl ca -crl_lastupdate`
    // and `-crl_nextupdate` take them (YYMMDDHHMMSSZ); empty: now, and a
    // week from now.
    std::string LastUpdate;
    std::string NextUpdate;
};

// A revocation list of AIssuer made by `openssl ca -gencrl` (DER), with an
// authority key identifier, listing the certificates revoked by
// `openssl ca -revoke`.
TBytes OpenSslCrl(const TOpenSslCertificate& AIssuer, const std::vector<const TOpenSslCertificate*>& ARevoked,
                  const TOpenSslCrlOptions& AOptions = {});

// `openssl verify` of the certificate against the anchors (-CAfile) and the
// intermediates (-untrusted), with the system's anchors left out and the
// further options given (-x509_strict, -crl_check -CRLfile ...): whether it
// accepts, and what it said.
struct TOpenSslVerdict {
    bool Accepted = false;
    std::string Output;
};
TOpenSslVerdict OpenSslVerify(const std::filesystem::path& ACertificate, const std::vector<std::filesystem::path>& AAnchors,
                              const std::vector<std::filesystem::path>& AIntermediates,
                              const std::vector<std::string>& AOptions = {});

}  // namespace keurvink::test
