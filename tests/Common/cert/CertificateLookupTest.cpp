/*
 * Checks how a certificate store finds, verifies, installs and removes certificates. The fixture
 * gives each test a fresh data home, and certificates are put in place before a store is opened,
 * because Open loads the list that lookups and Items work on. Install, IsInstalled and Uninstall
 * act on the named store itself and leave a list that is already loaded as it was. Refusals are
 * expected as EclCryptError, while an error raised in the verification handler must come through
 * as thrown.
 */
#include <gtest/gtest.h>

#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/CertChain.h"
#include "keurvink/platform/CryptErrors.h"

namespace keurvink {
namespace {

class CertificateLookupTest : public ::testing::Test {
protected:
    void SetUp() override { test::UseFreshDataHome(); }
};

test::TTestCertificate WithEmail(const std::string& AName, const std::string& AEmail, const test::TTestCertificate& AIssuer)
{
    test::TCertSpec spec;
    spec.Subject = {{"CN", AName}};
    // An empty address leaves AltEmails unset, which gives the lookup test a certificate without
    // any address.
    if (!AEmail.empty()) {
        spec.AltEmails = {AEmail};
    }
    return test::MakeCertificate(spec, &AIssuer);
}

TEST_F(CertificateLookupTest, LookupsFoldOnlyTheLettersAToZ)
{
    const auto root = test::MakeRoot("Root");
    test::AddToStore(WithEmail("Eerste", "jan@example.nl", root));
    test::AddToStore(WithEmail("Zonder", "", root));
    test::AddToStore(WithEmail("Tweede", "JAN@example.nl", root));
    test::AddToStore(WithEmail("Été", "élise@example.nl", root));
    TclCertificateStore store;
    store.Open("MY");

    struct TCase {
        std::string Email;
        const char* IssuedTo;  // null: not found
    };
    // Two certificates share the first address apart from case, and the one added first is
    // returned. An empty address finds the certificate that has none. É and é stay different
    // because folding stops at Z, and "jan@example" fails because the whole address has to match,
    // not just its beginning.
    for (const auto& [email, issuedTo] : std::vector<TCase>{{"Jan@Example.NL", "Eerste"},
                                                            {"", "Zonder"},
                                                            {"élise@example.nl", "Été"},
                                                            {"Élise@example.nl", nullptr},
                                                            {"jan@example", nullptr}}) {
        SCOPED_TRACE(email);
        if (issuedTo != nullptr) {
            EXPECT_EQ(store.CertificateByEmail(email)->IssuedTo(), issuedTo);
            continue;
        }
        try {
            store.CertificateByEmail(email);
            ADD_FAILURE() << "found";
        } catch (const EclCryptError& error) {
            EXPECT_EQ(error.Message(), "The specified certificate not found");
            EXPECT_EQ(error.ErrorCode(), -2);
        }
    }
    // The match ignores case, but Email returns the address as the certificate holds it, capitals
    // included.
    EXPECT_EQ(store.CertificateByIssuedTo("tWEEDE")->Email(), "JAN@example.nl");
    EXPECT_THROW(store.CertificateByIssuedTo("été"), EclCryptError);
    EXPECT_EQ(store.Items().Count(), 4);
}

TEST_F(CertificateLookupTest, VerifyNotifiesFromTheRootEndToTheCertificate)
{
    const auto root = test::MakeRoot("Verify Root");
    const auto intermediate = test::MakeIntermediate("Verify CA", root);
    test::AddToStore(root, "ROOT");
    test::AddToStore(intermediate, "CA");
    test::AddToStore(test::MakeEndEntity("Verify Leaf", intermediate));
    TclCertificateStore store;
    store.Open("MY");
    TclCertificate* leaf = store.Items()[0];
    EXPECT_EQ(store.Verify(leaf), 0u);

    std::vector<std::string> seen;
    std::vector<std::weak_ptr<platform::TCertContext>> handed;
    store.OnCertificateVerified = [&](TObject* Sender, TclCertificate* ACertificate, std::uint32_t AStatus,
                                      std::uint32_t AInfo) {
        EXPECT_EQ(Sender, &store);
        EXPECT_EQ(AStatus, 0u);
        // Names are collected in call order, so comparing the list also checks that each
        // certificate is reported once.
        seen.push_back(ACertificate->IssuedTo() + ((AInfo & platform::trust::IsSelfSigned) ? " (self-signed)" : ""));
    };
    EXPECT_EQ(store.Verify(leaf), 0u);
    EXPECT_EQ(seen, (std::vector<std::string>{"Verify Root (self-signed)", "Verify CA", "Verify Leaf"}));

    // Without the root among the anchors the status says so; a handler that
    // raises ends the walk and its error reaches the caller unchanged.
    test::UseFreshDataHome();
    test::AddToStore(intermediate, "CA");
    seen.clear();
    // The leaf is still the one loaded by the earlier Open; only the rest of the chain is looked
    // up in the new data home. The same handler is still set and still expects status 0 for each
    // certificate, although the chain as a whole is reported as partial.
    EXPECT_EQ(store.Verify(leaf), platform::trust::IsPartialChain);
    EXPECT_EQ(seen, (std::vector<std::string>{"Verify CA", "Verify Leaf"}));
    store.OnCertificateVerified = [](TObject*, TclCertificate*, std::uint32_t, std::uint32_t) {
        throw Exception("stop here");
    };
    EXPECT_THROW(
        {
            try {
                store.Verify(leaf);
            } catch (const Exception& error) {
                EXPECT_EQ(error.Message(), "stop here");
                // Rethrown because EXPECT_THROW checks only the type; the text had to be compared
                // here.
                throw;
            }
        },
        Exception);
    EXPECT_THROW(store.Verify(nullptr), EclCryptError);
}

TEST_F(CertificateLookupTest, InstallationUsesTheStoreNamedAtTheTimeOfTheCall)
{
    const auto root = test::MakeRoot("Install Root");
    TclCertificateStore source;
    TMemoryStream der(root.Der());
    TclCertificate* certificate = source.ImportFromCER(der);

    TclCertificateStore installer;
    installer.SetStoreName("CA");
    EXPECT_FALSE(installer.IsInstalled(certificate));
    installer.Install(certificate);
    EXPECT_TRUE(installer.IsInstalled(certificate));
    try {
        installer.Install(certificate);
        ADD_FAILURE() << "installed twice";
    } catch (const EclCryptError& error) {
        EXPECT_EQ(error.ErrorCode(), platform::code::Exists);
    }
    installer.SetStoreName("MY");
    EXPECT_FALSE(installer.IsInstalled(certificate));
    // Install wrote to the named store only. The installer never opened one, so its own list stays
    // empty.
    EXPECT_EQ(installer.Items().Count(), 0);

    // Removing works on the context of the store that holds it.
    TclCertificateStore ca;
    ca.Open("CA");
    ASSERT_EQ(ca.Items().Count(), 1);
    EXPECT_TRUE(ca.IsInstalled(certificate));
    ca.Uninstall(ca.Items()[0]);
    // The loaded list keeps its entry after the removal, so the second Uninstall can be given the
    // same certificate and must report that the store no longer has it.
    EXPECT_EQ(ca.Items().Count(), 1);
    EXPECT_FALSE(ca.IsInstalled(certificate));
    try {
        ca.Uninstall(ca.Items()[0]);
        ADD_FAILURE() << "removed twice";
    } catch (const EclCryptError& error) {
        EXPECT_EQ(error.ErrorCode(), platform::code::NotFound);
    }
    // A certificate that belongs to no store cannot be removed from one.
    EXPECT_THROW(ca.Uninstall(certificate), EclCryptError);
}

}  // namespace
}  // namespace keurvink
