#pragma once
// The certificates a chain may be built from: trust anchors (the location's
// ROOT, the caller's extra anchors and the system's bundle) and
// intermediates (CA, the certificate's own store, the additional store).
// A certificate's issuer is one whose subject is the name the certificate
// gives as its issuer, so following those names up from the certificate
// gathers every certificate a chain can be made of; each store is asked for
// those names and never read whole.
#include <map>
#include <set>
#include <vector>

#include "OpenSsl.h"
#include "keurvink/platform/CertContext.h"
#include "keurvink/platform/CertStore.h"

namespace keurvink::platform {

// A stack that only refers to certificates owned elsewhere.
struct TX509StackFree {
    void operator()(STACK_OF(X509) * AStack) const noexcept { sk_X509_free(AStack); }
};
using X509RefStackPtr = std::unique_ptr<STACK_OF(X509), TX509StackFree>;

class TChainCandidates {
public:
    // Null stores are passed over, and a store named twice is asked once.
    TChainCandidates(const std::vector<HCertStore>& ATrusted, const std::vector<HCertStore>& AIntermediate);

    // Asks the stores for the issuers of the certificate, of theirs, and so
    // on up. borrowed: the certificate stays the caller's.
    void Gather(X509* ACertificate);

    // The certificates that may have issued ACertificate (whose subject is
    // its issuer name), the certificate itself left out: first those whose
    // key identifier is the one the certificate names as its authority's,
    // then the others; within each, trust anchors first, then in the order
    // the stores gave them. A certificate held by several stores is there
    // once, as an anchor when one of them trusts it. borrowed: they live as
    // long as this object.
    std::vector<X509*> IssuersOf(X509* ACertificate) const;

    // Whether a trusted store holds the certificate (this very object, or
    // another with the same encoding).
    bool IsAnchor(const X509* ACertificate) const;

    // The context of a chain member; one from outside our stores (the
    // system's bundle) gets a free-standing context.
    PCertContext ContextOf(X509* ACertificate) const;

private:
    void AddStore(const HCertStore& AStore, bool ATrusted);
    // Keeps the certificate as a candidate of the issuer name; false when
    // it was one already (an anchor then stays one, and becomes one).
    bool Keep(std::vector<X509*>& ACandidates, X509* ACertificate, bool AAnchor);

    std::vector<std::pair<HCertStore, bool>> FStores;  // with whether its certificates are anchors
    // The candidates of each issuer name asked for, by the name's DER as the
    // certificate below wrote it.
    std::map<TBytes, std::vector<X509*>> FByIssuerName;
    std::set<const X509*> FAnchors;
    // Held, so that the certificates live as long as this object.
    std::map<const X509*, PCertContext> FByCertificate;
};

}  // namespace keurvink::platform
