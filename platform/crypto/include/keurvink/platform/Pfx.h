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
    const std::vector<TKeyProvInfo>& Containers() const noexcept { return FContainers; }
    // Keeps the key containers.
    void Commit() noexcept { FCommitted = true; }

    void AddContainer(TKeyProvInfo AInfo) { FContainers.push_back(std::move(AInfo)); }

private:
    HCertStore FStore;
    std::vector<TKeyProvInfo> FContainers;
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
// container is left behind.
std::unique_ptr<TPfxImport> PfxImportCertStore(TByteSpan APfx, const std::optional<std::string>& APassword,
                                               std::uint32_t AFlags);

// Writes every certificate of the store, in its order, with its friendly
// name; with PfxExportPrivateKeys the private key that its key-provider
// information leads to goes along. A certificate whose key is missing or may
// not leave its container goes without it unless a Report flag asks for an
// error (code::NoKey, code::BadKeyState). Certificates and keys are
// protected with AES-256 (PBKDF2 with SHA-256), the file with an HMAC-SHA-256.
TBytes PfxExportCertStore(TCertStore& AStore, const std::string& APassword, std::uint32_t AFlags);

}  // namespace keurvink::platform
