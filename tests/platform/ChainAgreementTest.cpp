// The chain check's verdict against `openssl verify`'s, with and without
// -x509_strict, on chains the openssl command made: RSA PKCS#1 v1.5 and
// RSASSA-PSS signatures, revocation lists of both kinds, and each way a
// chain can be broken.
#include <gtest/gtest.h>

#include <optional>

#include "OpenSslTool.h"
#include "TestFolders.h"
#include "keurvink/Streams.h"
#include "keurvink/platform/CertChain.h"

namespace keurvink::platform {
namespace {

using test::TOpenSslCertificate;
using test::TOpenSslCertificateSpec;

TOpenSslCertificateSpec CaSpec(const std::string& AName, int AKeyIndex, const std::string& ABasicConstraints,
                               bool APss = false)
{
    TOpenSslCertificateSpec spec = test::OpenSslCaSpec(AName, AKeyIndex, ABasicConstraints);
    spec.Pss = APss;
    return spec;
}

TOpenSslCertificateSpec LeafSpec(const std::string& AName, bool APss = false, const std::string& AExtra = {})
{
    TOpenSslCertificateSpec spec = test::OpenSslLeafSpec(AName);
    if (!AExtra.empty()) {
        spec.Extensions.push_back(AExtra);
    }
    spec.Pss = APss;
    return spec;
}

// A copy whose signature has one bit changed: the last byte of the DER is
// the last byte of the signature.
TBytes Tampered(TBytes ADer)
{
    ADer.back() ^= 0x01;
    return ADer;
}

// A certificate or list as the PEM file `openssl verify` reads (AKind
// "x509" or "crl").
std::filesystem::path PemFile(const TBytes& ADer, const char* AKind)
{
    const auto folder = test::NewTestFolder(AKind);
    WriteFileBytes(folder / "object.der", ADer);
    test::RunOrThrow({"openssl", AKind, "-inform", "DER", "-in", (folder / "object.der").string(), "-out",
                      (folder / "object.pem").string()});
    return folder / "object.pem";
}

TBytes DerOfPem(const std::filesystem::path& APem)
{
    return TOpenSslCertificate{APem, {}}.Der();
}

TEST(ChainAgreementTest, OpenSslVerifyAgreesWithTheVerdictOnEveryChain)
{
    test::UseFreshDataHome();
    // A four-layer-like chain signed with PKCS#1 v1.5, and the broken ones.
    const auto root = test::OpenSslIssue(CaSpec("Agreement Root", 10, "critical,CA:TRUE"));
    const auto ca = test::OpenSslIssue(CaSpec("Agreement CA", 11, "critical,CA:TRUE"), &root);
    const auto leaf = test::OpenSslIssue(LeafSpec("Goed"), &ca);
    TOpenSslCertificateSpec notCaSpec = LeafSpec("Geen CA");
    notCaSpec.KeyIndex = 13;
    const auto notCa = test::OpenSslIssue(notCaSpec, &root);
    const auto leafOfNotCa = test::OpenSslIssue(LeafSpec("Onder geen CA"), &notCa);
    const auto lastCa = test::OpenSslIssue(CaSpec("Laatste CA", 14, "critical,CA:TRUE,pathlen:0"), &root);
    const auto tooDeep = test::OpenSslIssue(CaSpec("Te diepe CA", 15, "critical,CA:TRUE"), &lastCa);
    const auto leafTooDeep = test::OpenSslIssue(LeafSpec("Te diep"), &tooDeep);
    auto constrainedSpec = CaSpec("Beperkte CA", 16, "critical,CA:TRUE");
    constrainedSpec.Extensions.push_back("nameConstraints=critical,permitted;email:.example.nl");
    const auto constrained = test::OpenSslIssue(constrainedSpec, &root);
    const auto leafOutside = test::OpenSslIssue(LeafSpec("Buiten", false, "subjectAltName=email:iemand@elders.nl"),
                                                &constrained);
    const auto looseCa = test::OpenSslIssue(CaSpec("Losse CA", 17, "CA:TRUE"), &root);
    const auto leafOfLoose = test::OpenSslIssue(LeafSpec("Onder losse CA"), &looseCa);
    // A chain signed with RSASSA-PSS throughout, as the newest generation is.
    const auto pssRoot = test::OpenSslIssue(CaSpec("PSS Root", 18, "critical,CA:TRUE", true));
    const auto pssCa = test::OpenSslIssue(CaSpec("PSS CA", 19, "critical,CA:TRUE", true), &pssRoot);
    const auto pssLeaf = test::OpenSslIssue(LeafSpec("PSS Goed", true), &pssCa);
    const auto pssRevoked = test::OpenSslIssue(LeafSpec("PSS Ingetrokken", true), &pssCa);
    test::TOpenSslCrlOptions pss;
    pss.Pss = true;
    const TBytes pssCrl = test::OpenSslCrl(pssCa, {&pssRevoked}, pss);

    struct TCase {
        const char* Name;
        std::filesystem::path Leaf;
        std::vector<const TOpenSslCertificate*> Anchors;
        std::vector<const TOpenSslCertificate*> Intermediates;
        bool Accepted;        // without the strict checks
        bool StrictAccepted;  // with them
        std::uint32_t Why;    // a condition the chain then has
        std::optional<TBytes> Crl;  // checked for the leaf when given
    };
    const std::vector<TCase> cases = {
        {"good", leaf.Certificate, {&root}, {&ca}, true, true, 0, {}},
        {"bad signature", PemFile(Tampered(DerOfPem(leaf.Certificate)), "x509"), {&root}, {&ca}, false, false,
         trust::IsNotSignatureValid, {}},
        {"issuer not a CA", leafOfNotCa.Certificate, {&root}, {&notCa}, false, false, trust::InvalidBasicConstraints, {}},
        {"path length broken", leafTooDeep.Certificate, {&root}, {&lastCa, &tooDeep}, false, false,
         trust::InvalidBasicConstraints, {}},
        {"name constraint broken", leafOutside.Certificate, {&root}, {&constrained}, false, false,
         trust::HasNotPermittedNameConstraint, {}},
        {"missing intermediate", leaf.Certificate, {&root}, {}, false, false, trust::IsPartialChain, {}},
        {"untrusted root", leaf.Certificate, {}, {&ca, &root}, false, false, trust::IsUntrustedRoot, {}},
        {"CA basic constraints not critical", leafOfLoose.Certificate, {&root}, {&looseCa}, true, false,
         trust::InvalidBasicConstraints, {}},
        {"PSS good", pssLeaf.Certificate, {&pssRoot}, {&pssCa}, true, true, 0, {}},
        {"PSS bad signature", PemFile(Tampered(DerOfPem(pssLeaf.Certificate)), "x509"), {&pssRoot}, {&pssCa}, false, false,
         trust::IsNotSignatureValid, {}},
        {"PSS list, not listed", pssLeaf.Certificate, {&pssRoot}, {&pssCa}, true, true, 0, pssCrl},
        {"PSS list, revoked", pssRevoked.Certificate, {&pssRoot}, {&pssCa}, false, false, trust::IsRevoked, pssCrl},
        {"PSS list with a bad signature", pssLeaf.Certificate, {&pssRoot}, {&pssCa}, false, false,
         trust::RevocationStatusUnknown, Tampered(pssCrl)},
    };
    const auto filesOf = [](const std::vector<const TOpenSslCertificate*>& ACertificates) {
        std::vector<std::filesystem::path> files;
        for (const auto* certificate : ACertificates) {
            files.push_back(certificate->Certificate);
        }
        return files;
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        test::UseFreshDataHome();
        for (const auto& [store, members] : {std::pair{"ROOT", testCase.Anchors}, std::pair{"CA", testCase.Intermediates}}) {
            for (const auto* member : members) {
                OpenSystemStore(store, TStoreLocation::CurrentUser)
                    ->Add(*CreateCertificateContext(member->Der()), TAddDisposition::New);
            }
        }
        const PCertContext certificate = OpenSystemStore("MY", TStoreLocation::CurrentUser)
                                             ->Add(*CreateCertificateContext(DerOfPem(testCase.Leaf)), TAddDisposition::New);
        for (const bool strict : {false, true}) {
            SCOPED_TRACE(strict ? "-x509_strict" : "not strict");
            TChainParameters parameters;
            parameters.Strict = strict;
            std::vector<std::string> options;
            if (strict) {
                options.push_back("-x509_strict");
            }
            if (testCase.Crl) {
                parameters.Flags = ChainRevocationCheckEndCert;
                parameters.AdditionalCrls = {*testCase.Crl};
                options.insert(options.end(), {"-crl_check", "-CRLfile", PemFile(*testCase.Crl, "crl").string()});
            }
            const bool expected = strict ? testCase.StrictAccepted : testCase.Accepted;
            const auto verdict =
                test::OpenSslVerify(testCase.Leaf, filesOf(testCase.Anchors), filesOf(testCase.Intermediates), options);
            EXPECT_EQ(verdict.Accepted, expected) << verdict.Output;
            const TCertChain chain = GetCertificateChain(certificate, parameters);
            EXPECT_EQ(chain.ErrorStatus == trust::NoError, expected) << std::hex << chain.ErrorStatus;
            if (!expected) {
                EXPECT_NE(chain.ErrorStatus & testCase.Why, 0u) << std::hex << chain.ErrorStatus;
            }
        }
    }
}

}  // namespace
}  // namespace keurvink::platform
