#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <functional>

#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/Streams.h"
#include "keurvink/platform/CertChain.h"
#include "keurvink/platform/CryptErrors.h"

namespace keurvink::platform {
namespace {

class CertChainTest : public ::testing::Test {
protected:
    void SetUp() override { FDataHome = test::UseFreshDataHome(); }

    void PutCrl(const std::string& AName, const TBytes& ACrl)
    {
        std::filesystem::create_directories(FDataHome / "keurvink" / "crl");
        WriteFileBytes(FDataHome / "keurvink" / "crl" / AName, ACrl);
    }

    std::filesystem::path FDataHome;
};

std::vector<std::uint32_t> ErrorsOf(const TCertChain& AChain)
{
    std::vector<std::uint32_t> errors;
    for (const auto& element : AChain.Chains.at(0).Elements) {
        errors.push_back(element.ErrorStatus);
    }
    return errors;
}

// The certificate again, with the name of its issuer written as X.509 counts
// the same but with other bytes (UTF8String, other letter case, blanks
// doubled), signed again by that issuer.
test::TTestCertificate WithIssuerNameRewritten(const test::TTestCertificate& ACertificate,
                                               const test::TTestCertificate& AIssuer, const char* ACommonName)
{
    X509* copy = X509_dup(ACertificate.Certificate());
    X509_NAME* name = X509_NAME_new();
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"C", "nl"}, {"O", "KEURVINK  TEST"}, {"CN", ACommonName}}) {
        X509_NAME_add_entry_by_txt(name, key, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value), -1, -1, 0);
    }
    X509_set_issuer_name(copy, name);
    X509_NAME_free(name);
    X509_sign(copy, AIssuer.Key(), EVP_sha256());
    EVP_PKEY_up_ref(ACertificate.Key());
    return test::TTestCertificate(std::shared_ptr<X509>(copy, X509_free),
                                  std::shared_ptr<EVP_PKEY>(ACertificate.Key(), EVP_PKEY_free));
}

struct TChainCase {
    const char* Name;
    // Puts the test PKI into the stores; returns the certificate to check
    // and the additional store.
    std::function<std::pair<PCertContext, HCertStore>()> Arrange;
    std::vector<std::uint32_t> ElementErrors;  // the certificate first
    std::uint32_t ChainErrors;
};

TEST_F(CertChainTest, EveryConditionOfTheChainIsReportedPerMember)
{
    const auto root = test::MakeRoot("Chain Root");
    const auto intermediate = test::MakeIntermediate("Chain CA", root);
    const auto leaf = test::MakeEndEntity("Chain Leaf", intermediate);
    test::TCertSpec expiredSpec;
    expiredSpec.Subject = {{"CN", "Expired CA"}};
    expiredSpec.IsCa = true;
    expiredSpec.NotBeforeOffset = -30 * 86400;
    expiredSpec.NotAfterOffset = -86400;
    const auto expired = test::MakeCertificate(expiredSpec, &root);
    const auto leafOfExpired = test::MakeEndEntity("Leaf of expired", expired);
    const auto namesake = test::MakeIntermediate("Chain CA", root);  // the same name, another key
    const auto leafWithRewrittenIssuer = WithIssuerNameRewritten(leaf, intermediate, "CHAIN   ca");

    const std::vector<TChainCase> cases = {
        {"complete",
         [&] {
             test::AddToStore(root, "ROOT");
             test::AddToStore(intermediate, "CA");
             return std::pair{test::AddToStore(leaf, "MY"), HCertStore()};
         },
         {0, 0, 0},
         0},
        {"two intermediates of one name, the second the issuer",
         [&] {
             test::AddToStore(root, "ROOT");
             test::AddToStore(namesake, "CA");
             test::AddToStore(intermediate, "CA");
             return std::pair{test::AddToStore(leaf, "MY"), HCertStore()};
         },
         {0, 0, 0},
         0},
        {"issuer named with other bytes for the same name",
         [&] {
             test::AddToStore(root, "ROOT");
             test::AddToStore(intermediate, "CA");
             return std::pair{test::AddToStore(leafWithRewrittenIssuer, "MY"), HCertStore()};
         },
         {0, 0, 0},
         0},
        {"intermediate from the additional store",
         [&] {
             test::AddToStore(root, "ROOT");
             auto additional = OpenMemoryStore();
             additional->Add(*CreateCertificateContext(intermediate.Der()), TAddDisposition::New);
             return std::pair{CreateCertificateContext(leaf.Der()), additional};
         },
         {0, 0, 0},
         0},
        {"missing intermediate",
         [&] {
             test::AddToStore(root, "ROOT");
             return std::pair{test::AddToStore(leaf, "MY"), HCertStore()};
         },
         {0},
         trust::IsPartialChain},
        {"intermediate without its root",
         [&] {
             test::AddToStore(intermediate, "CA");
             return std::pair{test::AddToStore(leaf, "MY"), HCertStore()};
         },
         {0, 0},
         trust::IsPartialChain},
        {"expired intermediate",
         [&] {
             test::AddToStore(root, "ROOT");
             test::AddToStore(expired, "CA");
             return std::pair{test::AddToStore(leafOfExpired, "MY"), HCertStore()};
         },
         {0, trust::IsNotTimeValid, 0},
         trust::IsNotTimeValid},
        {"untrusted root",
         [&] {
             test::AddToStore(root, "CA");
             test::AddToStore(intermediate, "CA");
             return std::pair{test::AddToStore(leaf, "MY"), HCertStore()};
         },
         {0, 0, trust::IsUntrustedRoot},
         trust::IsUntrustedRoot},
        {"self-signed certificate that is no anchor",
         [&] { return std::pair{test::AddToStore(root, "MY"), HCertStore()}; },
         {trust::IsUntrustedRoot},
         trust::IsUntrustedRoot},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        test::UseFreshDataHome();
        const auto [certificate, additional] = testCase.Arrange();
        TChainParameters parameters;
        parameters.AdditionalStore = additional;
        const TCertChain chain = GetCertificateChain(certificate, parameters);
        ASSERT_EQ(chain.Chains.size(), 1u);
        EXPECT_EQ(ErrorsOf(chain), testCase.ElementErrors);
        EXPECT_EQ(chain.ErrorStatus, testCase.ChainErrors);
        const auto& elements = chain.Chains[0].Elements;
        EXPECT_EQ(elements.front().Certificate, certificate);
        if (elements.size() == 3) {
            EXPECT_EQ(elements[1].InfoStatus & trust::HasKeyMatchIssuer, trust::HasKeyMatchIssuer);
            EXPECT_EQ(elements[2].InfoStatus & trust::IsSelfSigned, trust::IsSelfSigned);
            EXPECT_EQ(elements[2].Certificate->Encoded(), root.Der());
        }
    }
}

TEST_F(CertChainTest, RevocationIsCheckedOnlyWhenAskedAndWithTheListsAtHand)
{
    const auto root = test::MakeRoot("Revoking Root");
    const auto leaf = test::MakeEndEntity("Revoked Leaf", root);
    const auto other = test::MakeEndEntity("Other Leaf", root);
    constexpr std::uint32_t unknown = trust::RevocationStatusUnknown | trust::IsOfflineRevocation;
    struct TCase {
        const char* Name;
        std::uint32_t Flags;
        const test::TTestCertificate* Revoked;  // null: no list at hand
        std::vector<std::uint32_t> Errors;       // leaf, root
    };
    const std::vector<TCase> cases = {
        {"not asked", 0, &leaf, {0, 0}},
        {"end only without a list", ChainRevocationCheckEndCert, nullptr, {unknown, 0}},
        {"end only, listed", ChainRevocationCheckEndCert, &leaf, {trust::IsRevoked, 0}},
        {"end only, another one listed", ChainRevocationCheckEndCert, &other, {0, 0}},
        {"whole chain without a list", ChainRevocationCheckChain, nullptr, {unknown, unknown}},
        {"whole chain but the root, without a list", ChainRevocationCheckChainExcludeRoot, nullptr, {unknown, 0}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        FDataHome = test::UseFreshDataHome();
        test::AddToStore(root, "ROOT");
        if (testCase.Revoked != nullptr) {
            PutCrl("root.crl", test::MakeCrl(root, {testCase.Revoked}));
        }
        TChainParameters parameters;
        parameters.Flags = testCase.Flags;
        const TCertChain chain = GetCertificateChain(test::AddToStore(leaf), parameters);
        EXPECT_EQ(ErrorsOf(chain), testCase.Errors);
    }
}

TEST_F(CertChainTest, AuthoritiesAndSelfSignedCertificatesAreRecognised)
{
    const auto root = test::MakeRoot("Root");
    const auto intermediate = test::MakeIntermediate("CA", root);
    const auto leaf = test::MakeEndEntity("Leaf", intermediate);
    test::TCertSpec selfSignedSpec;
    selfSignedSpec.Subject = {{"CN", "Self-signed end entity"}};
    const auto selfSigned = test::MakeCertificate(selfSignedSpec);
    EXPECT_TRUE(IsSelfSignedCertificate(*CreateCertificateContext(root.Der())));
    EXPECT_TRUE(IsSelfSignedCertificate(*CreateCertificateContext(selfSigned.Der())));
    EXPECT_FALSE(IsSelfSignedCertificate(*CreateCertificateContext(intermediate.Der())));
    EXPECT_TRUE(IsCertificateAuthority(*CreateCertificateContext(root.Der())));
    EXPECT_TRUE(IsCertificateAuthority(*CreateCertificateContext(intermediate.Der())));
    EXPECT_FALSE(IsCertificateAuthority(*CreateCertificateContext(leaf.Der())));
    EXPECT_FALSE(IsCertificateAuthority(*CreateCertificateContext(selfSigned.Der())));
}

TEST_F(CertChainTest, ALongListIsCheckedForSelfSignaturesAsEachOnItsOwn)
{
    const auto root = test::MakeRoot("Root");
    const auto intermediate = test::MakeIntermediate("CA", root);
    // Names and key of a root, but a signature that is not its own.
    TBytes forged = root.Der();
    forged.back() ^= 0x01;
    const std::vector<std::pair<PCertContext, bool>> kinds = {{CreateCertificateContext(root.Der()), true},
                                                              {CreateCertificateContext(intermediate.Der()), false},
                                                              {CreateCertificateContext(forged), false}};
    EXPECT_FALSE(IsSelfSignedCertificate(*kinds[2].first));

    // Long enough for several threads, in an order no chunking lines up with.
    std::vector<const TCertContext*> certificates;
    std::vector<bool> expected;
    for (std::size_t i = 0; i < 1000; ++i) {
        const auto& [context, selfSigned] = kinds[(i * 7 + i / 5) % kinds.size()];
        certificates.push_back(context.get());
        expected.push_back(selfSigned);
    }
    EXPECT_EQ(AreSelfSignedCertificates(certificates), expected);
    EXPECT_EQ(AreSelfSignedCertificates(std::span(certificates).first(2)),
              std::vector<bool>(expected.begin(), expected.begin() + 2));
    EXPECT_TRUE(AreSelfSignedCertificates({}).empty());
}

}  // namespace
}  // namespace keurvink::platform
