#pragma once
// PKCS#12 (PFX) files: certificates with their private keys, in and out.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "keurvink/Bytes.h"
#include "keurvink/platform/CertStore.h"
#include "keurvink/platform/Keys.h"

namespace keurvink::platform {

// Flags of PfxImportCertStore.
constexpr std::uint32_t PfxExportableKeys = 0x1;   // the imported keys may be exported again
constexpr std::uint32_t PfxMachineKeyset = 0x20;   // key containers of the local machine
constexpr std::uint32_t PfxNoPersistKey = 0x8000;  // keys wait in memory for TPfxImport::PersistKeys
// Our own: the key containers are this process's, in memory
// (AcquireInMemoryKeyset); uncommitted, they go with the import object.
constexpr std::uint32_t PfxInMemoryKeys = 0x00100000;

// Flags of PfxExportCertStore.
constexpr std::uint32_t PfxReportNoPrivateKey = 0x1;              // a certificate without key fails
constexpr std::uint32_t PfxReportNotAbleToExportPrivateKey = 0x2;  // a key that may not leave fails
constexpr std::uint32_t PfxExportPrivateKeys = 0x4;

// Whether the bytes are a PKCS#12 structure (nothing is decrypted).
bool PfxIsPfxBlob(TByteSpan APfx);

// The outcome of an import: a memory store with the certificates, and the
// key containers made for their private keys. The containers are removed
// again when the object goes without Commit, so that a caller whose later
// step fails leaves no key behind.
class TPfxImport {
public:
    TPfxImport();
    ~TPfxImport();
    TPfxImport(const TPfxImport&) = delete;
    TPfxImport& operator=(const TPfxImport&) = delete;

    const HCertStore& Store() const noexcept { return FStore; }
    // The containers the certificates are linked to, made or waiting.
    const std::vector<TKeyProvInfo>& Containers() const noexcept { return FContainers; }
    // Makes the containers of keys that wait in memory (PfxNoPersistKey), in
    // one transaction that becomes part of a TStoreTransaction open at their
    // location. Raises EclCryptError; then none of them is made.
    void PersistKeys();
    // Keeps the key containers.
    void Commit() noexcept { FCommitted = true; }

private:
    friend std::unique_ptr<TPfxImport> PfxImportCertStore(TByteSpan, const std::optional<std::string>&, std::uint32_t);
    struct TWaitingKey;

    HCertStore FStore;
    std::vector<TKeyProvInfo> FContainers;
    std::vector<TWaitingKey> FWaiting;
    bool FCommitted = false;
};

// Reads a PFX: every certificate goes, in the file's order, into a new
// memory store, with the friendly name of its bag. Each RSA private key that
// belongs to one of the certificates goes into a new key container, named by
// a fresh GUID in braces, of the default provider (PROV_RSA_FULL) as its
// exchange key pair; the certificates with that public key are linked to it
// through the key-provider-information property. A null password is no
// password at all, which differs from the empty text. A wrong password
// raises EclCryptError code::InvalidPassword, bytes that are no PFX an ASN.1
// code, a key that is not RSA code::BadAlgorithm; on any failure no
// container is left behind. The containers are made in one transaction;
// with PfxNoPersistKey they are only named, and their keys wait in memory
// (wiped when dropped) until PersistKeys.
std::unique_ptr<TPfxImport> PfxImportCertStore(TByteSpan APfx, const std::optional<std::string>& APassword,
                                               std::uint32_t AFlags);

// PfxImportCertStore with a password as the user typed it: an empty one is
// tried as the empty text and then as no password at all, as files without
// a password are written both ways.
std::unique_ptr<TPfxImport> PfxImportWithTypedPassword(TByteSpan APfx, const std::string& APassword,
                                                       std::uint32_t AFlags);

// Writes every certificate of the store, in its order, with its friendly
// name; with PfxExportPrivateKeys the private key that its key-provider
// information leads to goes along. A certificate whose key is missing or may
// not leave its container goes without it unless a Report flag asks for an
// error (code::NoKey, code::BadKeyState). Certificates and keys are
// protected with AES-256 (PBKDF2 with SHA-256), the file with an HMAC-SHA-256.
TBytes PfxExportCertStore(TCertStore& AStore, const std::string& APassword, std::uint32_t AFlags);

}  // namespace keurvink::platform
