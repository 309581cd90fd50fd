// Any bytes as a certificate file: the armour reader, then the platform's
// parser and the certificate's whole decoding. Nothing may crash, leak or
// raise anything but our own errors.
#include <cstddef>
#include <cstdint>

#include "keurvink/Exception.h"
#include "keurvink/cert/clArmour.h"
#include "keurvink/cert/clCertificate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace keurvink;
    try {
        TMemoryStream stream(TBytes(AData, AData + ASize));
        const TBytes der = ReadArmouredOrDer(stream, CertificateArmour);
        const TclCertificate certificate(der.data(), static_cast<int>(der.size()));
        // Every field was decoded at construction; the predicates read them.
        certificate.IsServerAuthentication();
        certificate.IsSecureEmail();
    } catch (const Exception&) {
        // Refusing the input is a right answer.
    }
    return 0;
}
