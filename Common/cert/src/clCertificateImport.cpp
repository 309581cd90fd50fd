// Certificates and keys brought in from DER and armoured text, PKCS#12 and
// PKCS#7. Every import is all or nothing: what fails leaves Items and the key
// containers as they were.
#include "StoreSupport.h"
#include "keurvink/CryptData.h"
#include "keurvink/cert/clArmour.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Keys.h"
#include "keurvink/platform/MessageCertificates.h"
#include "keurvink/platform/Pfx.h"
#include "keurvink/platform/StoreTransaction.h"

namespace keurvink {

using detail::FromFile;
using detail::KeyExistsError;

TclCertificate* TclCertificateStore::ImportFromCER(TStream& AStream)
{
    const TBytes der = ReadArmouredOrDer(AStream, CertificateArmour, FMaxInputSize);
    return FList.Add(std::make_unique<TclCertificate>(der.data(), static_cast<int>(der.size())));
}

TclCertificate* TclCertificateStore::ImportFromCER(const std::filesystem::path& AFileName)
{
    return FromFile(AFileName, [&](TStream& AStream) { return ImportFromCER(AStream); });
}

TclCertificate* TclCertificateStore::ImportSignedCSR(TStream& AStream)
{
    TclCertificate* certificate = ImportFromCER(AStream);
    // The certificate answers a request made with the store's key container;
    // without one named, with the container that holds its key.
    if (FKeyName.empty()) {
        LinkPrivateKey(certificate);
    } else {
        certificate->SetPrivateKey(FKeyName, FCSP, FKeyType);
    }
    return certificate;
}

TclCertificate* TclCertificateStore::ImportSignedCSR(const std::filesystem::path& AFileName)
{
    return FromFile(AFileName, [&](TStream& AStream) { return ImportSignedCSR(AStream); });
}

bool TclCertificateStore::LinkPrivateKey(TclCertificate* ACertificate)
{
    platform::TCertContext& context = *detail::RequireCertificate(ACertificate).Context();
    const auto container = platform::FindKeyContainer(context, PlatformLocation(FStoreLocation));
    if (container) {
        // The machine flag included, for a key of the local machine.
        platform::SetKeyProvInfo(context, *container);
    }
    return container.has_value();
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
    const TclCryptData pfx(AStream.ReadToEndAtMost(FMaxInputSize));
    // The keys are always exportable; the machine flag chooses where their
    // containers live.
    std::uint32_t flags = platform::PfxExportableKeys;
    if (AFlags.count(TclCertificateImportFlag::ifMachineKeyset) != 0) {
        flags |= platform::PfxMachineKeyset;
    }
    const bool temporary = AFlags.count(TclCertificateImportFlag::ifNoPersistKey) != 0;
    if (temporary) {
        flags |= platform::PfxInMemoryKeys;
    }
    auto imported = platform::PfxImportWithTypedPassword(pfx.Bytes(), APassword, flags);
    if (temporary) {
        FTemporaryKeys.reserve(FTemporaryKeys.size() + 1);  // so that keeping it below cannot fail
    }
    LoadImported(imported->Store());
    if (temporary) {
        // Left uncommitted, the import removes its containers when it goes.
        FTemporaryKeys.push_back(std::move(imported));
    } else {
        imported->Commit();
    }
}

void TclCertificateStore::ImportFromPFX(const std::filesystem::path& AFileName, const std::string& APassword,
                                        const TclCertificateImportFlags& AFlags)
{
    FromFile(AFileName, [&](TStream& AStream) { ImportFromPFX(AStream, APassword, AFlags); });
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
    const TclCryptData blob(ReadArmouredOrDer(AStream, PrivateKeyArmour, FMaxInputSize));  // wiped when dropped
    // The container is found or made, checked and filled in one transaction:
    // a failure, or another process importing at the same moment, leaves it
    // as it was.
    platform::TStoreTransaction transaction(platform::TStoreLocation::CurrentUser);
    std::unique_ptr<platform::TKeyProvider> provider;
    try {
        provider = platform::TKeyProvider::Acquire(AName, FCSP, platform::ProvRsaFull, 0);
    } catch (const EclCryptError&) {
        provider = platform::TKeyProvider::Acquire(AName, FCSP, platform::ProvRsaFull, platform::AcquireNewKeyset);
    }
    if (provider->HasKeyPair(KeySpecOf(FKeyType))) {
        throw KeyExistsError();
    }
    try {
        // The blob names the key pair it fills, which need not be KeyType's.
        provider->ImportKeyBlob(blob.Bytes(), platform::KeyExportable);
    } catch (const EclCryptError& error) {
        if (error.ErrorCode() == platform::code::KeysetExists) {
            throw KeyExistsError();
        }
        throw;
    }
    transaction.Commit();
}

void TclCertificateStore::ImportKey(const std::string& AName, const std::filesystem::path& AFileName)
{
    FromFile(AFileName, [&](TStream& AStream) { ImportKey(AName, AStream); });
}

}  // namespace keurvink
