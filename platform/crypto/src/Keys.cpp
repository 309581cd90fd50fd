/*
 * Keeps RSA key pairs as PKCS#8 rows of the key database and builds hashing, signing, import and
 * export on them. A key provider is tied to one container row when it is acquired; storing a pair
 * encodes the key, derives the index of its public half and writes both in one transaction, while
 * reading decodes the row into a new OpenSSL key. Keys made or imported through a provider are
 * stored before they are returned. A certificate leads to its key through a property naming
 * container, provider and role, or through a look-up of its public key bits. A hash accepts data
 * until its value is first asked for, and signing or verifying asks for it.
 */
#include "keurvink/platform/Keys.h"

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "Database.h"
#include "KeyIndex.h"
#include "OpenSsl.h"
#include "RsaPrivateKey.h"
#include "keurvink/CryptData.h"
#include "keurvink/platform/CryptErrors.h"

namespace keurvink::platform {
namespace {

// Both limits are inclusive and are applied when a key pair is generated.
constexpr int MinKeyBits = 512;
constexpr int MaxKeyBits = 16384;

// Wipes a buffer of key material when it goes out of scope.
struct TSecretBytes {
    TBytes Bytes;
    // Wipes what the buffer holds at that moment: once its bytes are moved out, as ExportPkcs8
    // does, it is empty and the moved bytes stay intact. Declaring the destructor also suppresses
    // the implicit move of the struct, so a return that is not elided copies the bytes and wipes
    // the original.
    ~TSecretBytes() { SecureWipe(Bytes.data(), Bytes.size()); }
};

// The digests are constant objects of OpenSSL and are not freed. An unknown algorithm gives null,
// which THash::Create turns into BadAlgorithm.
const EVP_MD* DigestOf(std::uint32_t AAlgId)
{
    switch (AAlgId) {
    case CalgMd5: return ::EVP_md5();
    case CalgSha1: return ::EVP_sha1();
    case CalgSha256: return ::EVP_sha256();
    case CalgSha384: return ::EVP_sha384();
    case CalgSha512: return ::EVP_sha512();
    default: return nullptr;
    }
}

// Takes over the caller's reference: the key is freed with the last copy of the pointer, so the
// raw pointer must not be freed as well.
std::shared_ptr<EVP_PKEY> Share(EVP_PKEY* AKey)
{
    return std::shared_ptr<EVP_PKEY>(AKey, ::EVP_PKEY_free);
}

// The encoding is not encrypted, which is why it travels in a wiping buffer.
TSecretBytes Pkcs8Of(EVP_PKEY* AKey)
{
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, CFree<&::PKCS8_PRIV_KEY_INFO_free>> info(::EVP_PKEY2PKCS8(AKey));
    if (!info) {
        RaiseCryptError(code::BadKey, ErrorText(code::BadKey) + " (" + OpenSslErrorText() + ")");
    }
    TSecretBytes der;
    der.Bytes = EncodeSecretDer(info.get(), [](const PKCS8_PRIV_KEY_INFO* i, unsigned char** out) {
        return ::i2d_PKCS8_PRIV_KEY_INFO(i, out);
    });
    return der;
}

// Decodes in two attempts, the RSA reader first and OpenSSL's general PKCS#8 reader when that
// gives nothing. Bytes neither can read raise BadData; a readable key of another type raises
// BadAlgorithm.
std::shared_ptr<EVP_PKEY> KeyOfPkcs8(TByteSpan APkcs8)
{
    const unsigned char* in = APkcs8.data();
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, CFree<&::PKCS8_PRIV_KEY_INFO_free>> info(
        ::d2i_PKCS8_PRIV_KEY_INFO(nullptr, &in, static_cast<long>(APkcs8.size())));
    EVP_PKEY* key = nullptr;
    if (info != nullptr) {
        key = RsaKeyOfPrivateKeyInfo(info.get());
        if (key == nullptr) {
            ::ERR_clear_error();
            // The errors of the first attempt were dropped just before, so the text raised below
            // tells why this attempt failed.
            key = ::EVP_PKCS82PKEY(info.get());
        }
    }
    if (key == nullptr) {
        RaiseCryptError(code::BadData, ErrorText(code::BadData) + " (" + OpenSslErrorText() + ")");
    }
    // Owned before its type is checked, so that the exception for a key that is not RSA still
    // frees it.
    auto shared = Share(key);
    if (::EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        RaiseCryptError(code::BadAlgorithm, ErrorText(code::BadAlgorithm) + " (only RSA keys are supported)");
    }
    return shared;
}

// Gives the container name used when Acquire gets an empty one. The name is copied at once because
// getpwuid's result may be overwritten by a later call; a user without a passwd entry gets
// "default".
std::string CurrentUserName()
{
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_name != nullptr) {
        return entry->pw_name;
    }
    return "default";
}

}  // namespace

TBytes PublicKeyIndexOf(const EVP_PKEY* AKey)
{
    // These bytes must equal those the X509_PUBKEY overload reads from a certificate, since the
    // look-up compares them for equality. A failure shows as an empty result, so OpenSSL's error
    // queue is emptied afterwards to keep stale entries out of the text of a later error.
    const TBytes der = EncodeDer(AKey, [](const EVP_PKEY* k, unsigned char** out) { return ::i2d_PublicKey(k, out); });
    ::ERR_clear_error();
    return der;
}

TBytes PublicKeyIndexOf(const X509_PUBKEY* APublicKey)
{
    const unsigned char* bits = nullptr;
    int length = 0;
    if (APublicKey == nullptr || ::X509_PUBKEY_get0_param(nullptr, &bits, &length, nullptr, APublicKey) != 1) {
        return {};
    }
    // The pointer leads into APublicKey itself, so the bytes are copied to outlive it.
    return TBytes(bits, bits + length);
}

std::optional<TBytes> PublicKeyIndexOfPkcs8(TByteSpan APkcs8)
{
    try {
        TBytes index = PublicKeyIndexOf(KeyOfPkcs8(APkcs8).get());
        // An index that came out empty is reported as none, so a caller that gets a value can
        // store and search it.
        return index.empty() ? std::nullopt : std::optional<TBytes>(std::move(index));
    } catch (const EclCryptError&) {
        return std::nullopt;
    }
}

struct THash::TState {
    EvpMdCtxPtr Context;
};

// Expects a digest that is not null, which Create has checked. When the context cannot be set up
// the constructor raises, so no half-ready hash exists.
THash::THash(std::uint32_t AAlgId, const evp_md_st* ADigest)
    : FAlgId(AAlgId), FDigest(ADigest), FState(std::make_unique<TState>())
{
    FState->Context.reset(::EVP_MD_CTX_new());
    if (!FState->Context || ::EVP_DigestInit_ex(FState->Context.get(), FDigest, nullptr) != 1) {
        RaiseCryptError(code::InternalError, ErrorText(code::InternalError) + " (" + OpenSslErrorText() + ")");
    }
}

// Defined after TState is complete, because destroying the state needs its full definition.
THash::~THash() = default;

std::unique_ptr<THash> THash::Create(std::uint32_t AAlgId)
{
    const EVP_MD* digest = DigestOf(AAlgId);
    if (digest == nullptr) {
        RaiseCryptError(code::BadAlgorithm);
    }
    return std::unique_ptr<THash>(new THash(AAlgId, digest));
}

// Pieces add up: "ab" followed by "c" gives the same value as "abc" in one call.
void THash::HashData(TByteSpan AData)
{
    if (FValue) {
        // A finished hash takes no more data.
        RaiseCryptError(code::BadHash);
    }
    if (::EVP_DigestUpdate(FState->Context.get(), AData.data(), AData.size()) != 1) {
        RaiseCryptError(code::BadHash, ErrorText(code::BadHash) + " (" + OpenSslErrorText() + ")");
    }
}

// The first call finishes the digest and keeps the result, since an OpenSSL context can be
// finalized only once; later calls return the kept value. From then on HashData refuses more data.
// The reference points into this object and is valid only as long as it lives.
const TBytes& THash::Value()
{
    if (!FValue) {
        TBytes value(static_cast<std::size_t>(::EVP_MD_get_size(FDigest)));
        unsigned int length = 0;
        if (::EVP_DigestFinal_ex(FState->Context.get(), value.data(), &length) != 1) {
            RaiseCryptError(code::BadHash, ErrorText(code::BadHash) + " (" + OpenSslErrorText() + ")");
        }
        value.resize(length);
        FValue = std::move(value);
    }
    return *FValue;
}

std::size_t THash::Size() const
{
    return static_cast<std::size_t>(::EVP_MD_get_size(FDigest));
}

TBytes HashBytes(std::uint32_t AAlgId, TByteSpan AData)
{
    auto hash = THash::Create(AAlgId);
    hash->HashData(AData);
    return hash->Value();
}

// AHasPrivate is not checked against the key. Signing, private exports and StoreKey decide by it,
// so it must be true only for a key that holds its private half.
TKey::TKey(std::shared_ptr<evp_pkey_st> AKey, std::uint32_t AKeySpec, bool AExportable, bool AHasPrivate)
    : FKey(std::move(AKey)), FKeySpec(AKeySpec), FExportable(AExportable), FHasPrivate(AHasPrivate)
{
}

int TKey::BitLength() const
{
    return ::EVP_PKEY_get_bits(FKey.get());
}

std::string TKey::AlgorithmOid() const
{
    return OidText(::OBJ_nid2obj(::EVP_PKEY_get_base_id(FKey.get())));
}

// Gives the SubjectPublicKeyInfo DER that ImportPublicKeyInfo reads back; it needs neither the
// private half nor the exportable flag.
TBytes TKey::PublicKeyInfo() const
{
    return EncodeDer(FKey.get(), [](const EVP_PKEY* k, unsigned char** out) { return ::i2d_PUBKEY(k, out); });
}

// Needs both a private half and the exportable flag; lacking either raises BadKeyState before
// anything is encoded.
TBytes TKey::ExportPrivateKeyBlob() const
{
    if (!FHasPrivate || !FExportable) {
        RaiseCryptError(code::BadKeyState);
    }
    BioPtr bio(::BIO_new(::BIO_s_mem()));
    if (::i2b_PrivateKey_bio(bio.get(), FKey.get()) <= 0) {
        RaiseCryptError(code::BadKey, ErrorText(code::BadKey) + " (" + OpenSslErrorText() + ")");
    }
    TBytes blob = BioBytes(bio.get());
    // The blob names the key's role in its container; OpenSSL always
    // writes the exchange algorithm.
    if (blob.size() >= 8) {
        const std::uint32_t algorithm = FKeySpec == KeySpecSignature ? CalgRsaSign : CalgRsaKeyx;
        for (int i = 0; i < 4; ++i) {
            // Bytes 4 to 7 hold the algorithm with the lowest byte first: 0x11223344 would be
            // written as 44 33 22 11. ParsePrivateKeyBlob reads the role back from them.
            blob[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(algorithm >> (8 * i));
        }
    }
    return blob;
}

TBytes TKey::ExportPkcs8() const
{
    if (!FHasPrivate || !FExportable) {
        RaiseCryptError(code::BadKeyState);
    }
    TSecretBytes der = Pkcs8Of(FKey.get());
    // Moving leaves the wiping buffer empty, so the returned private key is no longer wiped here;
    // clearing it is up to the caller.
    return std::move(der.Bytes);
}

// Makes a PKCS#1 v1.5 signature of the hash's value, which also closes the hash to further data.
// Giving OpenSSL the digest type makes it wrap the value with that digest's identifier before
// padding, so VerifySignature must name the same digest.
TBytes TKey::SignHash(THash& AHash) const
{
    if (!FHasPrivate) {
        RaiseCryptError(code::NoKey);
    }
    const TBytes& digest = AHash.Value();
    EvpPkeyCtxPtr context(::EVP_PKEY_CTX_new(FKey.get(), nullptr));
    std::size_t length = 0;
    // The last call of this chain passes no buffer and only asks how much room the signature may
    // need.
    if (!context || ::EVP_PKEY_sign_init(context.get()) != 1 ||
        ::EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
        ::EVP_PKEY_CTX_set_signature_md(context.get(), AHash.Digest()) != 1 ||
        ::EVP_PKEY_sign(context.get(), nullptr, &length, digest.data(), digest.size()) != 1) {
        RaiseCryptError(code::BadKey, ErrorText(code::BadKey) + " (" + OpenSslErrorText() + ")");
    }
    TBytes signature(length);
    if (::EVP_PKEY_sign(context.get(), signature.data(), &length, digest.data(), digest.size()) != 1) {
        RaiseCryptError(code::BadKey, ErrorText(code::BadKey) + " (" + OpenSslErrorText() + ")");
    }
    signature.resize(length);
    // OpenSSL writes the most significant byte first, while callers here exchange signatures with
    // the least significant byte first: 01 02 03 leaves as 03 02 01. VerifySignature turns it
    // back.
    std::reverse(signature.begin(), signature.end());
    return signature;
}

// Returns normally only when the signature matches. A failed setup raises BadKey, while a mismatch
// and a malformed signature both raise BadSignature.
void TKey::VerifySignature(THash& AHash, TByteSpan ASignatureLsbFirst) const
{
    const TBytes& digest = AHash.Value();
    TBytes signature(ASignatureLsbFirst.rbegin(), ASignatureLsbFirst.rend());
    EvpPkeyCtxPtr context(::EVP_PKEY_CTX_new(FKey.get(), nullptr));
    if (!context || ::EVP_PKEY_verify_init(context.get()) != 1 ||
        ::EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
        ::EVP_PKEY_CTX_set_signature_md(context.get(), AHash.Digest()) != 1) {
        RaiseCryptError(code::BadKey, ErrorText(code::BadKey) + " (" + OpenSslErrorText() + ")");
    }
    // The result can be 1, 0 or negative, so it is compared with 1 and not used as a truth value.
    // A failed check leaves entries in OpenSSL's error queue, which are cleared before raising.
    const int result = ::EVP_PKEY_verify(context.get(), signature.data(), signature.size(), digest.data(), digest.size());
    ::ERR_clear_error();
    if (result != 1) {
        RaiseCryptError(code::BadSignature);
    }
}

// The result has no private half, so signing with it, exporting it as a private key or storing it
// is refused. Its role is set to key exchange, as the encoding names none.
std::unique_ptr<TKey> ImportPublicKeyInfo(TByteSpan APublicKeyInfo)
{
    const unsigned char* in = APublicKeyInfo.data();
    EVP_PKEY* key = ::d2i_PUBKEY(nullptr, &in, static_cast<long>(APublicKeyInfo.size()));
    if (key == nullptr) {
        RaiseCryptError(code::Asn1Corrupt, ErrorText(code::Asn1Corrupt) + " (" + OpenSslErrorText() + ")");
    }
    return std::make_unique<TKey>(Share(key), KeySpecExchange, false, false);
}

TKeyProvider::TKeyProvider(std::shared_ptr<TDatabase> ADatabase, TStoreLocation ALocation, std::string AProvider,
                           std::string AContainer, std::int64_t AContainerId)
    : FDatabase(std::move(ADatabase)),
      FLocation(ALocation),
      FProvider(std::move(AProvider)),
      FContainer(std::move(AContainer)),
      FContainerId(AContainerId)
{
}

TKeyProvider::~TKeyProvider() = default;

// Opens, creates or deletes a container according to the flags. Deleting is tested before
// creating, so it wins when both are asked for, and it returns null because no container is left
// to work with. Without either flag the container must exist, or BadKeyset is raised.
std::unique_ptr<TKeyProvider> TKeyProvider::Acquire(std::string_view AContainer, std::string_view AProvider,
                                                    std::uint32_t AProvType, std::uint32_t AFlags)
{
    if (AProvType != ProvRsaFull && AProvType != ProvRsaAes) {
        RaiseCryptError(code::ProviderTypeNotDefined);
    }
    const std::uint32_t known = AcquireNewKeyset | AcquireDeleteKeyset | AcquireMachineKeyset | AcquireVerifyContext |
                                AcquireInMemoryKeyset;
    // A single unknown bit refuses the whole call, before any database is opened.
    if ((AFlags & ~known) != 0) {
        RaiseCryptError(code::BadFlags);
    }
    const std::string provider = AProvider.empty() ? std::string(DefaultProviderName) : std::string(AProvider);
    const TStoreLocation location =
        (AFlags & AcquireMachineKeyset) ? TStoreLocation::LocalMachine : TStoreLocation::CurrentUser;
    auto database = TDatabase::ForKeyset(AFlags);
    // Every bit of the constant must be set; a plain test would be satisfied by any one of them.
    // Such a provider gets no name and id 0, and no container is looked up or created for it.
    if ((AFlags & AcquireVerifyContext) == AcquireVerifyContext) {
        return std::unique_ptr<TKeyProvider>(new TKeyProvider(database, location, provider, {}, 0));
    }
    const std::string container = AContainer.empty() ? CurrentUserName() : std::string(AContainer);

    // The write transaction spans the look-up and the change, so two processes creating the same
    // container cannot both find it missing. An exception on the way rolls it back.
    TTransaction transaction(*database);
    // The provider name is matched without regard to ASCII case, as in EnumContainers.
    TStatement find =
        database->Prepare("SELECT id FROM key_containers WHERE provider = ? COLLATE NOCASE AND name = ?");
    find.Bind(1, provider).Bind(2, container);
    // 0 stands for "not found"; SQLite numbers the rows of a fresh table from 1.
    const std::int64_t existing = find.Step() ? find.ColumnInt(0) : 0;

    if (AFlags & AcquireDeleteKeyset) {
        if (existing == 0) {
            RaiseCryptError(code::BadKeyset);
        }
        database->Prepare("DELETE FROM key_containers WHERE id = ?").Bind(1, existing).Run();
        transaction.Commit();
        return nullptr;
    }
    if (AFlags & AcquireNewKeyset) {
        if (existing != 0) {
            RaiseCryptError(code::KeysetExists);
        }
        database->Prepare("INSERT INTO key_containers(provider, name) VALUES(?, ?)")
            .Bind(1, provider)
            .Bind(2, container)
            .Run();
        // Must be read before anything else is inserted over this connection, as it reports the
        // latest insert.
        const std::int64_t id = database->LastInsertRowId();
        transaction.Commit();
        return std::unique_ptr<TKeyProvider>(new TKeyProvider(database, location, provider, container, id));
    }
    if (existing == 0) {
        RaiseCryptError(code::BadKeyset);
    }
    transaction.Commit();
    return std::unique_ptr<TKeyProvider>(new TKeyProvider(database, location, provider, container, existing));
}

// Called first by the methods that read or write key pairs, so that a provider without a container
// fails before costly work such as generating a key.
void TKeyProvider::RequireContainer() const
{
    if (IsVerifyContext()) {
        RaiseCryptError(code::BadKeyset);
    }
}

// Answers false for a provider without a container, where GetUserKey and StoreKeyPair raise.
bool TKeyProvider::HasKeyPair(std::uint32_t AKeySpec) const
{
    if (IsVerifyContext()) {
        return false;
    }
    TStatement find = FDatabase->Prepare("SELECT 1 FROM key_pairs WHERE container_id = ? AND key_spec = ?");
    find.Bind(1, FContainerId).Bind(2, static_cast<std::int64_t>(AKeySpec));
    return find.Step();
}

std::unique_ptr<TKey> TKeyProvider::GetUserKey(std::uint32_t AKeySpec) const
{
    RequireContainer();
    TStatement find =
        FDatabase->Prepare("SELECT exportable, private_key FROM key_pairs WHERE container_id = ? AND key_spec = ?");
    find.Bind(1, FContainerId).Bind(2, static_cast<std::int64_t>(AKeySpec));
    if (!find.Step()) {
        RaiseCryptError(code::NoKey);
    }
    const bool exportable = find.ColumnInt(0) != 0;
    // The view points into the current row, so the key must be decoded while the statement still
    // stands on it. The result is a key of its own that later changes to the row do not touch.
    return std::make_unique<TKey>(KeyOfPkcs8(find.ColumnBlobView(1)), AKeySpec, exportable, true);
}

void TKeyProvider::StoreKeyPair(std::uint32_t AKeySpec, evp_pkey_st* AKey, bool AExportable, bool AReplace)
{
    RequireContainer();
    // Private encoding and index come from the same key, so the two columns written below agree.
    const TSecretBytes der = Pkcs8Of(AKey);
    StoreKeyPair(AKeySpec, der.Bytes, PublicKeyIndexOf(AKey), AExportable, AReplace);
}

// Writes the bytes as given, without parsing them; the caller answers for APublicKeyBits belonging
// to APkcs8.
void TKeyProvider::StoreKeyPair(std::uint32_t AKeySpec, TByteSpan APkcs8, TByteSpan APublicKeyBits, bool AExportable,
                                bool AReplace)
{
    RequireContainer();
    // The checks run inside the transaction: another process cannot slip a
    // key pair in between the check and the write.
    TTransaction transaction(*FDatabase);
    // The container may have been deleted since this provider was acquired, and its id would then
    // lead nowhere.
    TStatement exists = FDatabase->Prepare("SELECT 1 FROM key_containers WHERE id = ?");
    exists.Bind(1, FContainerId);
    if (!exists.Step()) {
        RaiseCryptError(code::BadKeyset);
    }
    // HasKeyPair uses the same connection and so reads within the open transaction. With AReplace
    // an existing pair is no obstacle.
    if (!AReplace && HasKeyPair(AKeySpec)) {
        RaiseCryptError(code::KeysetExists, "The key container \"" + FContainer + "\" already holds a " +
                                                (AKeySpec == KeySpecSignature ? "signature" : "key exchange") +
                                                " key pair");
    }
    // A row that clashes on a unique key is removed and written anew, so no column of the old pair
    // survives, its exportable flag included.
    FDatabase
        ->Prepare("INSERT OR REPLACE INTO key_pairs(container_id, key_spec, exportable, private_key, public_key) "
                  "VALUES(?, ?, ?, ?, ?)")
        .Bind(1, FContainerId)
        .Bind(2, static_cast<std::int64_t>(AKeySpec))
        .Bind(3, static_cast<std::int64_t>(AExportable ? 1 : 0))
        .Bind(4, APkcs8)
        .Bind(5, APublicKeyBits)
        .Run();
    transaction.Commit();
}

// Only makes the pair; storing it is a separate step, which TKeyProvider::GenerateKey adds.
std::unique_ptr<TKey> GenerateKeyPair(std::uint32_t AKeySpec, std::uint32_t AFlags)
{
    if (AKeySpec != KeySpecExchange && AKeySpec != KeySpecSignature) {
        RaiseCryptError(code::BadAlgorithm);
    }
    // The upper 16 bits carry the key length: 0x08000000 gives 0x0800, or 2048 bits. Zero there
    // selects the default length.
    int bits = static_cast<int>(AFlags >> 16);
    if (bits == 0) {
        bits = DefaultKeyBits;
    }
    // Only whole bytes are accepted: 2048 passes, 2050 leaves a remainder of 2 and is refused.
    if (bits < MinKeyBits || bits > MaxKeyBits || bits % 8 != 0) {
        RaiseCryptError(code::BadFlags);
    }
    EVP_PKEY* generated = ::EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(bits));
    if (generated == nullptr) {
        RaiseCryptError(code::InternalError, ErrorText(code::InternalError) + " (" + OpenSslErrorText() + ")");
    }
    return std::make_unique<TKey>(Share(generated), AKeySpec, (AFlags & KeyExportable) != 0, true);
}

// Builds a random version 4 UUID in braces, so that new containers get distinct names without
// asking the database.
std::string NewContainerName()
{
    std::uint8_t bytes[16];
    if (::RAND_bytes(bytes, sizeof bytes) != 1) {
        RaiseCryptError(code::InternalError, ErrorText(code::InternalError) + " (" + OpenSslErrorText() + ")");
    }
    // The upper half of byte 6 becomes the version 4: 0xAB turns into 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The two top bits of byte 8 become the variant 10: 0xFF turns into 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    const std::string hex = HexOf(TByteSpan(bytes, sizeof bytes));
    // Cuts the 32 hex digits into groups of 8, 4, 4, 4 and 12.
    return "{" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20) + "}";
}

std::unique_ptr<TKey> TKeyProvider::GenerateKey(std::uint32_t AKeySpec, std::uint32_t AFlags)
{
    RequireContainer();
    auto key = GenerateKeyPair(AKeySpec, AFlags);
    // A new key takes the place of an existing pair of the same role, whether or not AFlags asks
    // for it.
    StoreKey(*key, KeyReplaceExisting);
    return key;
}

// Role and exportable flag are taken from the key; of AFlags only the replace flag counts.
void TKeyProvider::StoreKey(const TKey& AKey, std::uint32_t AFlags)
{
    if (!AKey.HasPrivateKey()) {
        RaiseCryptError(code::BadKey);
    }
    StoreKeyPair(AKey.KeySpec(), AKey.Handle(), AKey.Exportable(), (AFlags & KeyReplaceExisting) != 0);
}

// Parses without storing. The role comes from the algorithm in the header, and whether the key may
// be exported comes from AFlags, as the caller decides that.
std::unique_ptr<TKey> ParsePrivateKeyBlob(TByteSpan ABlob, std::uint32_t AFlags)
{
    // BLOBHEADER: type 7 (private key), version 2, reserved, key algorithm.
    if (ABlob.size() < 8 || ABlob[0] != 0x07 || ABlob[1] != 0x02) {
        RaiseCryptError(code::BadData);
    }
    // Lowest byte first: 44 33 22 11 gives 0x11223344. The last byte is cast before shifting
    // because as an int it could reach the sign bit.
    const std::uint32_t algorithm = ABlob[4] | (ABlob[5] << 8) | (ABlob[6] << 16) | (static_cast<std::uint32_t>(ABlob[7]) << 24);
    std::uint32_t keySpec = 0;
    if (algorithm == CalgRsaKeyx) {
        keySpec = KeySpecExchange;
    } else if (algorithm == CalgRsaSign) {
        keySpec = KeySpecSignature;
    } else {
        RaiseCryptError(code::BadAlgorithm);
    }
    // BIO_new_mem_buf takes its length as an int, so a larger size must be stopped before the
    // cast.
    if (ABlob.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        RaiseCryptError(code::BadLength);
    }
    // The BIO reads straight from ABlob without copying, so the blob must stay in place until the
    // key is parsed.
    BioPtr bio(::BIO_new_mem_buf(ABlob.data(), static_cast<int>(ABlob.size())));
    EVP_PKEY* parsed = ::b2i_PrivateKey_bio(bio.get());
    if (parsed == nullptr) {
        RaiseCryptError(code::BadData, ErrorText(code::BadData) + " (" + OpenSslErrorText() + ")");
    }
    return std::make_unique<TKey>(Share(parsed), keySpec, (AFlags & KeyExportable) != 0, true);
}

std::unique_ptr<TKey> TKeyProvider::ImportKeyBlob(TByteSpan ABlob, std::uint32_t AFlags)
{
    RequireContainer();
    auto key = ParsePrivateKeyBlob(ABlob, AFlags);
    StoreKeyPair(key->KeySpec(), key->Handle(), key->Exportable(), (AFlags & KeyReplaceExisting) != 0);
    return key;
}

// The role has to be passed in, since it is not taken from the PKCS#8 data. What is stored is the
// parsed key encoded anew, not the input bytes, so unreadable input fails before anything is
// written.
std::unique_ptr<TKey> TKeyProvider::ImportPkcs8(std::uint32_t AKeySpec, TByteSpan APkcs8, std::uint32_t AFlags)
{
    RequireContainer();
    if (AKeySpec != KeySpecExchange && AKeySpec != KeySpecSignature) {
        RaiseCryptError(code::BadAlgorithm);
    }
    auto key = KeyOfPkcs8(APkcs8);
    const bool exportable = (AFlags & KeyExportable) != 0;
    StoreKeyPair(AKeySpec, key.get(), exportable, (AFlags & KeyReplaceExisting) != 0);
    return std::make_unique<TKey>(key, AKeySpec, exportable, true);
}

// Skips the parsing that ImportPkcs8 does. If the public bits belonged to another key,
// FindKeyContainer would lead certificates to the wrong container.
void TKeyProvider::StoreMatchedPkcs8(std::uint32_t AKeySpec, TByteSpan APkcs8, TByteSpan APublicKeyBits,
                                     std::uint32_t AFlags)
{
    if (AKeySpec != KeySpecExchange && AKeySpec != KeySpecSignature) {
        RaiseCryptError(code::BadAlgorithm);
    }
    StoreKeyPair(AKeySpec, APkcs8, APublicKeyBits, (AFlags & KeyExportable) != 0, (AFlags & KeyReplaceExisting) != 0);
}

// Works for keys that may not be exported too, as only the public half leaves.
TBytes TKeyProvider::ExportPublicKeyInfo(std::uint32_t AKeySpec) const
{
    return GetUserKey(AKeySpec)->PublicKeyInfo();
}

// Needs only the provider's name, so it also works without a container. Names come in ascending
// order of id, from the database this provider was acquired on.
std::vector<std::string> TKeyProvider::EnumContainers() const
{
    std::vector<std::string> names;
    TStatement list =
        FDatabase->Prepare("SELECT name FROM key_containers WHERE provider = ? COLLATE NOCASE ORDER BY id");
    list.Bind(1, FProvider);
    while (list.Step()) {
        names.push_back(list.ColumnText(0));
    }
    return names;
}

namespace {

// Writes the lowest byte first whatever the machine's own order: 0x00000102 becomes 02 01 00 00.
void PutU32(TBytes& AOut, std::uint32_t AValue)
{
    for (int i = 0; i < 4; ++i) {
        AOut.push_back(static_cast<std::uint8_t>(AValue >> (8 * i)));
    }
}

// The length in bytes comes first and no terminator follows: "abc" becomes 03 00 00 00 61 62 63.
void PutText(TBytes& AOut, const std::string& AText)
{
    PutU32(AOut, static_cast<std::uint32_t>(AText.size()));
    AOut.insert(AOut.end(), AText.begin(), AText.end());
}

// Moves APos only when four bytes were there to read.
bool GetU32(TByteSpan AIn, std::size_t& APos, std::uint32_t& AValue)
{
    if (APos + 4 > AIn.size()) {
        return false;
    }
    AValue = AIn[APos] | (AIn[APos + 1] << 8) | (AIn[APos + 2] << 16) | (static_cast<std::uint32_t>(AIn[APos + 3]) << 24);
    APos += 4;
    return true;
}

bool GetText(TByteSpan AIn, std::size_t& APos, std::string& AText)
{
    std::uint32_t length = 0;
    // The length is compared with what is left instead of being added to the position, so a huge
    // value cannot wrap around. With 3 bytes left, a length of 5 fails.
    if (!GetU32(AIn, APos, length) || length > AIn.size() - APos) {
        return false;
    }
    AText.assign(AIn.begin() + static_cast<std::ptrdiff_t>(APos), AIn.begin() + static_cast<std::ptrdiff_t>(APos + length));
    APos += length;
    return true;
}

// Version tag of the stored property layout.
constexpr std::uint32_t KeyProvInfoFormat = 1;

}  // namespace

// DecodeKeyProvInfo reads these fields in the same order, so the two must change together, along
// with the format number. With both names empty the result is 24 bytes: four numbers and two zero
// lengths.
TBytes EncodeKeyProvInfo(const TKeyProvInfo& AInfo)
{
    TBytes out;
    PutU32(out, KeyProvInfoFormat);
    PutU32(out, AInfo.ProviderType);
    PutU32(out, AInfo.Flags);
    PutU32(out, AInfo.KeySpec);
    PutText(out, AInfo.ContainerName);
    PutText(out, AInfo.ProviderName);
    return out;
}

std::optional<TKeyProvInfo> DecodeKeyProvInfo(TByteSpan AValue)
{
    TKeyProvInfo info;
    std::size_t pos = 0;
    std::uint32_t format = 0;
    // The chain depends on left-to-right evaluation: each read starts where the previous one
    // ended, and the first failure drops the partly filled result.
    if (!GetU32(AValue, pos, format) || format != KeyProvInfoFormat || !GetU32(AValue, pos, info.ProviderType) ||
        !GetU32(AValue, pos, info.Flags) || !GetU32(AValue, pos, info.KeySpec) ||
        !GetText(AValue, pos, info.ContainerName) || !GetText(AValue, pos, info.ProviderName)) {
        return std::nullopt;
    }
    return info;
}

// A missing property and one that cannot be decoded both give none.
std::optional<TKeyProvInfo> GetKeyProvInfo(const TCertContext& ACertificate)
{
    const auto value = ACertificate.GetProperty(PropKeyProvInfo);
    if (!value) {
        return std::nullopt;
    }
    return DecodeKeyProvInfo(*value);
}

void SetKeyProvInfo(TCertContext& ACertificate, const TKeyProvInfo& AInfo)
{
    ACertificate.SetProperty(PropKeyProvInfo, EncodeKeyProvInfo(AInfo));
}

namespace {

std::optional<TKeyProvInfo> FindKeyContainerOf(const X509_PUBKEY* APublicKey, TStoreLocation ALocation)
{
    const TBytes wanted = PublicKeyIndexOf(APublicKey);
    // An empty index must not be searched for, as it could match a row whose own index is empty.
    if (wanted.empty()) {
        return std::nullopt;
    }
    const auto database = TDatabase::ForLocation(ALocation);
    TStatement pairs = database->Prepare(
        "SELECT c.name, c.provider, p.key_spec FROM key_pairs p JOIN key_containers c ON c.id = p.container_id "
        "WHERE p.public_key = ? ORDER BY c.id, p.key_spec");
    pairs.Bind(1, wanted);
    // Only the first row is used: a key held in several containers is found in the one with the
    // lowest id, and there under the lowest key_spec.
    if (!pairs.Step()) {
        return std::nullopt;
    }
    TKeyProvInfo info;
    info.ContainerName = pairs.ColumnText(0);
    info.ProviderName = pairs.ColumnText(1);
    info.KeySpec = static_cast<std::uint32_t>(pairs.ColumnInt(2));
    // Records the location, so that acquiring the container later can open the same database.
    info.Flags = ALocation == TStoreLocation::LocalMachine ? AcquireMachineKeyset : 0;
    return info;
}

}  // namespace

// Malformed DER raises Asn1Corrupt, while a readable key that no container holds gives none.
std::optional<TKeyProvInfo> FindKeyContainer(TByteSpan APublicKeyInfo, TStoreLocation ALocation)
{
    const unsigned char* in = APublicKeyInfo.data();
    const std::unique_ptr<X509_PUBKEY, CFree<&::X509_PUBKEY_free>> publicKey(
        ::d2i_X509_PUBKEY(nullptr, &in, static_cast<long>(APublicKeyInfo.size())));
    if (!publicKey) {
        RaiseCryptError(code::Asn1Corrupt, ErrorText(code::Asn1Corrupt) + " (" + OpenSslErrorText() + ")");
    }
    return FindKeyContainerOf(publicKey.get(), ALocation);
}

std::optional<TKeyProvInfo> FindKeyContainer(const TCertContext& ACertificate, TStoreLocation ALocation)
{
    return FindKeyContainerOf(::X509_get_X509_PUBKEY(ACertificate.Certificate()), ALocation);
}

// Goes from the certificate's property to the container and then to the key pair. Each missing
// link has its own error: NoKeyProperty, BadKeyset, then NoKey.
TCertPrivateKey AcquireCertificatePrivateKey(const TCertContext& ACertificate, std::uint32_t AFlags)
{
    const auto info = GetKeyProvInfo(ACertificate);
    if (!info) {
        RaiseCryptError(code::NoKeyProperty);
    }
    TCertPrivateKey result;
    result.Provider =
        TKeyProvider::Acquire(info->ContainerName, info->ProviderName, info->ProviderType, info->KeysetFlags());
    result.KeySpec = info->KeySpec;
    // Loaded even when no comparison is asked for, so that a container without this key pair fails
    // here and not at first use.
    const auto key = result.Provider->GetUserKey(info->KeySpec);
    if (AFlags & AcquireCompareKeyFlag) {
        const EVP_PKEY* certificateKey = ::X509_get0_pubkey(ACertificate.Certificate());
        // Only 1 means equal; keys of different types give a negative result and count as a
        // mismatch too. This catches a container whose key was replaced after the certificate was
        // tied to it.
        if (certificateKey == nullptr || ::EVP_PKEY_eq(certificateKey, key->Handle()) != 1) {
            ::ERR_clear_error();
            RaiseCryptError(code::BadPublicKey);
        }
    }
    // With the cache flag the handle stays with the certificate on Windows;
    // here the caller's object owns it either way.
    result.CallerMustFree = (AFlags & AcquireCacheFlag) == 0;
    return result;
}

}  // namespace keurvink::platform
