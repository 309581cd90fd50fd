#pragma once
// Extensions of certificates and certificate requests, and the encodings of
// the ones Keurvink writes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "keurvink/Bytes.h"
#include "keurvink/platform/CertContext.h"

namespace keurvink::platform {

constexpr const char* OidKeyUsage = "2.5.29.15";
constexpr const char* OidEnhancedKeyUsageExtension = "2.5.29.37";
constexpr const char* OidBasicConstraints = "2.5.29.19";
constexpr const char* OidSubjectKeyIdentifier = "2.5.29.14";
constexpr const char* OidAuthorityKeyIdentifier = "2.5.29.35";

// One extension record: its OID, whether it is critical, and its value (the
// DER that the extension's OCTET STRING holds).
struct TCertExtension {
    std::string Oid;
    bool Critical = false;
    TBytes Value;
};

// The key-usage bit string of the usage byte: 0x80 digital signature, 0x40
// non-repudiation, 0x20 key encipherment, 0x10 data encipherment, 0x08 key
// agreement, 0x04 certificate signing, 0x02 CRL signing, 0x01 encipher
// only. DER: bits after the last one set are not written.
TBytes EncodeKeyUsage(std::uint8_t AUsage);

// Basic constraints of a certificate authority (cA TRUE) or of an end
// entity (an empty sequence); APathLength below 0 sets no limit.
TBytes EncodeBasicConstraints(bool ACertificateAuthority, int APathLength = -1);

// The subject key identifier of a public key (DER subject public key
// information): the SHA-1 of its key bits, RFC 5280's first method. Raises
// EclCryptError code::Asn1Corrupt for bytes that are no public key.
TBytes EncodeSubjectKeyIdentifier(TByteSpan APublicKeyInfo);

// The authority key identifier that names the issuer's subject key
// identifier; nullopt when the issuer has none.
std::optional<TBytes> EncodeAuthorityKeyIdentifier(const TCertContext& AIssuer);

// The extensions as one DER sequence (Extensions), in the order given. An
// OID that is not one raises EclCryptError code::InvalidOid.
TBytes EncodeExtensions(std::span<const TCertExtension> AExtensions);

// A DER sequence of extensions as records, in encoded order. Bytes that are
// not exactly one such sequence raise EclCryptError code::Asn1Corrupt.
std::vector<TCertExtension> DecodeExtensions(TByteSpan ADer);

}  // namespace keurvink::platform
