#pragma once
// PKCS#10 certificate requests and X.509 certificates: made and signed, and
// (requests) read back.
#include <cstdint>
#include <string>
#include <vector>

#include "keurvink/Bytes.h"
#include "keurvink/platform/CertExtensions.h"

namespace keurvink::platform {

class TKey;

// The attribute that carries the extensions a request asks for: PKCS#9's
// extensionRequest, which every CA and `openssl req` read, and the one
// Windows wrote in its place.
constexpr const char* OidExtensionRequest = "1.2.840.113549.1.9.14";
constexpr const char* OidWindowsCertExtensions = "1.3.6.1.4.1.311.2.1.14";

struct TRequestToBeSigned {
    TBytes Subject;  // DER name
    // Carried in one attribute ExtensionAttribute; none gives a request
    // without attributes.
    std::vector<TCertExtension> Extensions;
    std::string ExtensionAttribute = OidExtensionRequest;
};

// A PKCS#10 request (version 1) for AKey's public key, signed with AKey's
// private key and the hash AHashAlgId (0x8004 SHA-1, 0x800C SHA-256, ...)
// with RSA. Raises EclCryptError.
TBytes SignAndEncodeRequest(const TRequestToBeSigned& AInfo, const TKey& AKey, std::uint32_t AHashAlgId);

struct TRequestAttribute {
    std::string Oid;
    std::vector<TBytes> Values;  // the DER of each value, in order
};

struct TDecodedRequest {
    TBytes Subject;        // DER name
    TBytes PublicKeyInfo;  // DER subject public key information
    std::vector<TRequestAttribute> Attributes;
};

// The parts of a DER request. Bytes that are not exactly one request, or a
// public key OpenSSL cannot read, raise EclCryptError code::Asn1Corrupt
// (code::Asn1BadTag when it is not even a sequence).
TDecodedRequest DecodeRequest(TByteSpan ADer);

// Checks the request's signature against the public key it carries; one
// that does not match raises EclCryptError code::BadSignature.
void VerifyRequestSignature(TByteSpan ADer);

struct TCertToBeSigned {
    TBytes SerialNumber;  // the positive number, most significant byte first
    TBytes Issuer;        // DER name
    TBytes Subject;       // DER name
    std::int64_t NotBeforeUnixMs = 0;
    std::int64_t NotAfterUnixMs = 0;
    TBytes PublicKeyInfo;  // DER subject public key information
    std::vector<TCertExtension> Extensions;
};

// A fresh serial number: 16 random bytes, the first with its top bit clear
// (a positive number) and its next bit set (so that all 16 bytes count), as
// CAs make them so that no two certificates share one.
TBytes NewSerialNumber();

// An X.509 version 3 certificate, signed with ASigner's private key and the
// hash AHashAlgId with RSA; times to the second (UTCTime up to 2049,
// GeneralizedTime after). Raises EclCryptError.
TBytes SignAndEncodeCertificate(const TCertToBeSigned& AInfo, const TKey& ASigner, std::uint32_t AHashAlgId);

}  // namespace keurvink::platform
