#include "LegacyProvider.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>

#include "keurvink/CFree.h"

namespace keurvink::platform {
namespace {

using ProviderPtr = std::unique_ptr<OSSL_PROVIDER, CFree<&::OSSL_PROVIDER_unload>>;

// Loading any provider by hand ends the automatic loading of the default
// one, so the default provider is loaded first. Both stay loaded until the
// process ends, when they are handed back before OpenSSL cleans up.
struct TLoadedProviders {
    ProviderPtr Default{::OSSL_PROVIDER_load(nullptr, "default")};
    ProviderPtr Legacy{::OSSL_PROVIDER_load(nullptr, "legacy")};
};

using Pbe2ParamPtr = std::unique_ptr<PBE2PARAM, CFree<&::PBE2PARAM_free>>;
using CipherPtr = std::unique_ptr<EVP_CIPHER, CFree<&::EVP_CIPHER_free>>;
using DigestPtr = std::unique_ptr<EVP_MD, CFree<&::EVP_MD_free>>;

// The cipher and digest an algorithm uses (NID_undef for none); false when
// it cannot be told.
bool AlgorithmsOf(const X509_ALGOR* AAlgorithm, int& ACipher, int& ADigest)
{
    ACipher = NID_undef;
    ADigest = NID_undef;
    if (AAlgorithm == nullptr) {
        return false;
    }
    const ASN1_OBJECT* oid = nullptr;
    ::X509_ALGOR_get0(&oid, nullptr, nullptr, AAlgorithm);
    const int nid = ::OBJ_obj2nid(oid);
    if (nid == NID_pbes2) {
        // The cipher is named in the scheme's parameters; PBKDF2 and its
        // digests are never legacy.
        const Pbe2ParamPtr parameters(static_cast<PBE2PARAM*>(
            ::ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), AAlgorithm->parameter)));
        ACipher = parameters && parameters->encryption ? ::OBJ_obj2nid(parameters->encryption->algorithm) : NID_undef;
        return ACipher != NID_undef;
    }
    if (::EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, &ACipher, &ADigest, nullptr) == 1) {
        return true;
    }
    ADigest = nid;
    return nid != NID_undef;
}

}  // namespace

void EnsureLegacyAlgorithms()
{
    static const TLoadedProviders providers;
    ::ERR_clear_error();
}

void EnsureAlgorithmsOf(const X509_ALGOR* AAlgorithm)
{
    int cipher = NID_undef;
    int digest = NID_undef;
    // What cannot be told is left to the work itself, with the legacy
    // algorithms at hand.
    bool available = AlgorithmsOf(AAlgorithm, cipher, digest);
    if (available && cipher != NID_undef) {
        available = CipherPtr(::EVP_CIPHER_fetch(nullptr, ::OBJ_nid2sn(cipher), nullptr)) != nullptr;
    }
    if (available && digest != NID_undef) {
        available = DigestPtr(::EVP_MD_fetch(nullptr, ::OBJ_nid2sn(digest), nullptr)) != nullptr;
    }
    ::ERR_clear_error();
    if (!available) {
        EnsureLegacyAlgorithms();
    }
}

}  // namespace keurvink::platform
