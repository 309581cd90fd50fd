/*
 * Turns a certificate from a store into the bytes of an export file and writes them to disk. The
 * content is built completely in memory first, so an export that raises does so before the file is
 * written.
 */
#include "keurvink/program/CertificaatExport.h"

#include "keurvink/PrivateFile.h"

namespace keurvink {

TclCryptData Certificaatinhoud(TclCertificateStore& AStore, TclCertificate& ACertificate, TExportvorm AVorm,
                               const std::string& APassword, bool AMetKeten)
{
    TMemoryStream content;
    switch (AVorm) {
    case TExportvorm::Der: AStore.ExportToCER(&ACertificate, content, false); break;
    case TExportvorm::Pem: AStore.ExportToCER(&ACertificate, content, true); break;
    // Only this form uses APassword and AMetKeten; the other two ignore them.
    case TExportvorm::Pkcs12: AStore.ExportToPFX(&ACertificate, content, APassword, AMetKeten); break;
    }
    TclCryptData bytes(content.Bytes());
    // The stream's copy of a key is overwritten before it is dropped.
    content.SetPosition(0);
    // The zeros cover the old bytes because they start at position 0 and match the content's
    // length.
    content.WriteBytes(TBytes(content.Bytes().size(), 0));
    return bytes;
}

void ExporteerCertificaat(TclCertificateStore& AStore, TclCertificate& ACertificate, TExportvorm AVorm,
                          const std::filesystem::path& AFileName, const std::string& APassword, bool AMetKeten)
{
    const TclCryptData content = Certificaatinhoud(AStore, ACertificate, AVorm, APassword, AMetKeten);
    WritePrivateFile(AFileName, content.Bytes());
}

}  // namespace keurvink
