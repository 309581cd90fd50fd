/*
 * Builds the chain of a certificate up towards a root and describes the conditions of each member
 * as trust status bits. Issuer candidates are gathered under a snapshot of the location's store;
 * TPathSearch then walks the paths they allow, has OpenSSL verify each complete path separately
 * and keeps the best one. The verify callback overrules every objection and notes it in a
 * TVerifyState, so the outcome is read from that record and not from OpenSSL's verdict. Revocation
 * lists are loaded only when a flag asks for them. The smaller functions at the end tell whether
 * certificates are self-signed or belong to an authority.
 */
#include "keurvink/platform/CertChain.h"

#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

#include "ChainCandidates.h"
#include "CrlSupport.h"
#include "OpenSsl.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/StoreTransaction.h"

namespace keurvink::platform {
namespace {

using X509StorePtr = std::unique_ptr<X509_STORE, CFree<&::X509_STORE_free>>;
using X509StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, CFree<&::X509_STORE_CTX_free>>;

// Frees the stack but not the lists on it: those stay with the CrlPtr vector in
// GetCertificateChain, and freeing them here too would release them twice.
struct TCrlStackFree {
    void operator()(STACK_OF(X509_CRL) * AStack) const noexcept { sk_X509_CRL_free(AStack); }
};
using CrlRefStackPtr = std::unique_ptr<STACK_OF(X509_CRL), TCrlStackFree>;

constexpr std::uint32_t RevocationBits = trust::IsRevoked | trust::RevocationStatusUnknown | trust::IsOfflineRevocation;

// The trust status bits of a condition OpenSSL reports.
std::uint32_t ErrorBitsOf(int AError)
{
    switch (AError) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        return trust::IsNotTimeValid;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        return trust::IsNotSignatureValid;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
        return trust::IsUntrustedRoot;
    case X509_V_ERR_CERT_REVOKED:
        return trust::IsRevoked;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
    case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN:
    case X509_V_ERR_DIFFERENT_CRL_SCOPE:
    case X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION:
        // Without a usable list nothing is known about the certificate, so IsRevoked stays clear;
        // a missing list and one that is expired or badly signed look the same to the caller.
        return trust::RevocationStatusUnknown | trust::IsOfflineRevocation;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_CA_BCONS_NOT_CRITICAL:
    case X509_V_ERR_PATHLEN_INVALID_FOR_NON_CA:
    case X509_V_ERR_PATHLEN_WITHOUT_KU_KEY_CERT_SIGN:
    case X509_V_ERR_KU_KEY_CERT_SIGN_INVALID_FOR_NON_CA:
        return trust::InvalidBasicConstraints;
    case X509_V_ERR_SIGNATURE_ALGORITHM_MISMATCH:
    case X509_V_ERR_SIGNATURE_ALGORITHM_INCONSISTENCY:
        return trust::IsNotSignatureValid;
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
        return trust::HasNotSupportedCriticalExt;
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_CA_CERT_MISSING_KEY_USAGE:
        return trust::IsNotValidForUsage;
    case X509_V_ERR_INVALID_POLICY_EXTENSION:
    case X509_V_ERR_NO_EXPLICIT_POLICY:
        return trust::InvalidPolicyConstraints;
    case X509_V_ERR_PERMITTED_VIOLATION:
        return trust::HasNotPermittedNameConstraint;
    case X509_V_ERR_EXCLUDED_VIOLATION:
        return trust::HasExcludedNameConstraint;
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
        return trust::HasNotSupportedNameConstraint;
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
    case X509_V_ERR_CA_MD_TOO_WEAK:
        return trust::HasWeakSignature;
    default:
        // Any other objection still marks the element as not to be trusted.
        return trust::InvalidExtension;
    }
}

// A missing issuer: the chain stops short of a root.
bool IsPartialChainError(int AError)
{
    return AError == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT || AError == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
           AError == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE;
}

// What the verification reports, per depth (0 = the certificate itself).
struct TVerifyState {
    std::map<int, std::uint32_t> ErrorsAtDepth;
    std::uint32_t ChainErrors = 0;
};

// Records every objection and lets the verification go on, so that the
// whole chain is built and each member gets all of its conditions.
int CollectCondition(int AOk, X509_STORE_CTX* AContext)
{
    if (AOk == 0) {
        auto* state = static_cast<TVerifyState*>(X509_STORE_CTX_get_app_data(AContext));
        const int error = ::X509_STORE_CTX_get_error(AContext);
        if (IsPartialChainError(error)) {
            state->ChainErrors |= trust::IsPartialChain;
        } else {
            // One member can be reported several times, so bits are added: expired and revoked
            // ends up as IsNotTimeValid and IsRevoked together.
            state->ErrorsAtDepth[::X509_STORE_CTX_get_error_depth(AContext)] |= ErrorBitsOf(error);
        }
    }
    // Zero would stop OpenSSL at the first objection and leave the members not yet looked at
    // without their conditions.
    return 1;
}

bool IsTimeValidAt(const X509* ACertificate, std::optional<std::int64_t> AMoment)
{
    // The comparisons give 0 for a date that cannot be read, which passes neither test, so such a
    // certificate counts as not valid. A date equal to the moment compares as earlier: with a
    // moment of 1000, a notBefore of 1000 is valid already and a notAfter of 1000 is over.
    if (!AMoment) {
        return ::X509_cmp_current_time(::X509_get0_notBefore(ACertificate)) < 0 &&
               ::X509_cmp_current_time(::X509_get0_notAfter(ACertificate)) > 0;
    }
    time_t moment = static_cast<time_t>(*AMoment);
    return ::X509_cmp_time(::X509_get0_notBefore(ACertificate), &moment) < 0 &&
           ::X509_cmp_time(::X509_get0_notAfter(ACertificate), &moment) > 0;
}

std::uint32_t InfoStatusOf(X509* ASubject, X509* AIssuer)
{
    std::uint32_t info = 0;
    if (::X509_self_signed(ASubject, 0) == 1) {
        info |= trust::IsSelfSigned;
    }
    if (AIssuer != nullptr) {
        info |= trust::HasPreferredIssuer;
        const ASN1_OCTET_STRING* authorityKeyId = ::X509_get0_authority_key_id(ASubject);
        const ASN1_OCTET_STRING* issuerKeyId = ::X509_get0_subject_key_id(AIssuer);
        const bool keyMatch = authorityKeyId != nullptr && issuerKeyId != nullptr &&
                              ::ASN1_OCTET_STRING_cmp(authorityKeyId, issuerKeyId) == 0;
        // A key match needs both identifiers present and equal; when either is missing, only the
        // name match is reported.
        info |= keyMatch ? trust::HasKeyMatchIssuer : trust::HasNameMatchIssuer;
    }
    ::ERR_clear_error();
    return info;
}

unsigned long RevocationFlagsOf(std::uint32_t AFlags)
{
    // OpenSSL has no flag that leaves out the root, so both chain flags ask for the full check and
    // Checked drops the root's bits afterwards. CRL_CHECK_ALL has effect only together with
    // CRL_CHECK.
    if (AFlags & (ChainRevocationCheckChain | ChainRevocationCheckChainExcludeRoot)) {
        return X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL;
    }
    if (AFlags & ChainRevocationCheckEndCert) {
        return X509_V_FLAG_CRL_CHECK;
    }
    return 0;
}

// A path as OpenSSL checked it, and how good it is.
struct TCheckedPath {
    TSimpleChain Chain;
    int Reach = 0;       // 0 a trust anchor, 1 an untrusted root, 2 stops short
    int Conditions = 0;  // the condition bits of its members and of itself

    // Reach decides first: a path to a trust anchor with five conditions beats one to an untrusted
    // root with a single condition. Conditions only settle the choice between paths that reach
    // equally far.
    bool IsBetterThan(const TCheckedPath& AOther) const
    {
        return Reach != AOther.Reach ? Reach < AOther.Reach : Conditions < AOther.Conditions;
    }
};

// Tries the paths from the certificate up, depth first over the candidate
// issuers of each member, until one reaches a trust anchor without a
// condition or the bounds are met; keeps the best.
class TPathSearch {
public:
    TPathSearch(const PCertContext& ACertificate, const TChainCandidates& ACandidates,
                const TChainParameters& AParameters, STACK_OF(X509_CRL) * ACrls, unsigned long AFlags)
        : FCertificate(ACertificate), FCandidates(ACandidates), FParameters(AParameters), FCrls(ACrls), FFlags(AFlags)
    {
    }

    TSimpleChain Run()
    {
        // The first descent ends in a checked path, since Finished is asked only after one, so
        // FBest is set by the time it is read. Its chain is moved out, which makes Run good for
        // one call.
        std::vector<X509*> path{FCertificate->Certificate()};
        Extend(path);
        return std::move(FBest->Chain);
    }

private:
    bool Finished() const { return FTried >= MaxChainPaths || (FBest && FBest->Chain.ErrorStatus == trust::NoError); }

    void Extend(std::vector<X509*>& APath)
    {
        X509* top = APath.back();
        std::vector<X509*> issuers;
        // A self-signed member ends the path: above a root there is nothing.
        if (APath.size() < MaxChainLength && ::X509_self_signed(top, 0) != 1) {
            for (X509* candidate : FCandidates.IssuersOf(top)) {
                // Passing over members already on the path keeps two authorities that certified
                // each other from sending the search in circles. X509_cmp compares content, so
                // copies from two stores count as one.
                if (std::none_of(APath.begin(), APath.end(),
                                 [&](const X509* AMember) { return ::X509_cmp(AMember, candidate) == 0; })) {
                    issuers.push_back(candidate);
                }
            }
        }
        ::ERR_clear_error();
        // Only a path that cannot grow is checked: it ends at a self-signed member, at
        // MaxChainLength or where no candidate is left. Two candidates at each of two levels thus
        // make four checks.
        if (issuers.empty()) {
            Keep(Check(APath));
            return;
        }
        for (X509* issuer : issuers) {
            APath.push_back(issuer);
            Extend(APath);
            APath.pop_back();
            // Asked after pop_back, so the path is as the caller left it even when the search ends
            // early.
            if (Finished()) {
                return;
            }
        }
    }

    void Keep(TCheckedPath AChecked)
    {
        ++FTried;
        // A tie keeps the path found first, so the order in which IssuersOf gives its candidates
        // decides between equals.
        if (!FBest || AChecked.IsBetterThan(*FBest)) {
            FBest = std::move(AChecked);
        }
    }

    // OpenSSL checks the path and nothing else: its anchors are the members
    // that are anchors, its other certificates the other members.
    TCheckedPath Check(const std::vector<X509*>& APath) const
    {
        X509RefStackPtr trusted(sk_X509_new_null());
        X509RefStackPtr untrusted(sk_X509_new_null());
        for (std::size_t i = 0; i < APath.size(); ++i) {
            if (FCandidates.IsAnchor(APath[i])) {
                sk_X509_push(trusted.get(), APath[i]);
            } else if (i > 0) {
                // The certificate itself goes to X509_STORE_CTX_init as the target, so it is put
                // on a stack only when it is an anchor.
                sk_X509_push(untrusted.get(), APath[i]);
            }
        }
        // Stays empty: the trusted stack set below replaces its lookups, so no anchor comes from
        // outside the path.
        X509StorePtr store(::X509_STORE_new());
        X509StoreCtxPtr context(::X509_STORE_CTX_new());
        TVerifyState state;
        if (!store || !context || !trusted || !untrusted ||
            ::X509_STORE_CTX_init(context.get(), store.get(), APath.front(), untrusted.get()) != 1) {
            RaiseCryptError(code::InternalError, ErrorText(code::InternalError) + " (" + OpenSslErrorText() + ")");
        }
        ::X509_STORE_CTX_set0_trusted_stack(context.get(), trusted.get());
        ::X509_STORE_CTX_set0_crls(context.get(), FCrls);
        ::X509_STORE_CTX_set_flags(context.get(), FFlags);
        if (FParameters.VerificationTime) {
            ::X509_STORE_CTX_set_time(context.get(), 0, static_cast<time_t>(*FParameters.VerificationTime));
        }
        ::X509_STORE_CTX_set_verify_cb(context.get(), CollectCondition);
        X509_STORE_CTX_set_app_data(context.get(), &state);
        // Objections do not show in this result, as the callback has overruled them; a negative
        // value means that the check itself could not be carried out.
        if (::X509_verify_cert(context.get()) < 0) {
            RaiseCryptError(code::InternalError, ErrorText(code::InternalError) + " (" + OpenSslErrorText() + ")");
        }
        ::ERR_clear_error();
        return Checked(::X509_STORE_CTX_get0_chain(context.get()), state);
    }

    // The members of the chain OpenSSL built, each with its conditions.
    TCheckedPath Checked(STACK_OF(X509) * APath, TVerifyState& AState) const
    {
        // Without a chain from OpenSSL the certificate alone makes up the result, so that Elements
        // has a member for back() below.
        const int length = APath != nullptr && sk_X509_num(APath) > 0 ? sk_X509_num(APath) : 1;
        auto member = [&](int AIndex) { return APath != nullptr ? sk_X509_value(APath, AIndex) : FCertificate->Certificate(); };
        TCheckedPath checked;
        TSimpleChain& simple = checked.Chain;
        for (int i = 0; i < length; ++i) {
            X509* certificate = member(i);
            TChainElement element;
            element.Certificate = i == 0 ? FCertificate : FCandidates.ContextOf(certificate);
            element.ErrorStatus = AState.ErrorsAtDepth[i];
            if (!IsTimeValidAt(certificate, FParameters.VerificationTime)) {
                element.ErrorStatus |= trust::IsNotTimeValid;
            }
            const bool isLast = i + 1 == length;
            X509* issuer = !isLast ? member(i + 1) : (::X509_self_signed(certificate, 0) == 1 ? certificate : nullptr);
            element.InfoStatus = InfoStatusOf(certificate, issuer);
            simple.Elements.push_back(std::move(element));
        }
        // Excluding the root: a self-signed end of the chain is not checked for
        // revocation, as nobody above it could have revoked it.
        auto& top = simple.Elements.back();
        // Done before the sums below, so that the dropped bits weigh neither on the chain's status
        // nor on the choice between paths.
        if ((FParameters.Flags & ChainRevocationCheckChainExcludeRoot) && (top.InfoStatus & trust::IsSelfSigned)) {
            top.ErrorStatus &= ~RevocationBits;
        }
        simple.ErrorStatus = AState.ChainErrors;
        // A path that stops short (1), with one expired member (1) and one without a usable
        // revocation list (2), comes to 4.
        checked.Conditions = std::popcount(AState.ChainErrors);
        for (const auto& element : simple.Elements) {
            simple.ErrorStatus |= element.ErrorStatus;
            checked.Conditions += std::popcount(element.ErrorStatus);
        }
        checked.Reach = (simple.ErrorStatus & trust::IsPartialChain) ? 2 : (simple.ErrorStatus & trust::IsUntrustedRoot) ? 1 : 0;
        return checked;
    }

    const PCertContext& FCertificate;
    const TChainCandidates& FCandidates;
    const TChainParameters& FParameters;
    STACK_OF(X509_CRL) * FCrls;
    unsigned long FFlags;
    std::optional<TCheckedPath> FBest;
    std::size_t FTried = 0;
};

}  // namespace

TCertChain GetCertificateChain(const PCertContext& ACertificate, const TChainParameters& AParameters)
{
    if (!ACertificate) {
        RaiseCryptError(code::InvalidParameter);
    }
    // Declared outside the block because the search needs the candidates after the snapshot has
    // closed; checking signatures while it is open would keep other processes waiting to write.
    std::optional<TChainCandidates> candidates;
    {
        // The stores are asked for several names: one look at the file for all.
        const TStoreSnapshot snapshot(AParameters.Location);
        candidates.emplace(std::vector<HCertStore>{OpenSystemStore("ROOT", AParameters.Location),
                                                   AParameters.AdditionalTrusted},
                           std::vector<HCertStore>{OpenSystemStore("CA", AParameters.Location), ACertificate->Store(),
                                                   AParameters.AdditionalStore});
        candidates->Gather(ACertificate->Certificate());
    }

    const unsigned long revocationFlags = RevocationFlagsOf(AParameters.Flags);
    std::vector<CrlPtr> crls;
    CrlRefStackPtr crlStack(sk_X509_CRL_new_null());
    if (revocationFlags != 0) {
        crls = CrlsAtHand(AParameters.Location);
        for (const TBytes& der : AParameters.AdditionalCrls) {
            if (CrlPtr crl = ParseDerCrl(der)) {
                crls.push_back(std::move(crl));
            }
        }
        for (const auto& crl : crls) {
            sk_X509_CRL_push(crlStack.get(), crl.get());
        }
    }
    // OpenSSL takes a root's signature on itself for granted unless CHECK_SS_SIGNATURE is set;
    // with it, a root whose own signature fails gets IsNotSignatureValid.
    const unsigned long flags =
        X509_V_FLAG_CHECK_SS_SIGNATURE | revocationFlags | (AParameters.Strict ? X509_V_FLAG_X509_STRICT : 0);

    TCertChain chain;
    chain.Chains.push_back(TPathSearch(ACertificate, *candidates, AParameters, crlStack.get(), flags).Run());
    chain.ErrorStatus = chain.Chains.front().ErrorStatus;
    return chain;
}
bool IsSelfSignedCertificate(const TCertContext& ACertificate)
{
    // The 1 has the signature verified with the certificate's own key, where the path search
    // passes 0 and does without that work. An error gives a negative result, which counts as not
    // self-signed.
    const bool selfSigned = ::X509_self_signed(ACertificate.Certificate(), 1) == 1;
    ::ERR_clear_error();
    return selfSigned;
}

std::vector<bool> AreSelfSignedCertificates(std::span<const TCertContext* const> ACertificates)
{
    // A thread pays for itself past a few dozen signatures; more threads
    // than cores only take turns.
    constexpr std::size_t CertificatesPerThread = 64;
    constexpr unsigned MaxThreads = 8;
    // The count includes the calling thread: 200 certificates on 8 cores give 200 / 64 = 3, so two
    // helpers; below 128 there is none. hardware_concurrency may return 0 when it cannot tell,
    // hence the lower bound of 1.
    const std::size_t wanted = std::min<std::size_t>(
        {ACertificates.size() / CertificatesPerThread, std::max(1u, std::thread::hardware_concurrency()), MaxThreads});
    // Bytes and not vector<bool>, which packs several results into one word that the threads would
    // then write at the same time.
    std::vector<unsigned char> selfSigned(ACertificates.size(), 0);
    // Hands each index to one thread. Relaxed order is enough, as the counter guards no other data
    // and the joins make the results visible.
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < ACertificates.size();
             i = next.fetch_add(1, std::memory_order_relaxed)) {
            selfSigned[i] = IsSelfSignedCertificate(*ACertificates[i]) ? 1 : 0;
        }
    };
    {
        // The end of this block joins the helpers, which has to happen before selfSigned is read
        // below.
        std::vector<std::jthread> helpers;
        try {
            for (std::size_t i = 1; i < wanted; ++i) {
                helpers.emplace_back(work);
            }
        } catch (const std::system_error&) {
            // No more threads to be had: this one does the rest.
        }
        work();
    }
    return std::vector<bool>(selfSigned.begin(), selfSigned.end());
}

bool IsCertificateAuthority(const TCertContext& ACertificate)
{
    // X509_check_ca has several non-zero answers; some stand for certificates without basic
    // constraints, such as self-signed ones of version 1, and these count as authorities here too.
    return ::X509_check_ca(ACertificate.Certificate()) != 0;
}

}  // namespace keurvink::platform
