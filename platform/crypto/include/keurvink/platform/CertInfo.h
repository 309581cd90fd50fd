#pragma once
// Decoded fields, names and extensions of a certificate context.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keurvink/Bytes.h"
#include "keurvink/platform/CertContext.h"

namespace keurvink::platform {

// Name types and flags of GetNameString.
constexpr std::uint32_t NameTypeSimpleDisplay = 4;
constexpr std::uint32_t NameTypeFriendlyDisplay = 5;
constexpr std::uint32_t NameIssuerFlag = 1;

// Forms of NameToString.
constexpr std::uint32_t NameStrSimple = 1;              // values only
constexpr std::uint32_t NameStrOid = 2;                 // 2.5.4.3=value
constexpr std::uint32_t NameStrX500 = 3;                // CN=value
constexpr std::uint32_t NameStrSemicolonFlag = 0x40000000;
constexpr std::uint32_t NameStrNoPlusFlag = 0x20000000;
constexpr std::uint32_t NameStrCrLfFlag = 0x08000000;
constexpr std::uint32_t NameStrReverseFlag = 0x02000000;

// Choices of an alternative-name entry.
constexpr int AltNameOther = 1;
constexpr int AltNameRfc822 = 2;
constexpr int AltNameDns = 3;
constexpr int AltNameUrl = 7;
constexpr int AltNameIpAddress = 8;

// Flags of GetEnhancedKeyUsage; 0 takes extension and property.
constexpr std::uint32_t EkuExtensionOnly = 2;
constexpr std::uint32_t EkuPropertyOnly = 4;

constexpr const char* OidEmailAddress = "1.2.840.113549.1.9.1";
constexpr const char* OidSubjectAltName = "2.5.29.17";

// The display name of the subject (or, with NameIssuerFlag, the issuer).
// The simple display name is the first common name, else organisational
// unit, else organisation, else e-mail attribute, else the first attribute;
// empty for an empty name. The friendly display name is the friendly-name
// property when set, else the simple display name.
std::string GetNameString(const TCertContext& ACertificate, std::uint32_t AType, std::uint32_t AFlags);

// The simple display name (as above) of a DER name. Raises EclCryptError
// for bytes that are not a name.
std::string SimpleDisplayName(TByteSpan ANameDer);

// A DER name as text, RDNs in encoded order (reversed with
// NameStrReverseFlag), joined by ", " (or "; ", or CR LF); the attributes of
// one RDN joined by " + " (a blank with NameStrNoPlusFlag). Values with
// separators, quotes or outer blanks are quoted. Raises EclCryptError for
// bytes that are not a name.
std::string NameToString(TByteSpan ANameDer, std::uint32_t AStrType);
// The same for the certificate's subject, from the name parsed with it:
// parsing its DER again costs more than the rest.
std::string SubjectNameToString(const TCertContext& ACertificate, std::uint32_t AStrType);

// The reverse of NameToString for the X.500 form: "CN=a, O=b" (also with
// ";" or "+" between parts, quoted values, OID.n.n= or n.n= keys). Raises
// EclCryptError for text that is not a name.
TBytes StringToName(std::string_view AText);

struct TRdnAttribute {
    std::string Oid;
    TBytes Value;  // the value's text as UTF-8, or its DER for other types
};
using TDecodedName = std::vector<std::vector<TRdnAttribute>>;

// A DER name split into RDNs and their attributes, in encoded order.
TDecodedName DecodeName(TByteSpan ANameDer);
// The same for the certificate's subject, from the name parsed with it.
TDecodedName DecodeSubjectName(const TCertContext& ACertificate);

TBytes SubjectNameDer(const TCertContext& ACertificate);
TBytes IssuerNameDer(const TCertContext& ACertificate);

// The value (the content of the OCTET STRING) of the first extension with
// this OID, or nullopt.
std::optional<TBytes> FindExtension(const TCertContext& ACertificate, std::string_view AOid);

struct TAltNameEntry {
    int Choice = 0;
    std::string Text;  // e-mail, DNS name or address; empty for other choices
};
// Raises EclCryptError for a value that is not an alternative name.
std::vector<TAltNameEntry> DecodeAltName(TByteSpan AExtensionValue);

// The serial number's content octets as the certificate encodes them (a
// leading 00 included).
TBytes SerialNumberDer(const TCertContext& ACertificate);
// The same octets least significant first, the platform's integer order.
TBytes SerialNumberLsbFirst(const TCertContext& ACertificate);

// Validity bounds as UTC milliseconds since 1970; nullopt when the time
// cannot be read.
std::optional<std::int64_t> NotBeforeUnixMs(const TCertContext& ACertificate);
std::optional<std::int64_t> NotAfterUnixMs(const TCertContext& ACertificate);

// The encoded version number: 0 for X.509 version 1, 2 for version 3.
long CertificateVersion(const TCertContext& ACertificate);

std::string SignatureAlgorithmOid(const TCertContext& ACertificate);
std::string PublicKeyAlgorithmOid(const TCertContext& ACertificate);
// The subject public key information, DER.
TBytes PublicKeyInfoDer(const TCertContext& ACertificate);

// The display name of an OID, or empty when none is known.
std::string FindOidName(std::string_view AOid);

// The enhanced key usage OIDs in the certificate's order: the extension's,
// the usage property's, or where both exist those of the extension that the
// property also names. Raises EclCryptError code::NotFound when neither
// exists (every use permitted); a malformed extension or property raises its
// ASN.1 error.
std::vector<std::string> GetEnhancedKeyUsage(const TCertContext& ACertificate, std::uint32_t AFlags);
// The same with nullopt where GetEnhancedKeyUsage raises code::NotFound: for
// a caller that reads many certificates, most without either.
std::optional<std::vector<std::string>> FindEnhancedKeyUsage(const TCertContext& ACertificate, std::uint32_t AFlags);
// Sets the usage property. Raises EclCryptError code::InvalidOid for a text
// that is not an OID.
void SetEnhancedKeyUsage(TCertContext& ACertificate, const std::vector<std::string>& AOids);
TBytes EncodeEnhancedKeyUsage(const std::vector<std::string>& AOids);

}  // namespace keurvink::platform
