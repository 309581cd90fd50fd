// Any bytes as a PKCS#7 message: checked as an enclosing and as a detached
// signature, against a certificate and against the one the message names,
// and decrypted with a certificate whose key is in the store. Nothing may
// crash or leak, or raise anything but our own errors (EclCryptError, and
// the decoding's Exception for a certificate in the message that cannot be
// decoded). The certificate's
// key is made for this run and never leaves it, so no input can be signed
// or encrypted for it: a check against it that passes, or a decryption that
// succeeds, is a forgery. A message signed by a certificate it carries may
// pass (some seeds are such messages), and then the check against that
// certificate must pass too, with the same content.
#include <algorithm>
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

// Runs AAction; true when it passed, false when it raised one of our errors.
template <class TAction>
bool Passes(TAction&& AAction)
{
    try {
        AAction();
        return true;
    } catch (const keurvink::Exception&) {
        return false;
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
    if (Passes([&] { certificate.VerifyEnveloped(message); }) ||
        Passes([&] { certificate.VerifyDetached(content, message); }) ||
        Passes([&] { certificate.Decrypt(message); })) {
        __builtin_trap();
    }

    std::unique_ptr<TclCertificate> signer;
    keurvink::TclCryptData enclosed;
    if (Passes([&] { enclosed = TclCertificate::VerifyEnveloped(message, signer); })) {
        if (!signer) {
            __builtin_trap();
        }
        // Raises, and so ends the run, when it disagrees.
        const keurvink::TclCryptData again = signer->VerifyEnveloped(message);
        const auto want = enclosed.Bytes();
        const auto got = again.Bytes();
        if (!std::equal(got.begin(), got.end(), want.begin(), want.end())) {
            __builtin_trap();
        }
    }
    signer.reset();
    if (Passes([&] { TclCertificate::VerifyDetached(content, message, signer); })) {
        if (!signer) {
            __builtin_trap();
        }
        signer->VerifyDetached(content, message);  // raises when it disagrees
    }
    return 0;
}
