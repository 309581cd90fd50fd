// Any bytes as a certificate file, read both ways: by the store's armour
// reader, and as PEM text the way users' files are read (OpenSSL's PEM
// reader, certificate and PKCS#7 blocks); then the platform's parser and the
// certificate's whole decoding. Nothing may crash, leak or raise anything but
// our own errors, and a certificate that is read keeps the very bytes it was
// read from and reads back from them to the same names, number and dates,
// and to the same profile (usage, policies, key, signature hash) that the
// pre-flight check judges.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "keurvink/Exception.h"
#include "keurvink/cert/clArmour.h"
#include "keurvink/cert/clCertificate.h"
#include "keurvink/platform/CertProfile.h"
#include "keurvink/platform/Pem.h"

namespace {

void Decode(const keurvink::TBytes& ADer)
{
    using namespace keurvink;
    std::unique_ptr<TclCertificate> certificate;
    try {
        certificate = std::make_unique<TclCertificate>(ADer.data(), static_cast<int>(ADer.size()));
    } catch (const Exception&) {
        return;  // refusing the input is a right answer
    }
    const TBytes& kept = certificate->Context()->Encoded();
    if (kept != ADer) {
        __builtin_trap();
    }
    const TclCertificate again(kept.data(), static_cast<int>(kept.size()));
    if (again.SerialNumber() != certificate->SerialNumber() || again.Subject() != certificate->Subject() ||
        again.IssuedTo() != certificate->IssuedTo() || again.IssuedBy() != certificate->IssuedBy() ||
        again.ValidFrom() != certificate->ValidFrom() || again.ValidTo() != certificate->ValidTo() ||
        again.Usage() != certificate->Usage() ||
        again.IsServerAuthentication() != certificate->IsServerAuthentication() ||
        again.IsSecureEmail() != certificate->IsSecureEmail()) {
        __builtin_trap();
    }
    const platform::TCertProfile first = platform::ReadCertProfile(*certificate->Context());
    const platform::TCertProfile second = platform::ReadCertProfile(*again.Context());
    if (first.KeyUsage != second.KeyUsage || first.ExtendedKeyUsage != second.ExtendedKeyUsage ||
        first.CertificateAuthority != second.CertificateAuthority || first.Policies != second.Policies ||
        first.MalformedExtension != second.MalformedExtension || first.KeyType != second.KeyType ||
        first.RsaKey != second.RsaKey || first.KeyBits != second.KeyBits ||
        first.SignatureAlgorithm != second.SignatureAlgorithm || first.SignatureHash != second.SignatureHash ||
        first.KeyBits < 0 || (first.RsaKey && first.KeyType != "RSA")) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace keurvink;
    const TByteSpan bytes(AData, ASize);
    try {
        TMemoryStream stream(TBytes(bytes.begin(), bytes.end()));
        Decode(ReadArmouredOrDer(stream, CertificateArmour));
    } catch (const Exception&) {
    }
    if (!platform::IsPemText(bytes)) {
        return 0;
    }
    for (const auto kind : {platform::TPemKind::Certificate, platform::TPemKind::Message}) {
        try {
            for (const TBytes& der : platform::ReadPemBlocks(bytes, kind)) {
                Decode(der);
            }
        } catch (const Exception&) {
        }
    }
    return 0;
}
