/*
 * Reads a PKCS #12 file into a memory store of certificates with RSA key containers, and writes
 * such a file from a store. An import parses the file, checks its MAC, and decrypts every part it
 * can use before it pairs certificates with keys by their public halves. Keys wait in memory until
 * PersistKeys puts them all in containers under one transaction; the import object's destructor
 * removes those containers again unless the import was committed. An export gathers certificate
 * bags and key bags in two lists, wraps each list in a safe, and puts the MAC on last.
 */
#include "keurvink/platform/Pfx.h"

#include <openssl/pkcs12.h>

#include <cstdio>

#include "KeyIndex.h"
#include "LegacyProvider.h"
#include "OpenSsl.h"
#include "keurvink/CryptData.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/StoreTransaction.h"

namespace keurvink::platform {
namespace {

using Pkcs12Ptr = std::unique_ptr<PKCS12, CFree<&::PKCS12_free>>;
using Pkcs8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, CFree<&::PKCS8_PRIV_KEY_INFO_free>>;

// Frees the bags together with the stack that holds them; freeing the stack alone would leak each
// bag. A null stack is accepted, which the export relies on when a list was never made.
struct TSafeBagsFree {
    void operator()(STACK_OF(PKCS12_SAFEBAG) * ABags) const noexcept
    {
        sk_PKCS12_SAFEBAG_pop_free(ABags, ::PKCS12_SAFEBAG_free);
    }
};
using SafeBagsPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), TSafeBagsFree>;

// Frees the stack and the PKCS7 elements it owns. Bags unpacked from an element are separate
// objects with an owner of their own.
struct TPkcs7StackFree {
    void operator()(STACK_OF(PKCS7) * AStack) const noexcept { sk_PKCS7_pop_free(AStack, ::PKCS7_free); }
};
using Pkcs7StackPtr = std::unique_ptr<STACK_OF(PKCS7), TPkcs7StackFree>;

// Gives the name only when there is text to write, so the export adds no empty name attribute to a
// bag.
std::optional<std::string> FriendlyNameOf(const TCertContext& ACertificate)
{
    const auto value = ACertificate.GetProperty(PropFriendlyName);
    // Fewer than two bytes cannot hold even one wide character.
    if (!value || value->size() < 2) {
        return std::nullopt;
    }
    const std::string name = TclCryptData(*value).ToWideString();
    return name.empty() ? std::nullopt : std::optional<std::string>(name);
}

struct TBagCertificate {
    X509Ptr Certificate;
    std::optional<std::string> FriendlyName;
};

// A key found in the file. Container stays empty until a certificate matches the key; from then on
// Pkcs8 has been moved out, and further certificates with the same key are linked to that
// container.
struct TBagKey {
    TclCryptData Pkcs8;  // as the file holds it; wiped when dropped
    EvpPkeyPtr Key;      // decoded from it, to be matched with the certificates
    std::optional<TKeyProvInfo> Container;
};

// Reads the bags of a PFX whose password has been checked as far as the
// file allows.
class TPfxReader {
public:
    // Keeps a pointer into APassword, which must therefore outlive the reader. No password gives a
    // null pointer and an empty one a pointer to "", both with length 0: PKCS #12 derives
    // different keys from the two, so the difference must be kept.
    TPfxReader(const std::optional<std::string>& APassword, bool AMacVerified)
        : FPassword(APassword ? APassword->c_str() : nullptr),
          FPasswordLength(APassword ? static_cast<int>(APassword->size()) : 0),
          FMacVerified(AMacVerified)
    {
    }

    // Walks the outer safes and gathers what their bags hold in Certificates and Keys, in file
    // order. One safe that cannot be unpacked fails the whole read, so a caller does not get half
    // a file.
    void ReadSafes(PKCS12* APfx)
    {
        Pkcs7StackPtr safes(::PKCS12_unpack_authsafes(APfx));
        if (!safes) {
            RaiseCryptError(code::Asn1Corrupt, ErrorText(code::Asn1Corrupt) + " (" + OpenSslErrorText() + ")");
        }
        for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
            PKCS7* safe = sk_PKCS7_value(safes.get(), i);
            SafeBagsPtr bags;
            switch (::OBJ_obj2nid(safe->type)) {
            case NID_pkcs7_data: bags.reset(::PKCS12_unpack_p7data(safe)); break;
            case NID_pkcs7_encrypted:
                // The algorithm is announced before the decryption that needs it. The pointers are
                // tested first because the content of a damaged safe may be absent.
                EnsureAlgorithmsOf(safe->d.encrypted != nullptr && safe->d.encrypted->enc_data != nullptr
                                       ? safe->d.encrypted->enc_data->algorithm
                                       : nullptr);
                bags.reset(::PKCS12_unpack_p7encdata(safe, FPassword, FPasswordLength));
                break;
            default: continue;  // a safe protected with a public key holds nothing we can use
            }
            // Null means that unpacking or decrypting failed; a safe without bags gives an empty
            // stack instead.
            if (!bags) {
                RaiseUnreadable();
            }
            ReadBags(bags.get());
        }
    }

    std::vector<TBagCertificate> Certificates;
    std::vector<TBagKey> Keys;

private:
    // Sorts bags by type and calls itself for nested ones, so nesting is flattened: a certificate
    // bag beside a nested bag with one key gives one entry in each vector.
    void ReadBags(const STACK_OF(PKCS12_SAFEBAG) * ABags)
    {
        for (int i = 0; i < sk_PKCS12_SAFEBAG_num(ABags); ++i) {
            PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(ABags, i);
            switch (::PKCS12_SAFEBAG_get_nid(bag)) {
            // This key is not encrypted by itself; the bag keeps ownership, and AddKey makes its
            // own encoding of it.
            case NID_keyBag: AddKey(::PKCS12_SAFEBAG_get0_p8inf(bag)); break;
            case NID_pkcs8ShroudedKeyBag: {
                const X509_ALGOR* encryption = nullptr;
                if (const X509_SIG* shrouded = ::PKCS12_SAFEBAG_get0_pkcs8(bag); shrouded != nullptr) {
                    ::X509_SIG_get0(shrouded, &encryption, nullptr);
                }
                EnsureAlgorithmsOf(encryption);
                // The decrypted key lives until the end of this case, which is long enough because
                // AddKey keeps no pointer to it.
                Pkcs8Ptr decrypted(::PKCS12_decrypt_skey(bag, FPassword, FPasswordLength));
                if (!decrypted) {
                    RaiseUnreadable();
                }
                AddKey(decrypted.get());
                break;
            }
            case NID_certBag: AddCertificate(bag); break;
            case NID_safeContentsBag: ReadBags(::PKCS12_SAFEBAG_get0_safes(bag)); break;
            default: break;  // revocation lists and secrets are not imported
            }
        }
    }

    void AddKey(const PKCS8_PRIV_KEY_INFO* AInfo)
    {
        // Decoded once, to be matched with the certificates; what is stored
        // is the PKCS#8 that decoded, so that it is not encoded again.
        TBagKey key;
        // A missing structure and one that does not decode both leave Key null, and either one
        // ends the import.
        key.Key.reset(AInfo != nullptr ? ::EVP_PKCS82PKEY(AInfo) : nullptr);
        if (!key.Key) {
            RaiseCryptError(code::BadData, ErrorText(code::BadData) + " (" + OpenSslErrorText() + ")");
        }
        // AInfo cannot be null here, since a key was decoded from it above.
        key.Pkcs8 = TclCryptData(EncodeSecretDer(AInfo, [](const PKCS8_PRIV_KEY_INFO* p, unsigned char** out) {
            return ::i2d_PKCS8_PRIV_KEY_INFO(p, out);
        }));
        Keys.push_back(std::move(key));
    }

    void AddCertificate(PKCS12_SAFEBAG* ABag)
    {
        if (::PKCS12_SAFEBAG_get_bag_nid(ABag) != NID_x509Certificate) {
            return;  // other certificate types are not X.509
        }
        TBagCertificate certificate;
        // Takes a reference of its own, so the certificate survives when ReadSafes frees the bags.
        certificate.Certificate.reset(::PKCS12_SAFEBAG_get1_cert(ABag));
        if (!certificate.Certificate) {
            RaiseCryptError(code::Asn1Corrupt, ErrorText(code::Asn1Corrupt) + " (" + OpenSslErrorText() + ")");
        }
        // OpenSSL allocates the name, so it is copied into the string and then released with
        // OpenSSL's own free. A bag without a name leaves FriendlyName empty.
        if (std::unique_ptr<char, TOpenSslFree> name(::PKCS12_get_friendlyname(ABag)); name) {
            certificate.FriendlyName = name.get();
        }
        Certificates.push_back(std::move(certificate));
    }

    // A part that does not decrypt: with a checked MAC the password is
    // right, so the file uses an algorithm we lack or is damaged; without
    // one, the password is the likely cause.
    [[noreturn]] void RaiseUnreadable() const
    {
        const std::string reason = OpenSslErrorText();
        if (FMacVerified) {
            RaiseCryptError(code::BadData, ErrorText(code::BadData) + " (the file cannot be decrypted: " + reason + ")");
        }
        RaiseCryptError(code::InvalidPassword);
    }

    // Points into the caller's password and is not owned; null means no password at all.
    const char* FPassword;
    int FPasswordLength;
    bool FMacVerified;
};

Pkcs12Ptr ParsePfx(TByteSpan APfx)
{
    // The decoder moves the pointer it is given, so it works on a copy.
    const unsigned char* in = APfx.data();
    Pkcs12Ptr pfx(::d2i_PKCS12(nullptr, &in, static_cast<long>(APfx.size())));
    if (!pfx) {
        ::ERR_clear_error();
        RaiseCryptError(code::Asn1Corrupt, ErrorText(code::Asn1Corrupt) + " (not a PKCS #12 file)");
    }
    return pfx;
}

// The key of a certificate that may go into a PFX, or null when it stays
// behind. A linked key whose public half is not the certificate's stays
// behind too: paired with the certificate in the file, it would make a PFX
// whose certificate cannot sign.
std::unique_ptr<TKey> ExportableKeyOf(const TCertContext& ACertificate, std::uint32_t AFlags)
{
    std::unique_ptr<TKey> key;
    try {
        // With the compare flag, a failed comparison ends in the catch below and is handled like a
        // certificate that has no key.
        const TCertPrivateKey linked = AcquireCertificatePrivateKey(ACertificate, AcquireCompareKeyFlag);
        key = linked.Provider->GetUserKey(linked.KeySpec);
    } catch (const EclCryptError&) {
        key.reset();
    }
    if (!key) {
        // The flag decides between failing the whole export and letting the certificate go without
        // its key.
        if (AFlags & PfxReportNoPrivateKey) {
            RaiseCryptError(code::NoKey);
        }
        return nullptr;
    }
    // A key that exists but may not leave its container has its own flag and error, so the caller
    // can tell the two cases apart.
    if (!key->Exportable()) {
        if (AFlags & PfxReportNotAbleToExportPrivateKey) {
            RaiseCryptError(code::BadKeyState);
        }
        return nullptr;
    }
    return key;
}

[[noreturn]] void RaiseWriteError()
{
    RaiseCryptError(code::InternalError, ErrorText(code::InternalError) + " (" + OpenSslErrorText() + ")");
}

}  // namespace

// A key whose container has a name but has not been made yet. PersistKeys needs nothing besides
// these fields to make it.
struct TPfxImport::TWaitingKey {
    TKeyProvInfo Container;
    TclCryptData Pkcs8;  // wiped when dropped
    TBytes PublicKeyBits;  // as the certificate matched with it carries them
    std::uint32_t Flags = 0;
};

TPfxImport::TPfxImport() : FStore(OpenMemoryStore()) {}

// Undoes an import that was not committed. It acts only when containers were named and none is
// waiting any more, which is the state PersistKeys leaves behind after its transaction.
TPfxImport::~TPfxImport()
{
    // Containers still waiting in memory were never made.
    if (FCommitted || !FWaiting.empty() || FContainers.empty()) {
        return;
    }
    // An exception must not leave a destructor, so every standard exception ends here.
    try {
        // The containers of one import all live together.
        auto transaction = TStoreTransaction::ForKeyset(FContainers.front().KeysetFlags());
        for (const auto& container : FContainers) {
            // Each removal has its own handler, so one missing container does not keep the others
            // from being removed.
            try {
                TKeyProvider::Acquire(container.ContainerName, container.ProviderName, container.ProviderType,
                                      AcquireDeleteKeyset | container.KeysetFlags());
            } catch (const EclCryptError&) {
                // Already gone (a transaction that made it was rolled back).
            }
        }
        transaction.Commit();
    } catch (const std::exception&) {
        // The store file cannot be written: nothing more can be done here.
    }
}

// Makes the containers of all waiting keys in one transaction. If one fails, the commit is not
// reached and FWaiting stays filled, so the destructor has nothing to remove. A second call after
// success finds the list empty and returns.
void TPfxImport::PersistKeys()
{
    if (FWaiting.empty()) {
        return;
    }
    // The first key can speak for all, because the import gives each container the same keyset
    // flags.
    auto transaction = TStoreTransaction::ForKeyset(FWaiting.front().Container.KeysetFlags());
    for (const auto& waiting : FWaiting) {
        const TKeyProvInfo& info = waiting.Container;
        auto provider = TKeyProvider::Acquire(info.ContainerName, info.ProviderName, info.ProviderType,
                                              AcquireNewKeyset | info.KeysetFlags());
        provider->StoreMatchedPkcs8(info.KeySpec, waiting.Pkcs8.Bytes(), waiting.PublicKeyBits, waiting.Flags);
    }
    transaction.Commit();
    // From here the destructor removes them unless the import is committed.
    FWaiting.clear();
}

// Tests the outer structure only: no password is needed, and true does not mean that the content
// can be decrypted. The error queue is emptied so that a negative answer leaves no stale error for
// a later message.
bool PfxIsPfxBlob(TByteSpan APfx)
{
    const unsigned char* in = APfx.data();
    Pkcs12Ptr pfx(::d2i_PKCS12(nullptr, &in, static_cast<long>(APfx.size())));
    ::ERR_clear_error();
    return pfx != nullptr;
}

// Imports in a fixed order: MAC, decryption, pairing, then storage. A wrong password or an
// unreadable part thus ends the import before any container exists. The result is not committed
// yet, so dropping it removes the containers made here.
std::unique_ptr<TPfxImport> PfxImportCertStore(TByteSpan APfx, const std::optional<std::string>& APassword,
                                               std::uint32_t AFlags)
{
    const Pkcs12Ptr pfx = ParsePfx(APfx);
    const char* password = APassword ? APassword->c_str() : nullptr;
    const int passwordLength = APassword ? static_cast<int>(APassword->size()) : 0;
    // Without a MAC a wrong password shows only when a part fails to decrypt; the reader is told
    // which case holds so that it can choose the right error.
    const bool hasMac = ::PKCS12_mac_present(pfx.get()) == 1;
    if (hasMac) {
        const X509_ALGOR* digest = nullptr;
        ::PKCS12_get0_mac(nullptr, &digest, nullptr, nullptr, pfx.get());
        // The digest has to be announced before the MAC is computed with it.
        EnsureAlgorithmsOf(digest);
    }
    if (hasMac && ::PKCS12_verify_mac(pfx.get(), password, passwordLength) != 1) {
        ::ERR_clear_error();
        RaiseCryptError(code::InvalidPassword);
    }

    // Everything is read and decrypted before the first container is made.
    TPfxReader reader(APassword, hasMac);
    reader.ReadSafes(pfx.get());

    auto import = std::make_unique<TPfxImport>();
    // The two choices are independent bits, and with neither of them set the value is 0. Every
    // container of this import gets the same value.
    const std::uint32_t keyset = (AFlags & PfxMachineKeyset ? AcquireMachineKeyset : 0) |
                                 (AFlags & PfxInMemoryKeys ? AcquireInMemoryKeyset : 0);
    const std::uint32_t exportable = AFlags & PfxExportableKeys ? KeyExportable : 0;
    for (auto& certificate : reader.Certificates) {
        auto context = std::make_shared<TCertContext>(TCertEntry::OfParsed(certificate.Certificate.get()), nullptr, 0);
        if (certificate.FriendlyName) {
            context->SetProperty(PropFriendlyName, EncodeFriendlyName(*certificate.FriendlyName));
        }
        // Null when the certificate's key cannot be decoded; the certificate is then still added,
        // without a link to a key.
        const EVP_PKEY* publicKey = ::X509_get0_pubkey(certificate.Certificate.get());
        for (auto& key : reader.Keys) {
            // The comparison also returns negative values for different key types or failures, so
            // only 1 counts as a match.
            if (publicKey == nullptr || ::EVP_PKEY_eq(publicKey, key.Key.get()) != 1) {
                continue;
            }
            // Only the first certificate that matches a key makes a container. If an old and a
            // renewed certificate share one key, both are linked to one container and the key is
            // stored once; a second pass would find Pkcs8 already moved out.
            if (!key.Container) {
                // The type is tested after the match, so a key of another type that belongs to no
                // certificate does not stop the import.
                if (::EVP_PKEY_get_base_id(key.Key.get()) != EVP_PKEY_RSA) {
                    RaiseCryptError(code::BadAlgorithm,
                                    ErrorText(code::BadAlgorithm) + " (only RSA keys are supported)");
                }
                TKeyProvInfo info;
                info.ContainerName = NewContainerName();
                info.ProviderName = DefaultProviderName;
                info.ProviderType = ProvRsaFull;
                info.Flags = keyset;
                info.KeySpec = KeySpecExchange;
                import->FContainers.push_back(info);
                import->FWaiting.push_back({info, std::move(key.Pkcs8),
                                            PublicKeyIndexOf(::X509_get_X509_PUBKEY(certificate.Certificate.get())),
                                            exportable});
                key.Container = info;
            }
            SetKeyProvInfo(*context, *key.Container);
            // One key is enough: if the file holds the same key twice, the second copy gets no
            // container from this certificate.
            break;
        }
        import->Store()->Add(*context, TAddDisposition::Always);
    }
    ::ERR_clear_error();
    // With the flag set the keys remain in memory, and the links on the certificates name
    // containers that exist only after PersistKeys has run.
    if ((AFlags & PfxNoPersistKey) == 0) {
        import->PersistKeys();
    }
    return import;
}

// For a password a person typed, where an empty entry can mean an empty password or none. The
// empty one is tried first, then none; if both fail, the caller sees the error of the second try.
std::unique_ptr<TPfxImport> PfxImportWithTypedPassword(TByteSpan APfx, const std::string& APassword,
                                                       std::uint32_t AFlags)
{
    try {
        return PfxImportCertStore(APfx, APassword, AFlags);
    } catch (const EclCryptError&) {
        if (!APassword.empty()) {
            throw;
        }
        return PfxImportCertStore(APfx, std::nullopt, AFlags);
    }
}

// Writes every certificate of the store, and with PfxExportPrivateKeys also the keys that may
// leave. An empty store makes no bags and thus adds no safe.
TBytes PfxExportCertStore(TCertStore& AStore, const std::string& APassword, std::uint32_t AFlags)
{
    // PKCS12_add_cert and PKCS12_add_key_ex make the lists on first use.
    struct TBagLists {
        // The lists own their bags, and the destructor frees them on every way out, including the
        // exceptions below.
        STACK_OF(PKCS12_SAFEBAG)* Certificates = nullptr;
        STACK_OF(PKCS12_SAFEBAG)* Keys = nullptr;
        ~TBagLists()
        {
            TSafeBagsFree()(Certificates);
            TSafeBagsFree()(Keys);
        }
    } bags;
    const char* password = APassword.c_str();

    for (const auto& context : AStore.Enumerate()) {
        // The returned bag belongs to the list and is only borrowed here to add attributes to it.
        PKCS12_SAFEBAG* certificateBag = ::PKCS12_add_cert(&bags.Certificates, context->Certificate());
        if (certificateBag == nullptr) {
            RaiseWriteError();
        }
        const auto friendlyName = FriendlyNameOf(*context);
        if (friendlyName && ::PKCS12_add_friendlyname_utf8(certificateBag, friendlyName->c_str(), -1) != 1) {
            RaiseWriteError();
        }
        if ((AFlags & PfxExportPrivateKeys) == 0) {
            continue;
        }
        const auto key = ExportableKeyOf(*context, AFlags);
        // The certificate bag is in the list already, so the certificate is written without a key.
        if (!key) {
            continue;
        }
        // The certificate and its key find each other by the certificate's
        // SHA-1 hash, as OpenSSL writes it.
        TBytes keyId = context->Sha1();
        PKCS12_SAFEBAG* keyBag = ::PKCS12_add_key_ex(&bags.Keys, key->Handle(), 0, PKCS12_DEFAULT_ITER, NID_aes_256_cbc,
                                                     password, nullptr, nullptr);
        // Both bags must carry the same identifier, or a reader could not pair them by it. The
        // name is put on the key bag too when there is one.
        if (keyBag == nullptr || ::PKCS12_add_localkeyid(certificateBag, keyId.data(), static_cast<int>(keyId.size())) != 1 ||
            ::PKCS12_add_localkeyid(keyBag, keyId.data(), static_cast<int>(keyId.size())) != 1 ||
            (friendlyName && ::PKCS12_add_friendlyname_utf8(keyBag, friendlyName->c_str(), -1) != 1)) {
            RaiseWriteError();
        }
    }

    Pkcs7StackPtr safes(sk_PKCS7_new_null());
    // The calls below want the address of a stack pointer. As the stack exists already, they
    // append to it and safes remains its owner.
    STACK_OF(PKCS7)* safesRaw = safes.get();
    if (bags.Certificates != nullptr &&
        ::PKCS12_add_safe_ex(&safesRaw, bags.Certificates, NID_aes_256_cbc, PKCS12_DEFAULT_ITER, password, nullptr,
                             nullptr) != 1) {
        RaiseWriteError();
    }
    // The key bags are encrypted one by one already.
    if (bags.Keys != nullptr && ::PKCS12_add_safe(&safesRaw, bags.Keys, -1, 0, nullptr) != 1) {
        RaiseWriteError();
    }
    Pkcs12Ptr pfx(::PKCS12_add_safes(safes.get(), 0));
    // The MAC covers the packed safes, so it can be set only once they are complete. The length -1
    // lets OpenSSL measure the password up to its terminating zero.
    if (!pfx || ::PKCS12_set_mac(pfx.get(), password, -1, nullptr, 0, PKCS12_DEFAULT_ITER, ::EVP_sha256()) != 1) {
        RaiseWriteError();
    }
    TBytes der = EncodeDer(pfx.get(), [](const PKCS12* p, unsigned char** out) { return ::i2d_PKCS12(p, out); });
    if (der.empty()) {
        RaiseWriteError();
    }
    return der;
}

}  // namespace keurvink::platform
