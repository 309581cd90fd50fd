// pfx-import: a PFX of a certificate with its key and its CA certificate
// read into a store's Items, the key put into a key container on disk,
// against a bare OpenSSL PKCS12_parse of the same file.
// chain-verify: a three-member chain built and checked from the stores on
// disk, against X509_verify_cert with the anchor and intermediate prepared in
// memory.
#include <benchmark/benchmark.h>
#include <openssl/pkcs12.h>
#include <openssl/x509_vfy.h>

#include "BenchSupport.h"
#include "OpenSslTool.h"
#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/Keys.h"

namespace {

// Each library is timed on the same three-member test PKI, made once by Prepare before the
// benchmarks run. The import pair reads the bytes in ThePfx; the chain pair works on the leaf,
// either through the stores that Prepare filled or through OpenSSL objects built from the globals.
// Setting up and deleting the test data stays outside the timed loops, and main removes the
// folders at the end.
keurvink::TBytes ThePfx;
std::unique_ptr<keurvink::test::TTestCertificate> TheRoot;
std::unique_ptr<keurvink::test::TTestCertificate> TheIntermediate;
std::unique_ptr<keurvink::test::TTestCertificate> TheLeaf;

void Prepare()
{
    // Comes before the stores are filled; main later deletes the parent folder of XDG_DATA_HOME.
    keurvink::bench::PrivateDataHome();
    TheRoot = std::make_unique<keurvink::test::TTestCertificate>(keurvink::test::MakeRoot("Bench Root"));
    // Each certificate is made from its issuer, so the order root, intermediate, leaf is fixed.
    TheIntermediate = std::make_unique<keurvink::test::TTestCertificate>(
        keurvink::test::MakeIntermediate("Bench CA", *TheRoot));
    TheLeaf = std::make_unique<keurvink::test::TTestCertificate>(keurvink::test::MakeEndEntity("Bench", *TheIntermediate));
    // The root is not passed along. Both import benchmarks open this file with the password
    // "geheim 1", so it has to be written with that one.
    ThePfx = keurvink::test::OpenSslPkcs12(*TheLeaf, {TheIntermediate.get()});
    keurvink::test::AddToStore(*TheRoot, "ROOT");
    keurvink::test::AddToStore(*TheIntermediate, "CA");
    keurvink::test::AddToStore(*TheLeaf, "MY");
}

void PfxImportOurs(benchmark::State& AState)
{
    for (auto _ : AState) {
        // A new store for each iteration keeps the imported items from piling up.
        keurvink::TclCertificateStore store;
        keurvink::TMemoryStream stream(ThePfx);
        store.ImportFromPFX(stream, "geheim 1", {keurvink::TclCertificateImportFlag::ifMakeExportable});
        benchmark::DoNotOptimize(store.Items().Count());
        // The import leaves a key container on disk; deleting it here, off the clock, keeps
        // iterations from adding up. The code counts on the certificate with the key being item 0.
        AState.PauseTiming();
        keurvink::platform::TKeyProvider::Acquire(store.Items()[0]->PrivateKey(), "", keurvink::platform::ProvRsaFull,
                                                  keurvink::platform::AcquireDeleteKeyset);
        AState.ResumeTiming();
    }
}

void PfxImportOpenSsl(benchmark::State& AState)
{
    for (auto _ : AState) {
        // d2i_PKCS12 moves the pointer past what it read, so each iteration starts from a fresh
        // copy.
        const unsigned char* in = ThePfx.data();
        PKCS12* pfx = d2i_PKCS12(nullptr, &in, static_cast<long>(ThePfx.size()));
        EVP_PKEY* key = nullptr;
        X509* certificate = nullptr;
        // Must start as null: PKCS12_parse adds to a stack it is given and creates one otherwise.
        STACK_OF(X509)* others = nullptr;
        PKCS12_parse(pfx, "geheim 1", &key, &certificate, &others);
        benchmark::DoNotOptimize(key);
        EVP_PKEY_free(key);
        X509_free(certificate);
        sk_X509_pop_free(others, X509_free);
        PKCS12_free(pfx);
    }
}

void ChainVerifyOurs(benchmark::State& AState)
{
    keurvink::TclCertificateStore store;
    // Opened once, so that the loop times Verify and not the reading of MY.
    store.Open("MY");
    for (auto _ : AState) {
        benchmark::DoNotOptimize(store.Verify(store.Items()[0]));
    }
}

void ChainVerifyOpenSsl(benchmark::State& AState)
{
    X509_STORE* anchors = X509_STORE_new();
    X509_STORE_add_cert(anchors, TheRoot->Certificate());
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    // The push takes no reference of its own, so sk_X509_free below releases the stack and leaves
    // the certificate to TheIntermediate.
    sk_X509_push(untrusted, TheIntermediate->Certificate());
    for (auto _ : AState) {
        // A context serves one verification, so making and freeing it is part of the measured
        // time.
        X509_STORE_CTX* context = X509_STORE_CTX_new();
        X509_STORE_CTX_init(context, anchors, TheLeaf->Certificate(), untrusted);
        benchmark::DoNotOptimize(X509_verify_cert(context));
        X509_STORE_CTX_free(context);
    }
    sk_X509_free(untrusted);
    X509_STORE_free(anchors);
}

}  // namespace

int main(int argc, char** argv)
{
    Prepare();
    benchmark::RegisterBenchmark("pfx-import/ours", PfxImportOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pfx-import/openssl", PfxImportOpenSsl)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("chain-verify/ours", ChainVerifyOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("chain-verify/openssl", ChainVerifyOpenSsl)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // With an error_code, remove_all reports a failed deletion there instead of throwing.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(std::getenv("XDG_DATA_HOME")).parent_path(), ignored);
    std::filesystem::remove_all(keurvink::test::TestRoot(), ignored);
    return 0;
}
