/*
 * Takes the certificate store class from closed to open, reopened and closed, and checks what its
 * item list, handle and list of unreadable entries hold along the way. The fixture gives each test
 * a data home of its own; tests that need certificates add them to named stores and then open
 * those. Three failures are kept apart: a store file that cannot be opened, an entry whose bytes
 * are no certificate, and a certificate whose extension cannot be decoded.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "TestFolders.h"
#include "StoreItems.h"
#include "TestPki.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/CryptErrors.h"

namespace keurvink {
namespace {

class CertificateStoreTest : public ::testing::Test {
protected:
    void SetUp() override { FDataHome = test::UseFreshDataHome(); }
    // Kept for the tests that go around the store class to keurvink/store.db, to damage the file
    // or an entry in it.
    std::filesystem::path FDataHome;
};

TEST_F(CertificateStoreTest, StartsClosedWithItsDefaults)
{
    // Today is read before and after: midnight may pass in between.
    const TDateTime before = Today();
    TclCertificateStore store;
    const TDateTime after = Today();
    EXPECT_EQ(store.Items().Count(), 0);
    EXPECT_FALSE(store.StoreHandle());
    EXPECT_EQ(store.StoreName(), "MY");
    EXPECT_EQ(store.StoreLocation(), TclCertificateStoreLocation::slCurrentUser);
    EXPECT_EQ(store.CSP(), "Microsoft Base Cryptographic Provider v1.0");
    EXPECT_EQ(store.KeyName(), "");
    EXPECT_EQ(store.KeyLength(), 2048);
    EXPECT_EQ(store.KeyType(), TclCertificateKeyType::ktKeyExchange);
    EXPECT_TRUE(store.ValidFrom() == before || store.ValidFrom() == after) << store.ValidFrom();
    EXPECT_EQ(store.ValidTo(), store.ValidFrom() + 365);
    EXPECT_EQ(store.CRLFlags(), TclRevocationFlags::rfNone);
    EXPECT_EQ(store.KeyUsage(), 0);
    EXPECT_TRUE(store.EnhancedKeyUsage().IsEmpty());
}

TEST_F(CertificateStoreTest, OpenLoadsEveryCertificateInStoreOrder)
{
    TclCertificateStore store;
    store.Open("MY");
    EXPECT_EQ(store.Items().Count(), 0);
    EXPECT_TRUE(store.StoreHandle());

    const auto root = test::MakeRoot("Root");
    // Zulu goes in before Alpha, so a list sorted by name would fail the check below; the root
    // goes to "CA" and must not show up in "MY".
    test::AddToStore(test::MakeEndEntity("Zulu", root));
    test::AddToStore(test::MakeEndEntity("Alpha", root));
    test::AddToStore(root, "CA");
    store.Open("MY");
    EXPECT_EQ(test::IssuedToOf(store), (std::vector<std::string>{"Zulu", "Alpha"}));

    // Opening another store destroys the certificates of the first.
    std::weak_ptr<platform::TCertContext> first = store.Items()[0]->Context();
    // Only a weak reference is held: a shared one would keep the context alive, and expired()
    // could not become true.
    store.Open("CA", TclCertificateStoreLocation::slCurrentUser);
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(test::IssuedToOf(store), (std::vector<std::string>{"Root"}));
    EXPECT_EQ(store.StoreName(), "CA");

    store.Close();
    EXPECT_EQ(store.Items().Count(), 0);
    EXPECT_FALSE(store.StoreHandle());
}

TEST_F(CertificateStoreTest, OpenAdoptsAHandle)
{
    auto memory = platform::OpenMemoryStore();
    memory->Add(*platform::CreateCertificateContext(test::MakeRoot("In Memory").Der()), platform::TAddDisposition::New);
    TclCertificateStore store;
    store.Open(memory);
    // A handle brings no name along, so StoreName() is empty rather than the default "MY".
    EXPECT_EQ(store.StoreName(), "");
    EXPECT_EQ(test::IssuedToOf(store), (std::vector<std::string>{"In Memory"}));
    store.Open(platform::HCertStore());
    EXPECT_EQ(store.Items().Count(), 0);
}

TEST_F(CertificateStoreTest, AStoreThatCannotBeOpenedNamesTheFile)
{
    const auto file = FDataHome / "keurvink" / "store.db";
    std::filesystem::create_directories(file.parent_path());
    // An SQLite database starts with a fixed header text, which 2048 equal bytes cannot match, so
    // the file exists but is no database.
    WriteFileBytes(file, TBytes(2048, 0x11));

    TclCertificateStore store;
    try {
        store.Open("MY");
        FAIL() << "the damaged file must be reported";
    } catch (const EclCryptError&) {
        FAIL() << "a general error is expected";
    } catch (const Exception& error) {
        // The message starts with the failed step and the cause comes after it, so the path is
        // searched for in the whole text.
        const std::string prefix = "TclCertificateStore.Open: FStoreHandle = nil\r\n";
        EXPECT_EQ(error.Message().substr(0, prefix.size()), prefix);
        EXPECT_NE(error.Message().find(file.string()), std::string::npos) << error.Message();
    }
    EXPECT_FALSE(store.StoreHandle());

    // The two-argument form stays silent and leaves the store closed.
    EXPECT_NO_THROW(store.Open("MY", TclCertificateStoreLocation::slCurrentUser));
    EXPECT_FALSE(store.StoreHandle());
}

TEST_F(CertificateStoreTest, ACertificateThatCannotBeDecodedEndsOpenWithTheWholeTrace)
{
    const auto root = test::MakeRoot("Root");
    test::AddToStore(test::MakeEndEntity("Good", root));
    test::TCertSpec spec;
    spec.Subject = {{"CN", "Bad usage"}};
    // Tag 04 marks an octet string where this extension needs a sequence, so the certificate
    // itself parses and only its usage fails.
    spec.RawExtendedKeyUsage = TBytes{0x04, 0x01, 0x00};
    test::AddToStore(test::MakeCertificate(spec, &root));
    // Sound, but added behind the bad one: it must be missing from the list, since loading stops
    // at the first failure.
    test::AddToStore(test::MakeEndEntity("After", root));

    TclCertificateStore store;
    try {
        store.Open("MY");
        FAIL() << "the usage cannot be decoded";
    } catch (const Exception& error) {
        // Each level puts its own step in front of the text it caught, so the trace reads from the
        // outermost call down to the cause. The comparison ends there and allows more text after
        // it.
        const std::string trace =
            "TclCertificateStore.Open: InternalLoad(FStoreHandle)\r\n"
            "TclCertificateStore.InternalLoad: Items.Add(TclCertificate.Create(hCertContext))\r\n"
            "TclCertificate.Create: GetCertInfo()\r\n"
            "TclCertificate.GetCertInfo: FriendlyName, Usage, Version\r\n"
            "ASN1 bad tag value met";
        EXPECT_EQ(error.Message().substr(0, trace.size()), trace) << error.Message();
    }
    // What was loaded before the failure stays, with the handle.
    EXPECT_EQ(test::IssuedToOf(store), (std::vector<std::string>{"Good"}));
    EXPECT_TRUE(store.StoreHandle());
}

TEST_F(CertificateStoreTest, ADamagedEntryOfTheStoreFileIsPassedOverAndNamed)
{
    const auto root = test::MakeRoot("Root");
    for (const char* name : {"Before", "Damaged", "After"}) {
        test::AddToStore(test::MakeEndEntity(name, root));
    }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((FDataHome / "keurvink" / "store.db").c_str(), &raw), SQLITE_OK);
    // The new bytes are well-formed DER but no certificate, so this entry is passed over, whereas
    // a certificate that parses but has a bad extension ends Open. Id 2 is the second one added,
    // "Damaged".
    ASSERT_EQ(sqlite3_exec(raw, "UPDATE certificates SET der = x'3003020101' WHERE id = 2", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);

    TclCertificateStore store;
    store.Open("MY");
    EXPECT_EQ(test::IssuedToOf(store), (std::vector<std::string>{"Before", "After"}));
    ASSERT_EQ(store.Unreadable().size(), 1u);
    EXPECT_EQ(store.Unreadable()[0].rfind("Certificate 2 of the store \"MY\"", 0), 0u) << store.Unreadable()[0];
    // The list describes the last Open only: a store without bad entries empties it.
    store.Open("CA");
    EXPECT_TRUE(store.Unreadable().empty());
}

TEST_F(CertificateStoreTest, VerifiedNotificationReachesTheHandler)
{
    struct TCountingStore : TclCertificateStore {
        void Notify(TclCertificate* ACertificate) { NotifyCertificateVerified(ACertificate, 1, 2); }
    };
    TCountingStore store;
    store.Notify(nullptr);  // no handler: nothing happens
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
    store.OnCertificateVerified = [&](TObject* Sender, TclCertificate*, std::uint32_t AStatus, std::uint32_t AInfo) {
        EXPECT_EQ(Sender, &store);
        seen.emplace_back(AStatus, AInfo);
    };
    store.Notify(nullptr);
    // One pair, not two: the call made before a handler was set is not kept for later.
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 2}}));
}

}  // namespace
}  // namespace keurvink
