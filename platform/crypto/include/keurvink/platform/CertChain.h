#pragma once
// Certificate chains: building the path from a certificate to a trust anchor
// and the trust status of every member.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "keurvink/Bytes.h"
#include "keurvink/platform/CertContext.h"
#include "keurvink/platform/CertStore.h"
#include "keurvink/platform/DataFolder.h"

namespace keurvink::platform {

// Revocation flags of chain building. Without one, revocation is not
// checked at all.
constexpr std::uint32_t ChainRevocationCheckEndCert = 0x10000000;
constexpr std::uint32_t ChainRevocationCheckChain = 0x20000000;
constexpr std::uint32_t ChainRevocationCheckChainExcludeRoot = 0x40000000;

// The trust status words of chain elements and chains, with the values the
// Windows chain engine gives them, so that callers and stored values can rely
// on them.
namespace trust {
// Error status.
constexpr std::uint32_t NoError = 0;
constexpr std::uint32_t IsNotTimeValid = 0x00000001;
constexpr std::uint32_t IsRevoked = 0x00000004;
constexpr std::uint32_t IsNotSignatureValid = 0x00000008;
constexpr std::uint32_t IsNotValidForUsage = 0x00000010;
constexpr std::uint32_t IsUntrustedRoot = 0x00000020;
constexpr std::uint32_t RevocationStatusUnknown = 0x00000040;
constexpr std::uint32_t InvalidExtension = 0x00000100;
constexpr std::uint32_t InvalidPolicyConstraints = 0x00000200;
constexpr std::uint32_t InvalidBasicConstraints = 0x00000400;
constexpr std::uint32_t InvalidNameConstraints = 0x00000800;
constexpr std::uint32_t HasNotSupportedNameConstraint = 0x00001000;
constexpr std::uint32_t HasNotPermittedNameConstraint = 0x00004000;
constexpr std::uint32_t HasExcludedNameConstraint = 0x00008000;
constexpr std::uint32_t IsPartialChain = 0x00010000;  // of a chain only, never of an element
constexpr std::uint32_t HasWeakSignature = 0x00100000;
constexpr std::uint32_t IsOfflineRevocation = 0x01000000;
constexpr std::uint32_t HasNotSupportedCriticalExt = 0x08000000;
// Information status.
constexpr std::uint32_t HasKeyMatchIssuer = 0x00000002;
constexpr std::uint32_t HasNameMatchIssuer = 0x00000004;
constexpr std::uint32_t IsSelfSigned = 0x00000008;
constexpr std::uint32_t HasPreferredIssuer = 0x00000100;
}  // namespace trust

struct TChainElement {
    PCertContext Certificate;
    std::uint32_t ErrorStatus = trust::NoError;
    std::uint32_t InfoStatus = 0;
};

// One path: the certificate itself first, the root end last.
struct TSimpleChain {
    std::vector<TChainElement> Elements;
    std::uint32_t ErrorStatus = trust::NoError;
};

struct TCertChain {
    std::vector<TSimpleChain> Chains;
    // Every element's error bits together with those of the chain as a whole.
    std::uint32_t ErrorStatus = trust::NoError;
};

struct TChainParameters {
    // The location whose stores "ROOT" (trust anchors, together with the
    // system's CA bundle) and "CA" (intermediates) take part, and whose
    // folder "crl" holds the revocation lists at hand.
    TStoreLocation Location = TStoreLocation::CurrentUser;
    // Intermediates besides "CA" and the certificate's own store; may be null.
    HCertStore AdditionalStore;
    // Trust anchors besides "ROOT" and the system's; may be null.
    HCertStore AdditionalTrusted;
    // One of the ChainRevocation... flags, or 0.
    std::uint32_t Flags = 0;
    // The stricter checks of RFC 5280 that `openssl verify -x509_strict`
    // makes (a CA's basic constraints critical, key identifiers present,
    // no empty names, and more); their failures show as InvalidExtension
    // or InvalidBasicConstraints.
    bool Strict = false;
    // Revocation lists (DER) besides those at hand, such as one fetched from
    // a distribution point; a list that does not decode is passed over.
    std::vector<TBytes> AdditionalCrls;
    // The moment the chain is judged at (UTC seconds since 1970), for the
    // dates of its members and of the revocation lists; nullopt for now.
    std::optional<std::int64_t> VerificationTime;
};

// Most members a path may have, and most paths tried, so that a store
// full of certificates of one name costs a bounded time.
constexpr std::size_t MaxChainLength = 12;
constexpr std::size_t MaxChainPaths = 32;

// Builds the chain of the certificate at the current time as a strict
// verifier does: where several certificates could be the issuer of a
// member (a cross-signed CA, an old and a renewed CA of one name), every
// candidate is tried, depth first, and OpenSSL checks each whole path on
// its own. The answer is the first path that reaches a trust anchor
// without any condition; failing that, the best path found: one that
// reaches a trust anchor before one that ends in an untrusted root, before
// one that stops short, and then the one with the fewest conditions.
// Every condition is reported in the status words, never raised: a missing
// issuer gives a partial chain, a self-signed end that is no trust anchor an
// untrusted root. Revocation is checked for each member the flags name:
// one listed on a list that applies is revoked, one without a list at hand
// gets the status "unknown, offline". A store that cannot be opened raises
// EclCryptError.
TCertChain GetCertificateChain(const PCertContext& ACertificate, const TChainParameters& AParameters);

// Whether the certificate is issued by its own subject with its own key.
bool IsSelfSignedCertificate(const TCertContext& ACertificate);
// The same for each certificate of a list, on several threads when the list
// is long: checking the signatures is most of what placing a bundle of
// roots costs.
std::vector<bool> AreSelfSignedCertificates(std::span<const TCertContext* const> ACertificates);
// Whether the certificate may issue certificates: a CA by its basic
// constraints (or key usage), or a self-signed version 1 certificate.
bool IsCertificateAuthority(const TCertContext& ACertificate);

}  // namespace keurvink::platform
