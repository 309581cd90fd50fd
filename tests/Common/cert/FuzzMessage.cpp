// Any bytes as a PKCS#7 message: checked as an enclosing and as a detached
// signature, against a certificate and against the one the message names,
// and decrypted with a certificate whose key is in the store. Nothing may
// crash or leak; the only error allowed is EclCryptError.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/cert/clCertificateStore.h"

namespace {

// The personal store with one certificate and its key.
const keurvink::TclCertificate& Certificate()
{
    static keurvink::TclCertificateStore store;
    if (store.Items().Count() == 0) {
        store.Open("MY");
    }
    return *store.Items()[0];
}

template <class TAction>
void Try(TAction&& AAction)
{
    try {
        AAction();
    } catch (const keurvink::EclCryptError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    keurvink::test::UsePrivateFolders();
    std::atexit([] { keurvink::test::RemoveTestRoot(); });
    const auto root = keurvink::test::MakeRoot("Fuzz Root");
    keurvink::test::AddToStoreWithKey(keurvink::test::MakeEndEntity("Fuzz", root));
    Certificate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using keurvink::TclCertificate;
    const keurvink::TByteSpan message(AData, ASize);
    const keurvink::TBytes content = keurvink::BytesOf("inhoud");
    const TclCertificate& certificate = Certificate();
    std::unique_ptr<TclCertificate> signer;
    Try([&] { certificate.VerifyEnveloped(message); });
    Try([&] { TclCertificate::VerifyEnveloped(message, signer); });
    Try([&] { certificate.VerifyDetached(content, message); });
    Try([&] { TclCertificate::VerifyDetached(content, message, signer); });
    Try([&] { certificate.Decrypt(message); });
    return 0;
}
