// store-open-1000: opening a personal store of 1,000 certificates, decoding
// every field, against a bare OpenSSL loop that parses the same DER and
// extracts the same texts.
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>

#include "BenchSupport.h"
#include "TestPki.h"
#include "keurvink/cert/clCertificateStore.h"

namespace {

// Opens the same 1,000 certificates through the store and through plain OpenSSL calls. Prepare
// makes them once and keeps each in two places, in the store on disk and as DER in TheDers, so it
// has to run before either benchmark. The OpenSSL loop adds the lengths of the texts it extracts
// to a total, which is handed to DoNotOptimize so that the work counts as used. Text and Oid are
// its helpers for name entries and object identifiers.
constexpr int CertificateCount = 1000;
std::vector<keurvink::TBytes> TheDers;

void Prepare()
{
    keurvink::bench::PrivateDataHome();
    const auto root = keurvink::test::MakeRoot("Bench Root");
    for (int i = 0; i < CertificateCount; ++i) {
        keurvink::test::TCertSpec spec;
        // The organisation repeats every 17 certificates (16 gives "Bench Org 16", 17 gives "Bench
        // Org 0" again), while the common name is different for each.
        spec.Subject = {{"C", "NL"}, {"O", "Bench Org " + std::to_string(i % 17)}, {"CN", "Bench " + std::to_string(i)}};
        // The address goes into the alternative names and not into the subject, which sends the
        // OpenSSL loop through its fallback for the e-mail.
        spec.AltEmails = {"bench" + std::to_string(i) + "@example.nl"};
        spec.ExtendedKeyUsages = {"clientAuth", "emailProtection"};
        const auto certificate = keurvink::test::MakeCertificate(spec, &root);
        TheDers.push_back(certificate.Der());
        // StoreOpenOurs depends on these certificates ending up in MY.
        keurvink::test::AddToStore(certificate);
    }
}

std::string Text(const X509_NAME* AName, int ANid)
{
    // Starting at -1 searches from the first entry, so the first match wins; a missing entry gives
    // a negative index and an empty text.
    const int index = X509_NAME_get_index_by_NID(AName, ANid, -1);
    if (index < 0) {
        return {};
    }
    unsigned char* utf8 = nullptr;
    // OpenSSL allocates the buffer, freed below. A failure returns a negative length, which is
    // turned into 0 before the cast could make it a huge size.
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(AName, index)));
    std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length < 0 ? 0 : length));
    OPENSSL_free(utf8);
    return text;
}

std::string Oid(const ASN1_OBJECT* AObject)
{
    char buffer[128];
    // The final 1 asks for the dotted number even when OpenSSL knows a name for the identifier.
    OBJ_obj2txt(buffer, sizeof buffer, AObject, 1);
    return buffer;
}

void StoreOpenOurs(benchmark::State& AState)
{
    for (auto _ : AState) {
        // Constructed inside the loop so that each iteration loads the store anew.
        keurvink::TclCertificateStore store;
        store.Open("MY");
        benchmark::DoNotOptimize(store.Items().Count());
    }
}

void StoreOpenOpenSsl(benchmark::State& AState)
{
    for (auto _ : AState) {
        std::size_t total = 0;
        for (const auto& der : TheDers) {
            const unsigned char* in = der.data();
            X509* certificate = d2i_X509(nullptr, &in, static_cast<long>(der.size()));
            // Borrowed from the certificate: not freed here, and valid only until X509_free.
            const X509_NAME* subject = X509_get_subject_name(certificate);
            std::string issuedTo = Text(subject, NID_commonName);
            std::string issuedBy = Text(X509_get_issuer_name(certificate), NID_commonName);
            std::string email = Text(subject, NID_pkcs9_emailAddress);
            if (email.empty()) {
                // Returns a decoded copy that the caller frees, or null when the extension is
                // missing, hence the null test in the loop.
                auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
                for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
                    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
                    // The type says which member of the union d is valid, so it is tested before
                    // d.ia5 is read. The first e-mail address ends the search.
                    if (name->type == GEN_EMAIL) {
                        email.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.ia5)),
                                     static_cast<std::size_t>(ASN1_STRING_length(name->d.ia5)));
                        break;
                    }
                }
                GENERAL_NAMES_free(names);
            }
            BIGNUM* serialNumber = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr);
            char* serial = BN_bn2hex(serialNumber);
            std::tm from{};
            std::tm to{};
            ASN1_TIME_to_tm(X509_get0_notBefore(certificate), &from);
            ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &to);
            std::string usage;
            auto* usages = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(certificate, NID_ext_key_usage, nullptr, nullptr));
            for (int i = 0; usages != nullptr && i < sk_ASN1_OBJECT_num(usages); ++i) {
                // Each identifier is followed by a comma: clientAuth and emailProtection are 17
                // characters each in dotted form, so usage becomes 36 long.
                usage += Oid(sk_ASN1_OBJECT_value(usages, i)) + ",";
            }
            EXTENDED_KEY_USAGE_free(usages);
            const X509_ALGOR* algorithm = nullptr;
            // Passing null skips the signature bits. The algorithm, like the identifiers taken
            // below, still belongs to the certificate.
            X509_get0_signature(nullptr, &algorithm, certificate);
            const ASN1_OBJECT* signatureOid = nullptr;
            X509_ALGOR_get0(&signatureOid, nullptr, nullptr, algorithm);
            ASN1_OBJECT* keyOid = nullptr;
            X509_PUBKEY_get0_param(&keyOid, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(certificate));
            std::string names = Oid(signatureOid) + OBJ_nid2ln(OBJ_obj2nid(signatureOid)) + Oid(keyOid) +
                                OBJ_nid2ln(OBJ_obj2nid(keyOid));
            BIO* bio = BIO_new(BIO_s_mem());
            X509_NAME_print_ex(bio, subject, 0, XN_FLAG_RFC2253);
            char* subjectText = nullptr;
            // Returns the length and points subjectText into the BIO's own memory, so the length
            // is taken before BIO_free.
            total += static_cast<std::size_t>(BIO_get_mem_data(bio, &subjectText));
            BIO_free(bio);
            // X509_get_version counts from zero, so a version 3 certificate adds 2.
            total += issuedTo.size() + issuedBy.size() + email.size() + usage.size() + names.size() +
                     static_cast<std::size_t>(X509_get_version(certificate));
            OPENSSL_free(serial);
            BN_free(serialNumber);
            X509_free(certificate);
        }
        benchmark::DoNotOptimize(total);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Prepare();
    benchmark::RegisterBenchmark("store-open-1000/ours", StoreOpenOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("store-open-1000/openssl", StoreOpenOpenSsl)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Receives any deletion error, so that a folder left behind does not end the program with an
    // exception.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(std::getenv("XDG_DATA_HOME")).parent_path(), ignored);
    return 0;
}
