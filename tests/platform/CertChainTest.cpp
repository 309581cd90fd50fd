/*
 * Generates small certificate hierarchies and checks the path, the per-member errors and the
 * overall status that GetCertificateChain gives for them. Most tests are tables: a case fills the
 * stores or the chain parameters, then a shared loop builds the chain and compares it with the
 * case's expectations. Cases that fill stores themselves need a fresh data home first, or
 * certificates of the case before would take part. The helpers ahead of the tests re-sign copies
 * of certificates to get variants such as a cross certificate. The last two tests leave chains
 * aside and check how self-signed certificates and authorities are recognised, singly and in bulk.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>

#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/Streams.h"
#include "keurvink/platform/CertChain.h"
#include "keurvink/platform/CryptErrors.h"

namespace keurvink::platform {
namespace {

// Gives every test a data home of its own, so that system stores filled by one test are not seen
// by the next.
class CertChainTest : public ::testing::Test {
protected:
    void SetUp() override { FDataHome = test::UseFreshDataHome(); }

    // Lays a revocation list where chain building finds it without being handed it in the
    // parameters. The folder is made on demand; create_directories accepts one that is already
    // there.
    void PutCrl(const std::string& AName, const TBytes& ACrl)
    {
        std::filesystem::create_directories(FDataHome / "keurvink" / "crl");
        WriteFileBytes(FDataHome / "keurvink" / "crl" / AName, ACrl);
    }

    // PutCrl writes below this path, so a test that calls UseFreshDataHome again and then uses
    // PutCrl has to store the new path here first.
    std::filesystem::path FDataHome;
};

// Takes the errors from the first chain only, in member order with the certificate first. The
// status of the chain as a whole is not among them, so a partial chain can give nothing but zeros
// here. Without any chain, at(0) throws and the test fails instead of reading out of bounds.
std::vector<std::uint32_t> ErrorsOf(const TCertChain& AChain)
{
    std::vector<std::uint32_t> errors;
    for (const auto& element : AChain.Chains.at(0).Elements) {
        errors.push_back(element.ErrorStatus);
    }
    return errors;
}

// The certificate with a change made to it, signed again by ASigner; it
// keeps its key.
test::TTestCertificate Altered(const test::TTestCertificate& ACertificate, const test::TTestCertificate& ASigner,
                               const std::function<void(X509*)>& AChange)
{
    // Works on a deep copy, as the tests go on using the certificate passed in next to its
    // variant.
    X509* copy = X509_dup(ACertificate.Certificate());
    AChange(copy);
    // Signing has to come after AChange, because the signature covers the changed fields; the
    // other way round the copy would no longer verify under ASigner.
    X509_sign(copy, ASigner.Key(), EVP_sha256());
    // The shared_ptr made below releases one reference with EVP_PKEY_free. This takes that
    // reference; without it the key, still owned by ACertificate, would be freed once too often.
    EVP_PKEY_up_ref(ACertificate.Key());
    return test::TTestCertificate(std::shared_ptr<X509>(copy, X509_free),
                                  std::shared_ptr<EVP_PKEY>(ACertificate.Key(), EVP_PKEY_free));
}

// The certificate again, with the name of its issuer written as X.509 counts
// the same but with other bytes (UTF8String, other letter case, blanks
// doubled), signed again by that issuer.
test::TTestCertificate WithIssuerNameRewritten(const test::TTestCertificate& ACertificate,
                                               const test::TTestCertificate& AIssuer, const char* ACommonName)
{
    return Altered(ACertificate, AIssuer, [ACommonName](X509* ACopy) {
        // X.509 compares names attribute by attribute in their order, so C, O and CN must stand
        // here as they do in the issuer's own subject; only spelling and string type may differ.
        X509_NAME* name = X509_NAME_new();
        for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
                 {"C", "nl"}, {"O", "KEURVINK  TEST"}, {"CN", ACommonName}}) {
            // Length -1 takes the value up to its terminating zero, position -1 appends, and set 0
            // gives each attribute a relative name of its own.
            X509_NAME_add_entry_by_txt(name, key, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value), -1, -1, 0);
        }
        // OpenSSL stores a copy of the name, so the local one is still ours and is freed right
        // after.
        X509_set_issuer_name(ACopy, name);
        X509_NAME_free(name);
    });
}

// The certificate without its authority key identifier, so that only its
// issuer's name and signature tell which certificate issued it.
test::TTestCertificate WithoutAuthorityKeyId(const test::TTestCertificate& ACertificate,
                                             const test::TTestCertificate& AIssuer)
{
    return Altered(ACertificate, AIssuer, [](X509* ACopy) {
        // The removed extension belongs to the caller and is freed here. If the certificate has
        // none, the lookup gives -1, the deletion gives null and freeing null does nothing, so
        // such a certificate is just signed again.
        X509_EXTENSION_free(X509_delete_ext(ACopy, X509_get_ext_by_NID(ACopy, NID_authority_key_identifier, -1)));
    });
}

// The CA certificate with the same subject and key, issued by ANewIssuer
// instead: a cross certificate.
test::TTestCertificate CrossSigned(const test::TTestCertificate& ACertificate, const test::TTestCertificate& ANewIssuer)
{
    return Altered(ACertificate, ANewIssuer, [&ANewIssuer](X509* ACopy) {
        X509_set_issuer_name(ACopy, X509_get_subject_name(ANewIssuer.Certificate()));
        // The old identifier names the key of the former issuer. Left in place it would contradict
        // the new issuer name and stand beside the identifier added below.
        X509_EXTENSION_free(X509_delete_ext(ACopy, X509_get_ext_by_NID(ACopy, NID_authority_key_identifier, -1)));
        X509V3_CTX context;
        // The context tells the extension code whose key identifier to read: the issuer is
        // ANewIssuer and the subject is the copy. The identifier added thus follows from the new
        // issuer's certificate.
        X509V3_set_ctx(&context, ANewIssuer.Certificate(), ACopy, nullptr, nullptr, 0);
        X509_EXTENSION* keyId = X509V3_EXT_conf_nid(nullptr, &context, NID_authority_key_identifier, "keyid:always");
        // X509_add_ext appends a copy, so the extension built here remains ours to free.
        X509_add_ext(ACopy, keyId, -1);
        X509_EXTENSION_free(keyId);
    });
}

// One arrangement of the stores with the result expected for it. Arrange is a function and not
// ready-made data because it may only run once the loop has switched to an empty data home.
struct TChainCase {
    const char* Name;
    // Puts the test PKI into the stores; returns the certificate to check
    // and the additional store.
    std::function<std::pair<PCertContext, HCertStore>()> Arrange;
    // Also fixes the length of the chain: a vector of one zero expects the certificate alone,
    // without any issuer found.
    std::vector<std::uint32_t> ElementErrors;  // the certificate first
    // Holds what the members show and also what belongs to no single member: a path that breaks
    // off gives IsPartialChain here while its members stay at 0.
    std::uint32_t ChainErrors;
};

// Runs each arrangement through GetCertificateChain and compares the member errors, the chain
// status and, for chains of three, the links between the members.
TEST_F(CertChainTest, EveryConditionOfTheChainIsReportedPerMember)
{
    const auto root = test::MakeRoot("Chain Root");
    const auto intermediate = test::MakeIntermediate("Chain CA", root);
    const auto leaf = test::MakeEndEntity("Chain Leaf", intermediate);
    test::TCertSpec expiredSpec;
    expiredSpec.Subject = {{"CN", "Expired CA"}};
    expiredSpec.IsCa = true;
    // Valid from 30 days ago until yesterday, in seconds: the period lies wholly in the past,
    // while the root above it and the leaf below it are still valid.
    expiredSpec.NotBeforeOffset = -30 * 86400;
    expiredSpec.NotAfterOffset = -86400;
    const auto expired = test::MakeCertificate(expiredSpec, &root);
    const auto leafOfExpired = test::MakeEndEntity("Leaf of expired", expired);
    const auto namesake = test::MakeIntermediate("Chain CA", root);  // the same name, another key
    // Signed again by the real intermediate, so only the bytes of the issuer name differ; a
    // byte-wise name comparison would end this chain at the leaf.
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
             // The namesake goes in first, so a builder that settles for the first certificate of
             // the right name would pick a key that did not sign the leaf.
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
             // Neither the leaf nor the intermediate enters a system store here. The only way to
             // the intermediate is the store handed over in the parameters.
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
             // The path gets one step further than in the case before and then breaks off, so two
             // members are expected, both without errors of their own.
             test::AddToStore(intermediate, "CA");
             return std::pair{test::AddToStore(leaf, "MY"), HCertStore()};
         },
         {0, 0},
         trust::IsPartialChain},
        {"expired intermediate",
         [&] {
             test::AddToStore(root, "ROOT");
             // The root is trusted and the signatures hold, so the expiry shows alone: on the
             // middle member, and from there in the status of the chain.
             test::AddToStore(expired, "CA");
             return std::pair{test::AddToStore(leafOfExpired, "MY"), HCertStore()};
         },
         {0, trust::IsNotTimeValid, 0},
         trust::IsNotTimeValid},
        {"untrusted root",
         [&] {
             // In the CA store the root can be found as an issuer but is no anchor. The path is
             // therefore complete with three members, and the error sits on the last one.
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
        // Has to come before Arrange, which fills the stores of whatever data home is current.
        test::UseFreshDataHome();
        const auto [certificate, additional] = testCase.Arrange();
        TChainParameters parameters;
        parameters.AdditionalStore = additional;
        const TCertChain chain = GetCertificateChain(certificate, parameters);
        // An assertion and not an expectation, because the lines below index the first chain.
        ASSERT_EQ(chain.Chains.size(), 1u);
        EXPECT_EQ(ErrorsOf(chain), testCase.ElementErrors);
        EXPECT_EQ(chain.ErrorStatus, testCase.ChainErrors);
        const auto& elements = chain.Chains[0].Elements;
        // Compares the pointers, not the encodings: the first member must be the very context that
        // was passed in.
        EXPECT_EQ(elements.front().Certificate, certificate);
        // In this table a chain of three always ends in the same root, so the links can be checked
        // alike for all of them. The masks leave other information bits free to be set.
        if (elements.size() == 3) {
            EXPECT_EQ(elements[1].InfoStatus & trust::HasKeyMatchIssuer, trust::HasKeyMatchIssuer);
            EXPECT_EQ(elements[2].InfoStatus & trust::IsSelfSigned, trust::IsSelfSigned);
            EXPECT_EQ(elements[2].Certificate->Encoded(), root.Der());
        }
    }
}

// A certificate by its SHA-1 fingerprint, which a failure message can show.
std::string Id(const TBytes& ADer)
{
    return HexOf(CreateCertificateContext(ADer)->Sha1());
}

// The chain's members, the certificate first.
std::vector<std::string> MembersOf(const TCertChain& AChain)
{
    std::vector<std::string> members;
    for (const auto& element : AChain.Chains.at(0).Elements) {
        members.push_back(Id(element.Certificate->Encoded()));
    }
    return members;
}

// Puts a wrong or useless candidate next to the right one, in most cases where it is met first,
// and expects the path to the trusted root all the same. The last case has no such path and shows
// that the search comes to an end.
TEST_F(CertChainTest, EveryCandidateIssuerIsTriedSoThatNoOtherPathHidesTheTrustedOne)
{
    const auto root = test::MakeRoot("Path Root");
    const auto other = test::MakeRoot("Other Root");  // trusted by nobody
    const auto intermediate = test::MakeIntermediate("Path CA", root);
    // Same subject and key as the intermediate, so the leaf's signature verifies under both. Only
    // what lies above them tells the two apart.
    const auto crossSigned = CrossSigned(intermediate, other);
    const auto leaf = test::MakeEndEntity("Path Leaf", intermediate);
    // A CA renewed with a new key under the same name; the leaf names its
    // issuer by name only.
    const auto renewed = test::MakeIntermediate("Path CA", root);
    // Both certificates named Path CA fit the issuer name of this leaf, and no key identifier
    // decides between them. Only trying the signature shows that the renewed one issued it.
    const auto leafOfRenewed = WithoutAuthorityKeyId(test::MakeEndEntity("Leaf of renewed", renewed), renewed);
    // The same CA and key once more, expired: a renewal that kept the key.
    const auto expiredCopy = Altered(intermediate, root, [](X509* ACopy) {
        // X509_gmtime_adj sets a time to now plus the given seconds, so this copy was valid from
        // 40 days ago until yesterday.
        X509_gmtime_adj(X509_getm_notBefore(ACopy), -40 * 86400);
        X509_gmtime_adj(X509_getm_notAfter(ACopy), -86400);
    });
    // Two CAs that certify each other, neither under a trusted root.
    const auto loopA = test::MakeRoot("Loop A");
    const auto loopB = test::MakeIntermediate("Loop B", loopA);
    // Loop A issued by Loop B, which Loop A issued itself. The self-signed Loop A is put into no
    // store, so going up from the leaf leads from one to the other without reaching a root.
    const auto loopACrossed = CrossSigned(loopA, loopB);
    const auto leafOfLoop = test::MakeEndEntity("Loop Leaf", loopA);

    struct TCase {
        const char* Name;
        // Receives the parameters too, because some cases supply an issuer or an anchor there and
        // not through the system stores.
        std::function<PCertContext(TChainParameters&)> Arrange;
        std::vector<TBytes> Members;  // the path found, the certificate first; none: no complete path
    };
    const std::vector<TCase> cases = {
        {"a cross-signed CA under an untrusted root, met first",
         [&](TChainParameters& AParameters) {
             test::AddToStore(root, "ROOT");
             test::AddToStore(other, "CA");
             // The cross certificate leads to a root that is found but not trusted. The
             // certificate with the good path is only in the additional store, so it takes a
             // second try to reach it.
             test::AddToStore(crossSigned, "CA");
             AParameters.AdditionalStore = OpenMemoryStore();
             AParameters.AdditionalStore->Add(*CreateCertificateContext(intermediate.Der()), TAddDisposition::New);
             return test::AddToStore(leaf, "MY");
         },
         {leaf.Der(), intermediate.Der(), root.Der()}},
        {"an old and a renewed CA of one name, the leaf without key identifier",
         [&](TChainParameters&) {
             test::AddToStore(root, "ROOT");
             test::AddToStore(intermediate, "CA");
             test::AddToStore(renewed, "CA");
             return test::AddToStore(leafOfRenewed, "MY");
         },
         {leafOfRenewed.Der(), renewed.Der(), root.Der()}},
        {"the CA with the same key once expired, met first",
         [&](TChainParameters&) {
             test::AddToStore(root, "ROOT");
             // Shares name and key with the valid copy and leads to the same trusted root, so the
             // signature cannot rule it out; only its validity period speaks for the other one.
             test::AddToStore(expiredCopy, "CA");
             test::AddToStore(intermediate, "CA");
             return test::AddToStore(leaf, "MY");
         },
         {leaf.Der(), intermediate.Der(), root.Der()}},
        {"the root only among the caller's anchors",
         [&](TChainParameters& AParameters) {
             test::AddToStore(intermediate, "CA");
             // The ROOT store stays empty in this case. The anchor given here must both serve as
             // issuer of the intermediate and make the chain trusted.
             AParameters.AdditionalTrusted = OpenMemoryStore();
             AParameters.AdditionalTrusted->Add(*CreateCertificateContext(root.Der()), TAddDisposition::New);
             return test::AddToStore(leaf, "MY");
         },
         {leaf.Der(), intermediate.Der(), root.Der()}},
        {"two CAs that certify each other",
         [&](TChainParameters&) {
             test::AddToStore(loopACrossed, "CA");
             test::AddToStore(loopB, "CA");
             return test::AddToStore(leafOfLoop, "MY");
         },
         {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        test::UseFreshDataHome();
        TChainParameters parameters;
        const PCertContext certificate = testCase.Arrange(parameters);
        const TCertChain chain = GetCertificateChain(certificate, parameters);
        if (testCase.Members.empty()) {
            // Either verdict will do, as a loop can be reported as broken off or as ending
            // untrusted; what may not happen is that neither bit is set.
            EXPECT_NE(chain.ErrorStatus & (trust::IsPartialChain | trust::IsUntrustedRoot), 0u) << chain.ErrorStatus;
            continue;
        }
        EXPECT_EQ(chain.ErrorStatus, trust::NoError);
        std::vector<std::string> expected;
        for (const TBytes& member : testCase.Members) {
            expected.push_back(Id(member));
        }
        // Compares the whole path in order, so a chain that is free of errors but runs through
        // another certificate fails as well.
        EXPECT_EQ(MembersOf(chain), expected);
    }
}

// The root issues the leaf directly, so each chain has two members and one list, that of the root,
// covers both. The list reaches the chain through the data home, not through the parameters.
TEST_F(CertChainTest, RevocationIsCheckedOnlyWhenAskedAndWithTheListsAtHand)
{
    const auto root = test::MakeRoot("Revoking Root");
    const auto leaf = test::MakeEndEntity("Revoked Leaf", root);
    const auto other = test::MakeEndEntity("Other Leaf", root);
    // Both bits are expected together for a member whose status was asked for but for which no
    // list is found.
    constexpr std::uint32_t unknown = trust::RevocationStatusUnknown | trust::IsOfflineRevocation;
    struct TCase {
        const char* Name;
        std::uint32_t Flags;
        const test::TTestCertificate* Revoked;  // null: no list at hand
        std::vector<std::uint32_t> Errors;       // leaf, root
    };
    // In the first case the leaf is on the list, yet no error is expected since no flag asks for
    // the check. Listing only the other leaf shows that having a list is not enough: the
    // certificate itself must be on it. The last two cases differ only in whether the root is
    // asked about.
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
        // The new path is stored here because PutCrl writes below FDataHome; with the old one the
        // list would land in a data home no longer in use.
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

// With three members there are two issuers, and so two lists: the root's answers for the CA and
// the root, the CA's for the leaf. Leaving one out must make only the members it covers unknown.
TEST_F(CertChainTest, EachMemberIsCheckedAgainstTheListOfItsOwnIssuer)
{
    const auto root = test::MakeRoot("Revoking Root");
    const auto intermediate = test::MakeIntermediate("Revoking CA", root);
    const auto leaf = test::MakeEndEntity("Leaf", intermediate);
    const TBytes rootListsNone = test::MakeCrl(root, {});
    const TBytes rootListsCa = test::MakeCrl(root, {&intermediate});
    const TBytes caListsNone = test::MakeCrl(intermediate, {});
    const TBytes caListsLeaf = test::MakeCrl(intermediate, {&leaf});
    constexpr std::uint32_t unknown = trust::RevocationStatusUnknown | trust::IsOfflineRevocation;
    struct TCase {
        const char* Name;
        std::uint32_t Flags;
        std::vector<TBytes> Crls;
        std::vector<std::uint32_t> Errors;  // leaf, CA, root
    };
    // Revocation does not spread: with the CA revoked, the leaf's own status stays 0. In the third
    // case the root's list still answers for the CA and the root, so only the leaf is unknown.
    // Bytes that do not decode as a list raise nothing and count as no list.
    const std::vector<TCase> cases = {
        {"the CA revoked", ChainRevocationCheckChain, {rootListsCa, caListsNone}, {0, trust::IsRevoked, 0}},
        {"the leaf revoked", ChainRevocationCheckChain, {rootListsNone, caListsLeaf}, {trust::IsRevoked, 0, 0}},
        {"no list for the leaf", ChainRevocationCheckChain, {rootListsNone}, {unknown, 0, 0}},
        {"no list for the CA, the root left out", ChainRevocationCheckChainExcludeRoot, {caListsNone}, {0, unknown, 0}},
        {"a list that does not decode is none", ChainRevocationCheckEndCert, {BytesOf("geen lijst")}, {unknown, 0, 0}},
    };
    // Filled once, outside the loop: the cases differ only in flags and lists, which travel in the
    // parameters, so no case leaves anything behind for the next.
    test::AddToStore(root, "ROOT");
    test::AddToStore(intermediate, "CA");
    const PCertContext certificate = test::AddToStore(leaf);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        TChainParameters parameters;
        parameters.Flags = testCase.Flags;
        parameters.AdditionalCrls = testCase.Crls;
        EXPECT_EQ(ErrorsOf(GetCertificateChain(certificate, parameters)), testCase.Errors);
    }
}

// Shows that the two properties are independent: the root has both, the intermediate is only an
// authority, the self-signed end entity only self-signed, and the leaf is neither.
TEST_F(CertChainTest, AuthoritiesAndSelfSignedCertificatesAreRecognised)
{
    const auto root = test::MakeRoot("Root");
    const auto intermediate = test::MakeIntermediate("CA", root);
    const auto leaf = test::MakeEndEntity("Leaf", intermediate);
    test::TCertSpec selfSignedSpec;
    selfSignedSpec.Subject = {{"CN", "Self-signed end entity"}};
    // Made without an issuer, so it is signed with its own key, and without IsCa, so it is no
    // authority.
    const auto selfSigned = test::MakeCertificate(selfSignedSpec);
    EXPECT_TRUE(IsSelfSignedCertificate(*CreateCertificateContext(root.Der())));
    EXPECT_TRUE(IsSelfSignedCertificate(*CreateCertificateContext(selfSigned.Der())));
    EXPECT_FALSE(IsSelfSignedCertificate(*CreateCertificateContext(intermediate.Der())));
    EXPECT_TRUE(IsCertificateAuthority(*CreateCertificateContext(root.Der())));
    EXPECT_TRUE(IsCertificateAuthority(*CreateCertificateContext(intermediate.Der())));
    EXPECT_FALSE(IsCertificateAuthority(*CreateCertificateContext(leaf.Der())));
    EXPECT_FALSE(IsCertificateAuthority(*CreateCertificateContext(selfSigned.Der())));
}

// Checks that the bulk function gives the same answers, in the same order, as asking for each
// certificate separately.
TEST_F(CertChainTest, ALongListIsCheckedForSelfSignaturesAsEachOnItsOwn)
{
    const auto root = test::MakeRoot("Root");
    const auto intermediate = test::MakeIntermediate("CA", root);
    // Names and key of a root, but a signature that is not its own.
    TBytes forged = root.Der();
    // The signature comes last in an encoded certificate, so flipping one bit of the final byte
    // spoils only that. The bytes still decode, and subject and issuer still match.
    forged.back() ^= 0x01;
    const std::vector<std::pair<PCertContext, bool>> kinds = {{CreateCertificateContext(root.Der()), true},
                                                              {CreateCertificateContext(intermediate.Der()), false},
                                                              {CreateCertificateContext(forged), false}};
    EXPECT_FALSE(IsSelfSignedCertificate(*kinds[2].first));

    // Long enough for several threads, in an order no chunking lines up with.
    std::vector<const TCertContext*> certificates;
    std::vector<bool> expected;
    for (std::size_t i = 0; i < 1000; ++i) {
        // The term i / 5 shifts the pattern by one every five entries: i from 0 to 6 picks kinds
        // 0, 1, 2, 0, 1, 0, 1, where plain counting would give 2 at i = 5. Results put together in
        // the wrong order would therefore not match by accident.
        const auto& [context, selfSigned] = kinds[(i * 7 + i / 5) % kinds.size()];
        // Only borrowed pointers: kinds owns the contexts and has to outlive the call.
        certificates.push_back(context.get());
        expected.push_back(selfSigned);
    }
    EXPECT_EQ(AreSelfSignedCertificates(certificates), expected);
    // The same question for a list of two, the root and the intermediate, so the answer must be
    // true, false.
    EXPECT_EQ(AreSelfSignedCertificates(std::span(certificates).first(2)),
              std::vector<bool>(expected.begin(), expected.begin() + 2));
    EXPECT_TRUE(AreSelfSignedCertificates({}).empty());
}

}  // namespace
}  // namespace keurvink::platform
