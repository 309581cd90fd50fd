// Certificates and keys written out as DER, armoured text and PKCS#12.
#include "StoreSupport.h"
#include "keurvink/CryptData.h"
#include "keurvink/cert/clArmour.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/Keys.h"
#include "keurvink/platform/Pfx.h"

namespace keurvink {

using detail::RequireCertificate;
using detail::ToFile;


void TclCertificateStore::ExportToCER(TclCertificate* ACertificate, TStream& AStream, bool ABase64Encode)
{
    const TBytes& der = RequireCertificate(ACertificate).Context()->Encoded();
    if (ABase64Encode) {
        WriteArmoured(AStream, der, CertificateArmour);
    } else {
        AStream.WriteBytes(der);
    }
}

void TclCertificateStore::ExportToCER(TclCertificate* ACertificate, const std::filesystem::path& AFileName)
{
    ToFile(AFileName, [&](TStream& AStream) { ExportToCER(ACertificate, AStream, true); });
}

void TclCertificateStore::ExportKey(const std::string& AName, TStream& AStream, bool ABase64Encode)
{
    const auto provider = platform::TKeyProvider::Acquire(AName, FCSP, platform::ProvRsaFull, 0);
    const TclCryptData blob(provider->GetUserKey(KeySpecOf(FKeyType))->ExportPrivateKeyBlob());  // wiped when dropped
    if (ABase64Encode) {
        WriteArmoured(AStream, blob.Bytes(), PrivateKeyArmour);
    } else {
        AStream.WriteBytes(blob.Bytes());
    }
}

void TclCertificateStore::ExportKey(const std::string& AName, const std::filesystem::path& AFileName)
{
    ToFile(AFileName, [&](TStream& AStream) { ExportKey(AName, AStream, true); });
}

void TclCertificateStore::ExportToPFX(TclCertificate* ACertificate, TStream& AStream, const std::string& APassword,
                                      bool AIncludeAll)
{
    const auto memory = platform::OpenMemoryStore();
    if (ACertificate != nullptr && AIncludeAll) {
        AddChainToStore(memory, ACertificate);
    } else if (ACertificate != nullptr) {
        memory->Add(*ACertificate->Context(), platform::TAddDisposition::New);
    } else {
        for (int i = 0; i < FList.Count(); ++i) {
            memory->Add(*FList[i]->Context(), platform::TAddDisposition::New);
        }
    }
    AStream.WriteBytes(platform::PfxExportCertStore(*memory, APassword, platform::PfxExportPrivateKeys));
}

void TclCertificateStore::ExportToPFX(TclCertificate* ACertificate, const std::filesystem::path& AFileName,
                                      const std::string& APassword, bool AIncludeAll)
{
    ToFile(AFileName, [&](TStream& AStream) { ExportToPFX(ACertificate, AStream, APassword, AIncludeAll); });
}

void TclCertificateStore::ExportToPFX(TclCertificate* ACertificate, const std::filesystem::path& AFileName,
                                      const std::string& APassword)
{
    ExportToPFX(ACertificate, AFileName, APassword, false);
}

}  // namespace keurvink
