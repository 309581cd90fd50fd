// Certificates and keys brought in from DER and armoured text, PKCS#12 and
// PKCS#7. Every import is all or nothing: what fails leaves Items and the key
// containers as they were.
#include "keurvink/CryptData.h"
#include "keurvink/cert/clArmour.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/Keys.h"
#include "keurvink/platform/MessageCertificates.h"
#include "keurvink/platform/Pfx.h"

namespace keurvink {

TclCertificate* TclCertificateStore::ImportFromCER(TStream& AStream)
{
    const TBytes der = ReadArmouredOrDer(AStream, CertificateArmour);
    return FList.Add(std::make_unique<TclCertificate>(der.data(), static_cast<int>(der.size())));
}

TclCertificate* TclCertificateStore::ImportFromCER(const std::filesystem::path& AFileName)
{
    TFileStream stream(AFileName, TFileMode::fmOpenRead);
    return ImportFromCER(stream);
}

TclCertificate* TclCertificateStore::ImportSignedCSR(TStream& AStream)
{
    TclCertificate* certificate = ImportFromCER(AStream);
    // The certificate answers a request made with the store's key container.
    certificate->SetPrivateKey(FKeyName, FCSP, FKeyType);
    return certificate;
}

TclCertificate* TclCertificateStore::ImportSignedCSR(const std::filesystem::path& AFileName)
{
    TFileStream stream(AFileName, TFileMode::fmOpenRead);
    return ImportSignedCSR(stream);
}

void TclCertificateStore::LoadImported(const platform::HCertStore& AStore)
{
    const int before = FList.Count();
    try {
        InternalLoad(AStore);
    } catch (...) {
        while (FList.Count() > before) {
            FList.Delete(FList.Count() - 1);
        }
        throw;
    }
}

void TclCertificateStore::ImportFromPFX(TStream& AStream, const std::string& APassword,
                                        const TclCertificateImportFlags& AFlags)
{
    const TBytes pfx = AStream.ReadToEnd();
    // The keys are always exportable; the machine flag chooses where their
    // containers live.
    std::uint32_t flags = platform::PfxExportableKeys;
    if (AFlags.count(TclCertificateImportFlag::ifMachineKeyset) != 0) {
        flags |= platform::PfxMachineKeyset;
    }
    std::unique_ptr<platform::TPfxImport> imported;
    try {
        imported = platform::PfxImportCertStore(pfx, APassword, flags);
    } catch (const EclCryptError&) {
        if (!APassword.empty()) {
            throw;
        }
        // Files without a password are written both with the empty text and
        // with no password at all.
        imported = platform::PfxImportCertStore(pfx, std::nullopt, flags);
    }
    LoadImported(imported->Store());
    imported->Commit();
}

void TclCertificateStore::ImportFromPFX(const std::filesystem::path& AFileName, const std::string& APassword,
                                        const TclCertificateImportFlags& AFlags)
{
    TFileStream stream(AFileName, TFileMode::fmOpenRead);
    ImportFromPFX(stream, APassword, AFlags);
}

void TclCertificateStore::ImportFromPFX(const std::filesystem::path& AFileName, const std::string& APassword)
{
    ImportFromPFX(AFileName, APassword, {TclCertificateImportFlag::ifMakeExportable});
}

void TclCertificateStore::ImportFromMessage(const TclCryptData& AData)
{
    LoadImported(platform::GetMessageCertificates(AData.Bytes()));
}

void TclCertificateStore::ImportKey(const std::string& AName, TStream& AStream)
{
    const TclCryptData blob(ReadArmouredOrDer(AStream, PrivateKeyArmour));  // wiped when dropped
    std::unique_ptr<platform::TKeyProvider> provider;
    bool created = false;
    try {
        provider = platform::TKeyProvider::Acquire(AName, FCSP, platform::ProvRsaFull, 0);
    } catch (const EclCryptError&) {
        provider = platform::TKeyProvider::Acquire(AName, FCSP, platform::ProvRsaFull, platform::AcquireNewKeyset);
        created = true;
    }
    try {
        if (provider->HasKeyPair(KeySpecOf(FKeyType))) {
            throw EclCryptError("A key with such name already exists", KeyExistsCode);
        }
        provider->ImportKeyBlob(blob.Bytes(), platform::KeyExportable);
    } catch (...) {
        if (created) {
            // A container made for a key that did not go in is removed again;
            // the reason of the failure is what the caller must see.
            try {
                platform::TKeyProvider::Acquire(AName, FCSP, platform::ProvRsaFull, platform::AcquireDeleteKeyset);
            } catch (const std::exception&) {
            }
        }
        throw;
    }
}

void TclCertificateStore::ImportKey(const std::string& AName, const std::filesystem::path& AFileName)
{
    TFileStream stream(AFileName, TFileMode::fmOpenRead);
    ImportKey(AName, stream);
}

}  // namespace keurvink
