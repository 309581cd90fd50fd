#pragma once
// What a certificate says about its own use, as a receiver judges it: key
// usage, extended key usage, basic constraints, certificate policies, the
// kind and size of its key, and the hash its issuer signed it with.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "keurvink/Bytes.h"
#include "keurvink/platform/CertContext.h"

namespace keurvink::platform {

// Key-usage bits as RFC 5280 numbers them, in the first octet of the bit
// string: 0x80 digitalSignature ... 0x01 encipherOnly.
constexpr std::uint32_t KeyUsageDigitalSignature = 0x80;
constexpr std::uint32_t KeyUsageKeyCertSign = 0x04;

constexpr const char* OidClientAuthentication = "1.3.6.1.5.5.7.3.2";

struct TCertProfile {
    // The key-usage bits; nullopt when the certificate has no key usage
    // (every use permitted).
    std::optional<std::uint32_t> KeyUsage;
    // The extended key usage OIDs in the certificate's order; nullopt when
    // it has none.
    std::optional<std::vector<std::string>> ExtendedKeyUsage;
    // basicConstraints with cA TRUE.
    bool CertificateAuthority = false;
    // The policy OIDs of certificatePolicies, in the certificate's order.
    std::vector<std::string> Policies;
    // An extension that OpenSSL could not decode (key usage, extended key
    // usage, basic constraints or policies): none of the above is then to
    // be trusted.
    bool MalformedExtension = false;

    // The public key: "RSA", "RSA-PSS", "EC", ... as OpenSSL names it, and
    // its size in bits (0 when unknown).
    std::string KeyType;
    bool RsaKey = false;  // plain rsaEncryption, the only kind every receiver takes
    int KeyBits = 0;

    // The signature of the certificate's issuer: its algorithm's name
    // ("sha256WithRSAEncryption", "RSASSA-PSS") and the hash it signs (for
    // RSASSA-PSS the one in its parameters): "SHA1", "SHA256", "MD5", ...,
    // empty when there is none or it cannot be read.
    std::string SignatureAlgorithm;
    std::string SignatureHash;
};

// Reads the profile of the certificate. Raises nothing: what cannot be
// read stays empty, and a damaged extension sets MalformedExtension.
TCertProfile ReadCertProfile(const TCertContext& ACertificate);

// Whether a signature hash is one that collisions have been found for
// (MD2, MD4, MD5, SHA-1): a certificate signed with it can be forged.
bool IsBrokenSignatureHash(const std::string& AHash);

// The SHA-256 of the certificate's DER encoding, as its fingerprint.
TBytes Sha256Fingerprint(const TCertContext& ACertificate);

}  // namespace keurvink::platform
