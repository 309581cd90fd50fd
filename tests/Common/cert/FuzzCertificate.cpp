// Any bytes as a certificate file, read both ways: by the store's armour
// reader, and as PEM text the way users' files are read (OpenSSL's PEM
// reader, certificate and PKCS#7 blocks); then the platform's parser and the
// certificate's whole decoding. Nothing may crash, leak or raise anything but
// our own errors.
#include <cstddef>
#include <cstdint>

#include "keurvink/Exception.h"
#include "keurvink/cert/clArmour.h"
#include "keurvink/cert/clCertificate.h"
#include "keurvink/platform/Pem.h"

namespace {

void Decode(const keurvink::TBytes& ADer)
{
    using namespace keurvink;
    try {
        const TclCertificate certificate(ADer.data(), static_cast<int>(ADer.size()));
        // Every field was decoded at construction; the predicates read them.
        certificate.IsServerAuthentication();
        certificate.IsSecureEmail();
    } catch (const Exception&) {
        // Refusing the input is a right answer.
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
