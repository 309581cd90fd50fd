#include "keurvink/program/CertificaatExport.h"

#include "keurvink/PrivateFile.h"

namespace keurvink {

void ExporteerCertificaat(TclCertificateStore& AStore, TclCertificate& ACertificate, TExportvorm AVorm,
                          const std::filesystem::path& AFileName, const std::string& APassword, bool AMetKeten)
{
    switch (AVorm) {
    case TExportvorm::Der: {
        TMemoryStream der;
        AStore.ExportToCER(&ACertificate, der, false);
        WritePrivateFile(AFileName, der.Bytes());
        return;
    }
    case TExportvorm::Pem: AStore.ExportToCER(&ACertificate, AFileName); return;
    case TExportvorm::Pkcs12: AStore.ExportToPFX(&ACertificate, AFileName, APassword, AMetKeten); return;
    }
}

}  // namespace keurvink
