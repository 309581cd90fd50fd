#pragma once
// What the store file keeps beside a certificate's encoding, so that finding
// a certificate by its subject or by issuer and serial number reads only the
// certificates that match instead of parsing the whole store: parsing a
// certificate decodes its public key, which costs more than all the rest.
#include <cstdint>
#include <optional>

#include "OpenSsl.h"
#include "keurvink/Bytes.h"

namespace keurvink::platform {

// The fields of a certificate's TBSCertificate that look-ups need, as they
// stand in its encoding, found by walking the DER headers: Serial is the
// content octets of the INTEGER (a leading zero octet kept), Issuer and
// Subject are whole Name encodings. Views into ADer.
struct TTbsFields {
    TByteSpan Serial;
    TByteSpan Issuer;
    TByteSpan Subject;
};
// None for bytes that are not shaped as a certificate.
std::optional<TTbsFields> TbsFieldsOf(TByteSpan ADer);

// A name that certificates are looked up by. Names are compared as X.509
// compares them (on their canonical forms: letter case and blanks of text
// values do not count), as OpenSSL does when it finds an issuer; the hash is
// OpenSSL's hash of that form (the one its hashed certificate folders use),
// so names that count as equal have the same hash.
class TNameKey {
public:
    // Bytes that are not a name give a key that matches nothing.
    explicit TNameKey(TByteSpan ANameDer);

    bool Valid() const noexcept { return FValid; }
    std::int64_t Hash() const noexcept { return FHash; }
    const X509_NAME* Name() const noexcept { return FName.get(); }
    bool IsSubjectOf(const X509* ACertificate) const;

private:
    X509NamePtr FName;
    std::int64_t FHash = 0;
    bool FValid = false;
};

struct TCertIndex {
    std::int64_t SubjectHash = 0;
    TBytes Issuer;
    TBytes Serial;
};
// None for bytes that are not shaped as a certificate.
std::optional<TCertIndex> CertIndexOf(TByteSpan ADer);
// The same for the encoding of a certificate parsed already (AParsed), whose
// subject name need not be parsed again.
std::optional<TCertIndex> CertIndexOf(TByteSpan ADer, const X509* AParsed);

}  // namespace keurvink::platform
