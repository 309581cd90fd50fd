#include "keurvink/platform/CertChain.h"

#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include "CertIndex.h"
#include "OpenSsl.h"
#include "SystemAnchors.h"
#include "keurvink/Streams.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/StoreTransaction.h"

namespace keurvink::platform {
namespace {

using X509StorePtr = std::unique_ptr<X509_STORE, CFree<&::X509_STORE_free>>;
using X509StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, CFree<&::X509_STORE_CTX_free>>;

// A stack that only refers to certificates owned elsewhere.
struct TX509StackFree {
    void operator()(STACK_OF(X509) * AStack) const noexcept { sk_X509_free(AStack); }
};
using X509RefStackPtr = std::unique_ptr<STACK_OF(X509), TX509StackFree>;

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
        return trust::RevocationStatusUnknown | trust::IsOfflineRevocation;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        return trust::InvalidBasicConstraints;
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
        return trust::HasNotSupportedCriticalExt;
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
    case X509_V_ERR_INVALID_PURPOSE:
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
            state->ErrorsAtDepth[::X509_STORE_CTX_get_error_depth(AContext)] |= ErrorBitsOf(error);
        }
    }
    return 1;
}

std::vector<std::shared_ptr<X509_CRL>> ParseCrls(const TBytes& AContent)
{
    std::vector<std::shared_ptr<X509_CRL>> crls;
    const unsigned char* in = AContent.data();
    if (X509_CRL* der = ::d2i_X509_CRL(nullptr, &in, static_cast<long>(AContent.size())); der != nullptr) {
        crls.emplace_back(der, ::X509_CRL_free);
        return crls;
    }
    BioPtr bio(::BIO_new_mem_buf(AContent.data(), static_cast<int>(AContent.size())));
    while (X509_CRL* pem = ::PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr)) {
        crls.emplace_back(pem, ::X509_CRL_free);
    }
    return crls;
}

// Revocation lists of large CAs run to tens of megabytes.
constexpr std::size_t MaxCrlFileSize = 64 * 1024 * 1024;

// The revocation lists at hand: every DER or PEM file in the location's
// folder "crl". A file that holds no list, or is larger than any list, is
// passed over.
std::vector<std::shared_ptr<X509_CRL>> CrlsAtHand(TStoreLocation ALocation)
{
    std::vector<std::shared_ptr<X509_CRL>> crls;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(LocationFolder(ALocation) / "crl", error)) {
        if (!entry.is_regular_file(error)) {
            continue;
        }
        try {
            for (auto& crl : ParseCrls(ReadFileBytes(entry.path(), MaxCrlFileSize))) {
                crls.push_back(std::move(crl));
            }
        } catch (const EStreamError&) {
            // An unreadable file holds no list at hand.
        }
    }
    ::ERR_clear_error();
    return crls;
}

// The certificates a chain may be built from: trust anchors (the location's
// ROOT and the system's bundle) and intermediates (CA, the certificate's own
// store, the additional store). OpenSSL takes as the issuer of a certificate
// only one whose subject is the name the certificate gives as its issuer, so
// following those names up from the certificate gathers every certificate a
// chain can be made of; each store is asked for those names and never read
// whole.
class TCandidates {
public:
    TCandidates(const std::vector<HCertStore>& ATrusted, const std::vector<HCertStore>& AIntermediate)
    {
        for (const auto& store : ATrusted) {
            AddStore(store, true);
        }
        for (const auto& store : AIntermediate) {
            AddStore(store, false);
        }
    }

    void Gather(X509* ACertificate)
    {
        std::vector<X509*> pending{ACertificate};
        std::set<TBytes> asked;
        while (!pending.empty()) {
            X509* certificate = pending.back();
            pending.pop_back();
            const TBytes issuer = EncodeDer(::X509_get_issuer_name(certificate),
                                            [](const X509_NAME* n, unsigned char** out) { return ::i2d_X509_NAME(n, out); });
            if (!asked.insert(issuer).second) {
                continue;
            }
            for (const auto& [store, trusted] : FStores) {
                for (auto& context : store->FindBySubject(issuer)) {
                    X509* found = context->Certificate();
                    if (FByCertificate.emplace(found, std::move(context)).second) {
                        sk_X509_push(trusted ? FTrusted.get() : FIntermediates.get(), found);
                        pending.push_back(found);
                    }
                }
            }
            for (X509* anchor : SystemAnchorsBySubject(TNameKey(issuer))) {
                if (FSystemAnchors.insert(anchor).second) {
                    sk_X509_push(FTrusted.get(), anchor);
                    pending.push_back(anchor);
                }
            }
        }
    }

    STACK_OF(X509) * Trusted() const { return FTrusted.get(); }
    STACK_OF(X509) * Intermediates() const { return FIntermediates.get(); }

    // The context of a chain member; one from outside our stores (the
    // system's bundle) gets a free-standing context.
    PCertContext ContextOf(X509* ACertificate) const
    {
        if (const auto it = FByCertificate.find(ACertificate); it != FByCertificate.end()) {
            return it->second;
        }
        return std::make_shared<TCertContext>(TCertEntry::OfParsed(ACertificate), nullptr, 0);
    }

private:
    void AddStore(const HCertStore& AStore, bool ATrusted)
    {
        if (AStore && std::none_of(FStores.begin(), FStores.end(), [&](const auto& AItem) { return AItem.first == AStore; })) {
            FStores.emplace_back(AStore, ATrusted);
        }
    }

    std::vector<std::pair<HCertStore, bool>> FStores;  // with whether its certificates are anchors
    X509RefStackPtr FTrusted{sk_X509_new_null()};
    X509RefStackPtr FIntermediates{sk_X509_new_null()};
    // Held, so that the certificates in the stacks live as long as they.
    std::map<const X509*, PCertContext> FByCertificate;
    std::set<const X509*> FSystemAnchors;
};

bool IsTimeValidAt(const X509* ACertificate, std::optional<std::int64_t> AMoment)
{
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
        info |= keyMatch ? trust::HasKeyMatchIssuer : trust::HasNameMatchIssuer;
    }
    ::ERR_clear_error();
    return info;
}

unsigned long RevocationFlagsOf(std::uint32_t AFlags)
{
    if (AFlags & (ChainRevocationCheckChain | ChainRevocationCheckChainExcludeRoot)) {
        return X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL;
    }
    if (AFlags & ChainRevocationCheckEndCert) {
        return X509_V_FLAG_CRL_CHECK;
    }
    return 0;
}

}  // namespace

TCertChain GetCertificateChain(const PCertContext& ACertificate, const TChainParameters& AParameters)
{
    if (!ACertificate) {
        RaiseCryptError(code::InvalidParameter);
    }
    // The stores are asked for several names: one look at the file for all.
    const TStoreSnapshot snapshot(AParameters.Location);
    TCandidates candidates({OpenSystemStore("ROOT", AParameters.Location), AParameters.AdditionalTrusted},
                           {OpenSystemStore("CA", AParameters.Location), ACertificate->Store(),
                            AParameters.AdditionalStore});
    candidates.Gather(ACertificate->Certificate());

    const unsigned long revocationFlags = RevocationFlagsOf(AParameters.Flags);
    std::vector<std::shared_ptr<X509_CRL>> crls;
    CrlRefStackPtr crlStack(sk_X509_CRL_new_null());
    if (revocationFlags != 0) {
        crls = CrlsAtHand(AParameters.Location);
        for (const auto& extra : AParameters.AdditionalCrls) {
            for (auto& crl : ParseCrls(extra)) {
                crls.push_back(std::move(crl));
            }
        }
        ::ERR_clear_error();
        for (const auto& crl : crls) {
            sk_X509_CRL_push(crlStack.get(), crl.get());
        }
    }

    X509StorePtr store(::X509_STORE_new());
    X509StoreCtxPtr context(::X509_STORE_CTX_new());
    TVerifyState state;
    if (!store || !context ||
        ::X509_STORE_CTX_init(context.get(), store.get(), ACertificate->Certificate(), candidates.Intermediates()) != 1) {
        RaiseCryptError(code::InternalError, ErrorText(code::InternalError) + " (" + OpenSslErrorText() + ")");
    }
    ::X509_STORE_CTX_set0_trusted_stack(context.get(), candidates.Trusted());
    ::X509_STORE_CTX_set0_crls(context.get(), crlStack.get());
    ::X509_STORE_CTX_set_flags(context.get(), X509_V_FLAG_CHECK_SS_SIGNATURE | revocationFlags |
                                                    (AParameters.Strict ? X509_V_FLAG_X509_STRICT : 0));
    if (AParameters.VerificationTime) {
        ::X509_STORE_CTX_set_time(context.get(), 0, static_cast<time_t>(*AParameters.VerificationTime));
    }
    ::X509_STORE_CTX_set_verify_cb(context.get(), CollectCondition);
    X509_STORE_CTX_set_app_data(context.get(), &state);
    if (::X509_verify_cert(context.get()) < 0) {
        RaiseCryptError(code::InternalError, ErrorText(code::InternalError) + " (" + OpenSslErrorText() + ")");
    }
    ::ERR_clear_error();

    STACK_OF(X509)* path = ::X509_STORE_CTX_get0_chain(context.get());
    const int length = path != nullptr && sk_X509_num(path) > 0 ? sk_X509_num(path) : 1;
    auto member = [&](int AIndex) { return path != nullptr ? sk_X509_value(path, AIndex) : ACertificate->Certificate(); };

    TSimpleChain simple;
    for (int i = 0; i < length; ++i) {
        X509* certificate = member(i);
        TChainElement element;
        element.Certificate = i == 0 ? ACertificate : candidates.ContextOf(certificate);
        element.ErrorStatus = state.ErrorsAtDepth[i];
        if (!IsTimeValidAt(certificate, AParameters.VerificationTime)) {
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
    if ((AParameters.Flags & ChainRevocationCheckChainExcludeRoot) && (top.InfoStatus & trust::IsSelfSigned)) {
        top.ErrorStatus &= ~RevocationBits;
    }

    simple.ErrorStatus = state.ChainErrors;
    for (const auto& element : simple.Elements) {
        simple.ErrorStatus |= element.ErrorStatus;
    }
    TCertChain chain;
    chain.ErrorStatus = simple.ErrorStatus;
    chain.Chains.push_back(std::move(simple));
    return chain;
}

bool IsSelfSignedCertificate(const TCertContext& ACertificate)
{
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
    const std::size_t wanted = std::min<std::size_t>(
        {ACertificates.size() / CertificatesPerThread, std::max(1u, std::thread::hardware_concurrency()), MaxThreads});
    std::vector<unsigned char> selfSigned(ACertificates.size(), 0);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < ACertificates.size();
             i = next.fetch_add(1, std::memory_order_relaxed)) {
            selfSigned[i] = IsSelfSignedCertificate(*ACertificates[i]) ? 1 : 0;
        }
    };
    {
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
    return ::X509_check_ca(ACertificate.Certificate()) != 0;
}

}  // namespace keurvink::platform
