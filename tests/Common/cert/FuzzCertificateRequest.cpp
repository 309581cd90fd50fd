// Any bytes as a received certificate request, issued by a CA whose key is
// in the store: the armour reader, the request decoder, its signature check,
// the extensions it asks for and the certificate made from them. Nothing may
// crash or leak; what is refused is refused with our own errors, and what is
// issued must be a certificate for the request's subject.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/cert/clArmour.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/CertRequest.h"

namespace {

// The CA of the personal store, with its key.
keurvink::TclCertificate& Issuer()
{
    static keurvink::TclCertificateStore store;
    if (store.Items().Count() == 0) {
        store.Open("MY");
    }
    return *store.Items()[0];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    keurvink::test::UsePrivateFolders();
    std::atexit([] { keurvink::test::RemoveTestRoot(); });
    keurvink::test::AddToStoreWithKey(keurvink::test::MakeRoot("Fuzz CA"));
    Issuer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace keurvink;
    try {
        TMemoryStream request(TBytes(AData, AData + ASize));
        TclCertificateStore store;
        const auto certificate = store.SignCSR(&Issuer(), request, 1);
        TMemoryStream again(TBytes(AData, AData + ASize));
        const TBytes der = ReadArmouredOrDer(again, CertificateRequestArmour);
        if (platform::SubjectNameDer(*certificate->Context()) != platform::DecodeRequest(der).Subject) {
            __builtin_trap();
        }
    } catch (const Exception&) {
        // Refusing the input is a right answer.
    }
    return 0;
}
