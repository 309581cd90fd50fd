#pragma once
// Where a certificate says more can be fetched: the revocation lists of its
// issuer (CRL distribution points) and its issuer's certificate (the
// authority information access "caIssuers"), and reading what such an
// address answers.
#include <string>
#include <vector>

#include "keurvink/Bytes.h"
#include "keurvink/platform/CertContext.h"
#include "keurvink/platform/CertStore.h"

namespace keurvink::platform {

// The http and https addresses among the full names of the certificate's
// CRL distribution points, in the certificate's order. Other addresses
// (ldap, file), names relative to the issuer, addresses with blanks or
// control characters and a malformed extension give none: nothing here
// could fetch them.
std::vector<std::string> CrlDistributionPointUrls(const TCertContext& ACertificate);

// The same for the caIssuers entries of its authority information access.
std::vector<std::string> CaIssuersUrls(const TCertContext& ACertificate);

// The certificates of what a caIssuers address answers, in a new memory
// store: one DER certificate, a PKCS#7 message that carries certificates
// (a ".p7c" file), or PEM text of either. Anything else raises
// EclCryptError (code::Asn1Corrupt).
HCertStore ReadCaIssuersResponse(TByteSpan AContent);

}  // namespace keurvink::platform
