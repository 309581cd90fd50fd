/*
 * Gathers the certificates a chain could be made of and ranks the possible issuers of each. The
 * constructor only notes the stores. Gather then walks up the issuer names, filling the candidate
 * lists, the set of anchors and the map of contexts that keeps store certificates alive. The other
 * public methods only read what Gather left, so a certificate whose issuer name was never gathered
 * gets no issuers.
 */
#include "ChainCandidates.h"

#include <algorithm>

#include "CertIndex.h"
#include "SystemAnchors.h"

namespace keurvink::platform {
namespace {

TBytes IssuerNameOf(const X509* ACertificate)
{
    return NameDer(::X509_get_issuer_name(ACertificate));
}

// Whether the certificate's authority key identifier names the candidate's
// subject key identifier.
bool KeyIdentifierMatches(const X509* ACertificate, const X509* ACandidate)
{
    const ASN1_OCTET_STRING* authority = ::X509_get0_authority_key_id(const_cast<X509*>(ACertificate));
    const ASN1_OCTET_STRING* subject = ::X509_get0_subject_key_id(const_cast<X509*>(ACandidate));
    return authority != nullptr && subject != nullptr && ::ASN1_OCTET_STRING_cmp(authority, subject) == 0;
}

}  // namespace

// Trusted stores go in first because AddStore keeps a store's first entry: one handed over in both
// lists stays trusted.
TChainCandidates::TChainCandidates(const std::vector<HCertStore>& ATrusted, const std::vector<HCertStore>& AIntermediate)
{
    for (const auto& store : ATrusted) {
        AddStore(store, true);
    }
    for (const auto& store : AIntermediate) {
        AddStore(store, false);
    }
}

void TChainCandidates::AddStore(const HCertStore& AStore, bool ATrusted)
{
    if (AStore && std::none_of(FStores.begin(), FStores.end(), [&](const auto& AItem) { return AItem.first == AStore; })) {
        FStores.emplace_back(AStore, ATrusted);
    }
}

bool TChainCandidates::Keep(std::vector<X509*>& ACandidates, X509* ACertificate, bool AAnchor)
{
    const auto same = std::find_if(ACandidates.begin(), ACandidates.end(),
                                   [&](const X509* AKept) { return ::X509_cmp(AKept, ACertificate) == 0; });
    if (same != ACandidates.end()) {
        // The copy kept earlier is the one marked, since the new pointer is not stored and its
        // context is not held by Gather.
        if (AAnchor) {
            FAnchors.insert(*same);
        }
        return false;
    }
    ACandidates.push_back(ACertificate);
    if (AAnchor) {
        FAnchors.insert(ACertificate);
    }
    return true;
}

void TChainCandidates::Gather(X509* ACertificate)
{
    std::vector<X509*> pending{ACertificate};
    while (!pending.empty()) {
        X509* certificate = pending.back();
        pending.pop_back();
        const TBytes issuer = IssuerNameOf(certificate);
        // Each name is looked up once, which also ends the walk: a self-issued root leads back to
        // its own name, and two certificates naming each other stop at the second visit. A name
        // without candidates keeps its empty list and is not asked again.
        if (FByIssuerName.count(issuer) != 0) {
            continue;
        }
        std::vector<X509*>& candidates = FByIssuerName[issuer];
        for (const auto& [store, trusted] : FStores) {
            for (auto& context : store->FindBySubject(issuer)) {
                X509* found = context->Certificate();
                if (Keep(candidates, found, trusted)) {
                    // Holding the context keeps the pointer in the candidate list valid after this
                    // loop.
                    FByCertificate.emplace(found, std::move(context));
                    pending.push_back(found);
                }
            }
        }
        for (X509* anchor : SystemAnchorsBySubject(TNameKey(issuer))) {
            if (Keep(candidates, anchor, true)) {
                pending.push_back(anchor);
            }
        }
    }
}

std::vector<X509*> TChainCandidates::IssuersOf(X509* ACertificate) const
{
    const auto found = FByIssuerName.find(IssuerNameOf(ACertificate));
    if (found == FByIssuerName.end()) {
        return {};
    }
    std::vector<X509*> issuers;
    for (X509* candidate : found->second) {
        // A self-signed root finds itself under its own issuer name; without this test it would be
        // its own issuer.
        if (::X509_cmp(candidate, ACertificate) != 0) {
            issuers.push_back(candidate);
        }
    }
    // The key identifier weighs 2 and trust 1: a matching anchor ranks 0, a matching intermediate
    // 1, another anchor 2, another intermediate 3. The stable sort keeps the order of the stores
    // within a rank.
    const auto rank = [&](const X509* ACandidate) {
        return (KeyIdentifierMatches(ACertificate, ACandidate) ? 0 : 2) + (IsAnchor(ACandidate) ? 0 : 1);
    };
    std::stable_sort(issuers.begin(), issuers.end(),
                     [&](const X509* A, const X509* B) { return rank(A) < rank(B); });
    return issuers;
}

bool TChainCandidates::IsAnchor(const X509* ACertificate) const
{
    return FAnchors.count(ACertificate) != 0 ||
           std::any_of(FAnchors.begin(), FAnchors.end(),
                       [&](const X509* AAnchor) { return ::X509_cmp(AAnchor, ACertificate) == 0; });
}

PCertContext TChainCandidates::ContextOf(X509* ACertificate) const
{
    // Looked up by pointer, so an equal certificate held in another object gets a free-standing
    // context too.
    if (const auto it = FByCertificate.find(ACertificate); it != FByCertificate.end()) {
        return it->second;
    }
    return std::make_shared<TCertContext>(TCertEntry::OfParsed(ACertificate), nullptr, 0);
}

}  // namespace keurvink::platform
