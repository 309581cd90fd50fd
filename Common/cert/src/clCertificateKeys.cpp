// Key containers: made, deleted, tested, listed and described.
#include "KeySupport.h"
#include "StoreSupport.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/StoreTransaction.h"

namespace keurvink {

using detail::KeyExistsError;
using platform::TKeyProvider;

namespace {

std::unique_ptr<TKeyProvider> OpenContainer(const std::string& AName, const std::string& ACSP)
{
    return TKeyProvider::Acquire(AName, ACSP, platform::ProvRsaFull, 0);
}

// The container, or null when it does not exist.
std::unique_ptr<TKeyProvider> FindContainer(const std::string& AName, const std::string& ACSP)
{
    // A missing container is an ordinary answer here, so BadKeyset alone becomes null. Other
    // errors go on to the caller, who would otherwise take a failing provider for a free name.
    try {
        return OpenContainer(AName, ACSP);
    } catch (const EclCryptError& error) {
        if (error.ErrorCode() != platform::code::BadKeyset) {
            throw;
        }
        return nullptr;
    }
}

// CreateKey calls this inside its transaction, where the name may by now belong to a container
// with a pair of the other kind; that container is then reused.
std::unique_ptr<TKeyProvider> FindOrMakeContainer(const std::string& AName, const std::string& ACSP)
{
    if (auto existing = FindContainer(AName, ACSP)) {
        return existing;
    }
    return TKeyProvider::Acquire(AName, ACSP, platform::ProvRsaFull, platform::AcquireNewKeyset);
}

}  // namespace

namespace detail {

// The pair belongs to no container yet: the caller puts it into one with StoreKey, which lets the
// slow generation run outside a transaction.
std::unique_ptr<platform::TKey> GenerateKey(const TclCertificateStore& AStore)
{
    // The length travels in the upper 16 bits of the flags; one that does
    // not fit there is as wrong as one the generator refuses.
    const int bits = AStore.KeyLength();
    // 2048 bits (0x0800) become 0x08000000 in the flags. Without this check 65536 would shift out
    // of the 32 bits and arrive as length 0. A length of 0 does pass and is left to the generator.
    if (bits < 0 || bits > 0xFFFF) {
        platform::RaiseCryptError(platform::code::BadFlags, "A key of " + std::to_string(bits) + " bits cannot be made");
    }
    return platform::GenerateKeyPair(KeySpecOf(AStore.KeyType()),
                                     (static_cast<std::uint32_t>(bits) << 16) | platform::KeyExportable);
}

// With a key name set, the existing container must already hold a pair of the store's key type;
// nothing is generated. Without one, a new pair is stored under a fresh name, which is written
// back to the store, so later calls use the same key.
std::unique_ptr<platform::TKey> AcquireKeyContext(TclCertificateStore& AStore)
{
    const std::uint32_t keySpec = KeySpecOf(AStore.KeyType());
    if (!AStore.KeyName().empty()) {
        return OpenContainer(AStore.KeyName(), AStore.CSP())->GetUserKey(keySpec);
    }
    // The key is made before the transaction, so that other processes do not
    // wait for the generator; container and key pair then appear together.
    auto key = GenerateKey(AStore);
    const std::string name = platform::NewContainerName();
    platform::TStoreTransaction transaction(platform::TStoreLocation::CurrentUser);
    TKeyProvider::Acquire(name, AStore.CSP(), platform::ProvRsaFull, platform::AcquireNewKeyset)->StoreKey(*key, 0);
    transaction.Commit();
    // Set only after the commit: if storing fails, the name stays empty and does not point to a
    // container that was never completed. The issuing methods read the name afterwards to link the
    // certificate to its key.
    AStore.SetKeyName(name);
    return key;
}

}  // namespace detail

void TclCertificateStore::CreateKey(const std::string& AName)
{
    const std::uint32_t keySpec = KeySpecOf(FKeyType);
    // A container holding only the other kind of pair is no obstacle, since one container can hold
    // an exchange and a signature pair. Testing here spares the generation when the answer is
    // already known.
    if (const auto existing = FindContainer(AName, FCSP); existing && existing->HasKeyPair(keySpec)) {
        throw KeyExistsError();
    }
    const auto key = detail::GenerateKey(*this);
    // Checked again inside the transaction: another process may have made
    // the pair while this one generated.
    platform::TStoreTransaction transaction(platform::TStoreLocation::CurrentUser);
    const auto container = FindOrMakeContainer(AName, FCSP);
    if (container->HasKeyPair(keySpec)) {
        throw KeyExistsError();
    }
    container->StoreKey(*key, 0);
    transaction.Commit();
}

void TclCertificateStore::DeleteKey(const std::string& AName)
{
    // The acquire call with this flag is itself the deletion, and its result is dropped. The
    // store's key type plays no part.
    TKeyProvider::Acquire(AName, FCSP, platform::ProvRsaFull, platform::AcquireDeleteKeyset);
}

bool TclCertificateStore::KeyExists(const std::string& AName)
{
    const auto container = FindContainer(AName, FCSP);
    // This is the test CreateKey makes: a container without a pair of the store's key type counts
    // as no key.
    return container && container->HasKeyPair(KeySpecOf(FKeyType));
}

std::unique_ptr<TclCertificateKey> TclCertificateStore::GetKey(const std::string& AName)
{
    return std::make_unique<TclCertificateKey>(AName, FCSP);
}

void TclCertificateStore::GetKeyList(TStringList& AList)
{
    const auto provider = TKeyProvider::Acquire({}, FCSP, platform::ProvRsaFull, platform::AcquireVerifyContext);
    // The names are gathered before AList is touched, so a failing provider leaves the caller's
    // list as it was.
    const std::vector<std::string> names = provider->EnumContainers();
    AList.BeginUpdate();
    AList.Clear();
    for (const auto& name : names) {
        AList.Add(name);
    }
    AList.EndUpdate();
}

TclCertificateKey::TclCertificateKey(const std::string& AName, const std::string& ACSP) : FName(AName)
{
    const auto container = OpenContainer(AName, ACSP);
    const bool exchange = container->HasKeyPair(platform::KeySpecExchange);
    const bool signature = container->HasKeyPair(platform::KeySpecSignature);
    // Exchange wins when both pairs exist, and is also the type reported for an empty container,
    // whose other fields keep their defaults. Only a lone signature pair gives ktSignature.
    FKeyType = signature && !exchange ? TclCertificateKeyType::ktSignature : TclCertificateKeyType::ktKeyExchange;
    if (!exchange && !signature) {
        return;
    }
    const auto key = container->GetUserKey(KeySpecOf(FKeyType));
    FLength = key->BitLength();
    FAlgorithm = key->AlgorithmOid();
    FAlgorithmName = platform::FindOidName(FAlgorithm);
    // An algorithm the platform has no name for is shown by its OID.
    if (FAlgorithmName.empty()) {
        FAlgorithmName = FAlgorithm;
    }
    FExportable = key->Exportable();
}

}  // namespace keurvink
