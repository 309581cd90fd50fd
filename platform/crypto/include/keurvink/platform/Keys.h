#pragma once
// RSA key containers, hashes and signatures.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keurvink/Bytes.h"
#include "keurvink/platform/CertContext.h"
#include "keurvink/platform/DataFolder.h"

struct evp_pkey_st;
struct evp_md_st;

namespace keurvink::platform {

// Roles of a key pair in its container.
constexpr std::uint32_t KeySpecExchange = 1;
constexpr std::uint32_t KeySpecSignature = 2;

// Provider types: the full RSA provider and the RSA/AES provider.
constexpr std::uint32_t ProvRsaFull = 1;
constexpr std::uint32_t ProvRsaAes = 24;

constexpr const char* DefaultProviderName = "Microsoft Base Cryptographic Provider v1.0";

// Flags of TKeyProvider::Acquire.
constexpr std::uint32_t AcquireNewKeyset = 0x8;
constexpr std::uint32_t AcquireDeleteKeyset = 0x10;
constexpr std::uint32_t AcquireMachineKeyset = 0x20;
constexpr std::uint32_t AcquireVerifyContext = 0xF0000000;
// Our own: the key containers of this process alone, held in memory and
// never written to disk, gone when the process ends. For a key that is only
// borrowed for a while, such as a shared certificate's. Also a flag of the
// key-provider information, like AcquireMachineKeyset.
constexpr std::uint32_t AcquireInMemoryKeyset = 0x00100000;

// Flags of key generation and import: the key length sits in the upper 16
// bits of generation flags (0 there gives DefaultKeyBits).
constexpr std::uint32_t KeyExportable = 0x1;
constexpr int DefaultKeyBits = 2048;
// An import may replace a key pair of the same kind that the container
// holds; without it such an import raises code::KeysetExists, so that a
// private key is never lost by accident.
constexpr std::uint32_t KeyReplaceExisting = 0x100;

// Flags of AcquireCertificatePrivateKey.
constexpr std::uint32_t AcquireCacheFlag = 0x1;
constexpr std::uint32_t AcquireCompareKeyFlag = 0x4;

// Hash algorithm identifiers.
constexpr std::uint32_t CalgMd5 = 0x8003;
constexpr std::uint32_t CalgSha1 = 0x8004;
constexpr std::uint32_t CalgSha256 = 0x800C;
constexpr std::uint32_t CalgSha384 = 0x800D;
constexpr std::uint32_t CalgSha512 = 0x800E;
// Key algorithm identifiers of key blobs.
constexpr std::uint32_t CalgRsaSign = 0x2400;
constexpr std::uint32_t CalgRsaKeyx = 0xA400;

// A hash object. Reading the value finishes it; data after that raises.
class THash {
public:
    // Raises EclCryptError code::BadAlgorithm for an unknown identifier.
    static std::unique_ptr<THash> Create(std::uint32_t AAlgId);
    ~THash();
    THash(const THash&) = delete;
    THash& operator=(const THash&) = delete;

    void HashData(TByteSpan AData);
    const TBytes& Value();
    std::size_t Size() const;
    std::uint32_t AlgId() const noexcept { return FAlgId; }
    const evp_md_st* Digest() const noexcept { return FDigest; }

private:
    THash(std::uint32_t AAlgId, const evp_md_st* ADigest);

    struct TState;
    std::uint32_t FAlgId;
    const evp_md_st* FDigest;
    std::unique_ptr<TState> FState;
    std::optional<TBytes> FValue;
};

// The digest of some bytes in one call.
TBytes HashBytes(std::uint32_t AAlgId, TByteSpan AData);

// An RSA key: a key pair of a container, or a public key.
class TKey {
public:
    TKey(std::shared_ptr<evp_pkey_st> AKey, std::uint32_t AKeySpec, bool AExportable, bool AHasPrivate);

    std::uint32_t KeySpec() const noexcept { return FKeySpec; }
    bool Exportable() const noexcept { return FExportable; }
    bool HasPrivateKey() const noexcept { return FHasPrivate; }
    int BitLength() const;
    std::string AlgorithmOid() const;
    TBytes PublicKeyInfo() const;
    // The private key as a PRIVATEKEYBLOB, or as PKCS#8. Raises
    // code::BadKeyState when the key is not exportable.
    TBytes ExportPrivateKeyBlob() const;
    TBytes ExportPkcs8() const;
    // borrowed: the key owns it
    evp_pkey_st* Handle() const noexcept { return FKey.get(); }

    // PKCS#1 v1.5 signature of a finished hash, least significant octet first.
    TBytes SignHash(THash& AHash) const;
    // Checks a signature given least significant octet first. Raises
    // EclCryptError code::BadSignature when it does not match.
    void VerifySignature(THash& AHash, TByteSpan ASignatureLsbFirst) const;

private:
    std::shared_ptr<evp_pkey_st> FKey;
    std::uint32_t FKeySpec;
    bool FExportable;
    bool FHasPrivate;
};

// A public key from subject public key information (DER). Raises EclCryptError.
std::unique_ptr<TKey> ImportPublicKeyInfo(TByteSpan APublicKeyInfo);

// A new RSA key pair for the role AKeySpec, not yet in any container.
// AFlags as for TKeyProvider::GenerateKey. A length outside 512 to 16384
// bits, or not a multiple of 8, raises code::BadFlags.
std::unique_ptr<TKey> GenerateKeyPair(std::uint32_t AKeySpec, std::uint32_t AFlags);

// A fresh container name: a random GUID in braces, as Windows names the
// containers it makes.
std::string NewContainerName();

// The key of a PRIVATEKEYBLOB, as the key pair its key algorithm names
// (exchange or signature). Bytes that are no RSA private-key blob raise
// EclCryptError code::BadData (code::BadAlgorithm for another algorithm).
std::unique_ptr<TKey> ParsePrivateKeyBlob(TByteSpan ABlob, std::uint32_t AFlags);

class TDatabase;

// An acquired provider context: a key container of a provider, or (with
// AcquireVerifyContext) no container at all, for hashing and verifying.
class TKeyProvider {
public:
    // Opens the container; AcquireNewKeyset creates it (code::KeysetExists
    // when it exists), AcquireDeleteKeyset deletes it and returns null,
    // AcquireMachineKeyset selects the local-machine location. A missing
    // container raises code::BadKeyset. AcquireInMemoryKeyset selects the
    // process's own containers in memory. Provider names match in any letter
    // case, as on Windows; an empty one means the default provider, an
    // empty container name the user's default container.
    static std::unique_ptr<TKeyProvider> Acquire(std::string_view AContainer, std::string_view AProvider,
                                                 std::uint32_t AProvType, std::uint32_t AFlags);
    ~TKeyProvider();

    const std::string& ContainerName() const noexcept { return FContainer; }
    const std::string& ProviderName() const noexcept { return FProvider; }
    bool IsVerifyContext() const noexcept { return FContainerId == 0; }
    bool IsMachineKeyset() const noexcept { return FLocation == TStoreLocation::LocalMachine; }

    bool HasKeyPair(std::uint32_t AKeySpec) const;
    // Raises code::NoKey when the container holds no key pair of that kind.
    std::unique_ptr<TKey> GetUserKey(std::uint32_t AKeySpec) const;
    // Generates (or replaces) the key pair; AFlags carry the length in bits
    // in their upper 16 bits (0 gives DefaultKeyBits) and KeyExportable.
    std::unique_ptr<TKey> GenerateKey(std::uint32_t AKeySpec, std::uint32_t AFlags);
    // Puts a key pair (GenerateKeyPair's) into the container as the pair of
    // its role, exportable as the key says. AFlags: KeyReplaceExisting.
    void StoreKey(const TKey& AKey, std::uint32_t AFlags);
    // Imports a PRIVATEKEYBLOB; its key algorithm chooses the key pair.
    // AFlags: KeyExportable, KeyReplaceExisting.
    std::unique_ptr<TKey> ImportKeyBlob(TByteSpan ABlob, std::uint32_t AFlags);
    // Imports an RSA private key in PKCS#8 form as the key pair AKeySpec.
    // AFlags: KeyExportable, KeyReplaceExisting.
    std::unique_ptr<TKey> ImportPkcs8(std::uint32_t AKeySpec, TByteSpan APkcs8, std::uint32_t AFlags);
    // Stores an RSA private key in PKCS#8 form as the key pair AKeySpec as
    // it is, with its public half as the certificate it was matched with
    // carries it: for a key that the caller has decoded and matched already
    // (a PKCS#12 file's), so that it is neither decoded nor encoded again.
    // AFlags: KeyExportable, KeyReplaceExisting.
    void StoreMatchedPkcs8(std::uint32_t AKeySpec, TByteSpan APkcs8, TByteSpan APublicKeyBits, std::uint32_t AFlags);
    TBytes ExportPublicKeyInfo(std::uint32_t AKeySpec) const;
    // The names of all containers of this provider at this location.
    std::vector<std::string> EnumContainers() const;

private:
    TKeyProvider(std::shared_ptr<TDatabase> ADatabase, TStoreLocation ALocation, std::string AProvider,
                 std::string AContainer, std::int64_t AContainerId);
    void StoreKeyPair(std::uint32_t AKeySpec, evp_pkey_st* AKey, bool AExportable, bool AReplace);
    void StoreKeyPair(std::uint32_t AKeySpec, TByteSpan APkcs8, TByteSpan APublicKeyBits, bool AExportable,
                      bool AReplace);
    void RequireContainer() const;

    std::shared_ptr<TDatabase> FDatabase;
    TStoreLocation FLocation;
    std::string FProvider;
    std::string FContainer;
    std::int64_t FContainerId;
};

// The key-provider-information property of a certificate context: which
// container holds the certificate's private key.
struct TKeyProvInfo {
    // The Acquire flags that find the container where it lives.
    std::uint32_t KeysetFlags() const noexcept { return Flags & (AcquireMachineKeyset | AcquireInMemoryKeyset); }

    std::string ContainerName;
    std::string ProviderName;
    std::uint32_t ProviderType = ProvRsaFull;
    std::uint32_t Flags = 0;  // AcquireMachineKeyset for a local-machine key, AcquireInMemoryKeyset for one in memory
    std::uint32_t KeySpec = KeySpecExchange;
};
TBytes EncodeKeyProvInfo(const TKeyProvInfo& AInfo);
std::optional<TKeyProvInfo> DecodeKeyProvInfo(TByteSpan AValue);
std::optional<TKeyProvInfo> GetKeyProvInfo(const TCertContext& ACertificate);
void SetKeyProvInfo(TCertContext& ACertificate, const TKeyProvInfo& AInfo);

// The key pair, among all key containers of every provider at the
// location, whose public half is APublicKeyInfo (DER subject public key
// information): the container and the pair's role, oldest container first.
// nullopt when no container holds it. Raises EclCryptError when the
// location's store file cannot be used.
std::optional<TKeyProvInfo> FindKeyContainer(TByteSpan APublicKeyInfo, TStoreLocation ALocation);
// The same for the certificate's public key.
std::optional<TKeyProvInfo> FindKeyContainer(const TCertContext& ACertificate, TStoreLocation ALocation);

struct TCertPrivateKey {
    std::unique_ptr<TKeyProvider> Provider;
    std::uint32_t KeySpec = 0;
    bool CallerMustFree = true;
};

// The private key of a certificate, found through its key-provider
// information. With AcquireCompareKeyFlag the key's public half must be the
// certificate's public key (code::BadPublicKey otherwise). Without the
// property: code::NoKeyProperty.
TCertPrivateKey AcquireCertificatePrivateKey(const TCertContext& ACertificate, std::uint32_t AFlags);

}  // namespace keurvink::platform
