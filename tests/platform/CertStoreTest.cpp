/*
 * Adds, finds, changes and deletes certificates in system stores, which are kept on disk below the
 * data home, and in memory stores. Where both kinds should behave alike, one loop runs the same
 * steps on each. Persistence is tested by opening a store again and looking at what the new handle
 * gives. A context returned by Add or Enumerate belongs to its store, so changes made through it
 * reach the store, while one made from bytes alone stands by itself. The data home is replaced
 * before each test, which is why tests can start from empty stores.
 */
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/CertStore.h"
#include "keurvink/platform/CryptErrors.h"

namespace keurvink::platform {
namespace {

using test::MakeEndEntity;
using test::MakeRoot;

class CertStoreTest : public ::testing::Test {
protected:
    void SetUp() override { FDataHome = test::UseFreshDataHome(); }
    std::filesystem::path FDataHome;
};

// Gives the display names in the order Enumerate delivers them, so a comparison checks the order
// along with the content.
std::vector<std::string> Names(const HCertStore& AStore)
{
    std::vector<std::string> names;
    for (const auto& context : AStore->Enumerate()) {
        names.push_back(GetNameString(*context, NameTypeSimpleDisplay, 0));
    }
    return names;
}

TEST_F(CertStoreTest, SystemStoreKeepsCertificatesInTheOrderAddedAcrossOpens)
{
    const auto root = MakeRoot("Root");
    auto store = OpenSystemStore("MY", TStoreLocation::CurrentUser);
    EXPECT_TRUE(store->Enumerate().empty());
    // Deliberately not alphabetical, so that a store that sorts its certificates can be told from
    // one that keeps the order of adding.
    for (const char* name : {"Charlie", "Alpha", "Bravo"}) {
        store->Add(*CreateCertificateContext(MakeEndEntity(name, root).Der()), TAddDisposition::New);
    }
    // Drops the handle before opening again, so the certificates have to come from what was stored
    // and not from this object.
    store.reset();

    // Store names ignore letter case, as system store names do.
    const auto reopened = OpenSystemStore("my", TStoreLocation::CurrentUser);
    EXPECT_EQ(Names(reopened), (std::vector<std::string>{"Charlie", "Alpha", "Bravo"}));
    EXPECT_TRUE(OpenSystemStore("CA", TStoreLocation::CurrentUser)->Enumerate().empty());
}

// Opening a store is enough to make it known, even when nothing is added. The later my and CA find
// the stores already there, so those keep the spelling MY and ca. The list is sorted without
// regard to case: by bytes, MY would come before ca.
TEST_F(CertStoreTest, EnumSystemStoresNamesEveryStoreOpenedOnceInTheCaseOfItsFirstOpening)
{
    EXPECT_TRUE(EnumSystemStores(TStoreLocation::CurrentUser).empty());
    for (const char* name : {"MY", "Vertrouwde uitgevers", "ca", "my", "CA"}) {
        OpenSystemStore(name, TStoreLocation::CurrentUser);
    }
    EXPECT_EQ(EnumSystemStores(TStoreLocation::CurrentUser),
              (std::vector<std::string>{"ca", "MY", "Vertrouwde uitgevers"}));
}

TEST_F(CertStoreTest, AStoreOpenedOnlyIfItExistsIsNeverMade)
{
    // Gives null for a missing store, and the next line checks that asking did not create it.
    EXPECT_FALSE(OpenExistingSystemStore("ROOT", TStoreLocation::CurrentUser));
    EXPECT_TRUE(EnumSystemStores(TStoreLocation::CurrentUser).empty());

    const auto certificate = CreateCertificateContext(MakeRoot("Existing").Der());
    OpenSystemStore("ROOT", TStoreLocation::CurrentUser)->Add(*certificate, TAddDisposition::New);
    const auto existing = OpenExistingSystemStore("root", TStoreLocation::CurrentUser);
    ASSERT_TRUE(existing);
    ASSERT_EQ(existing->Enumerate().size(), 1u);
    EXPECT_EQ(existing->Enumerate()[0]->Encoded(), certificate->Encoded());
}

// The refusal is reported twice over, in the exception and through GetLastError, and both have to
// carry the same code. The store must still hold exactly one certificate afterwards.
TEST_F(CertStoreTest, AddingACertificateTwiceFailsWithAlreadyExists)
{
    const auto certificate = CreateCertificateContext(MakeRoot("Twice").Der());
    for (auto store : {OpenSystemStore("MY", TStoreLocation::CurrentUser), OpenMemoryStore()}) {
        store->Add(*certificate, TAddDisposition::New);
        try {
            store->Add(*certificate, TAddDisposition::New);
            FAIL() << "a duplicate must be refused";
        } catch (const EclCryptError& error) {
            EXPECT_EQ(error.ErrorCode(), code::Exists);
            EXPECT_EQ(GetLastError(), code::Exists);
        }
        EXPECT_EQ(store->Enumerate().size(), 1u);
    }
}

// Issuer and serial number do not identify a certificate for the store: both certificates carry
// serial 12 34 under one root and differ only in subject and therefore in encoding.
TEST_F(CertStoreTest, TwoCertificatesWithTheSameIssuerAndSerialAreBothKept)
{
    const auto root = MakeRoot("Root");
    test::TCertSpec spec;
    spec.Serial = {0x12, 0x34};
    spec.Subject = {{"CN", "First"}};
    const auto first = test::MakeCertificate(spec, &root);
    spec.Subject = {{"CN", "Second"}};
    const auto second = test::MakeCertificate(spec, &root);
    auto store = OpenSystemStore("MY", TStoreLocation::CurrentUser);
    store->Add(*CreateCertificateContext(first.Der()), TAddDisposition::New);
    store->Add(*CreateCertificateContext(second.Der()), TAddDisposition::New);
    EXPECT_EQ(Names(store), (std::vector<std::string>{"First", "Second"}));

    // With two matches the one added first is returned. A serial that differs in its last octet
    // gives null.
    const auto found = store->FindByIssuerAndSerial(IssuerNameDer(*CreateCertificateContext(first.Der())), TBytes{0x12, 0x34});
    ASSERT_TRUE(found);
    EXPECT_EQ(GetNameString(*found, NameTypeSimpleDisplay, 0), "First");
    EXPECT_FALSE(store->FindByIssuerAndSerial(IssuerNameDer(*found), TBytes{0x12, 0x35}));
}

// A name written with OpenSSL, UTF8String values as given.
TBytes NameDer(const std::vector<std::pair<const char*, const char*>>& AAttributes)
{
    X509_NAME* name = X509_NAME_new();
    for (const auto& [key, value] : AAttributes) {
        X509_NAME_add_entry_by_txt(name, key, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value), -1, -1, 0);
    }
    // Encoded before the name is freed; the bytes returned no longer depend on the OpenSSL object.
    const TBytes bytes = test::DerOf([name](unsigned char** AOut) { return i2d_X509_NAME(name, AOut); });
    X509_NAME_free(name);
    return bytes;
}

TEST_F(CertStoreTest, LookupsBySubjectFindEveryCertificateOfThatNameAndOnlyThose)
{
    const auto first = CreateCertificateContext(MakeRoot("Same Name").Der());
    const auto other = CreateCertificateContext(MakeRoot("Other Name").Der());
    const auto second = CreateCertificateContext(MakeRoot("Same Name").Der());  // another key
    // Set before the certificate is added, so that the lookups below can show that a context found
    // by subject brings its properties along.
    second->SetProperty(PropFriendlyName, EncodeFriendlyName("tweede"));
    // Compares encodings because the store hands out contexts of its own, so pointers to the
    // originals would not match.
    auto encodings = [](const std::vector<PCertContext>& AContexts) {
        std::vector<TBytes> der;
        for (const auto& context : AContexts) {
            der.push_back(context->Encoded());
        }
        return der;
    };
    for (auto store : {OpenSystemStore("ROOT", TStoreLocation::CurrentUser), OpenMemoryStore()}) {
        // A memory store has no name, which is enough to tell the two kinds apart in a failure
        // message.
        SCOPED_TRACE(store->Name().empty() ? "memory store" : "system store");
        for (const auto& certificate : {first, other, second}) {
            store->Add(*certificate, TAddDisposition::New);
        }
        const std::vector<TBytes> both{first->Encoded(), second->Encoded()};
        EXPECT_EQ(encodings(store->FindBySubject(SubjectNameDer(*first))), both);
        // As X.509 compares names: another string type, letter case and
        // blanks do not count, so the bytes of the name differ.
        EXPECT_EQ(encodings(store->FindBySubject(NameDer({{"C", "nl"}, {"O", "KEURVINK  TEST"}, {"CN", " same name"}}))),
                  both);
        // Index 1 is the second certificate of that name, as the results follow the order of
        // adding and the other name is left out.
        EXPECT_EQ(store->FindBySubject(SubjectNameDer(*second)).at(1)->GetProperty(PropFriendlyName),
                  EncodeFriendlyName("tweede"));
        // The whole name has to match: Same is only the beginning of the common name looked for.
        // Bytes that are no name at all give an empty result and no exception.
        EXPECT_TRUE(store->FindBySubject(NameDer({{"C", "NL"}, {"O", "Keurvink Test"}, {"CN", "Same"}})).empty());
        EXPECT_TRUE(store->FindBySubject(BytesOf("not a name")).empty());

        // Adding one that is there, keeping that one, gives it with its properties.
        const auto existing = store->Add(*CreateCertificateContext(second->Encoded()), TAddDisposition::UseExisting);
        EXPECT_EQ(existing->GetProperty(PropFriendlyName), EncodeFriendlyName("tweede"));
        EXPECT_EQ(store->Enumerate().size(), 3u);
    }
}

TEST_F(CertStoreTest, PropertiesWrittenThroughAStoreContextArePersisted)
{
    auto store = OpenSystemStore("MY", TStoreLocation::CurrentUser);
    auto source = CreateCertificateContext(MakeRoot("Props").Der());
    source->SetProperty(PropFriendlyName, TBytes{'a', 0, 0, 0});
    auto added = store->Add(*source, TAddDisposition::New);
    EXPECT_EQ(added->GetProperty(PropFriendlyName), (TBytes{'a', 0, 0, 0}));  // copied on add
    // Both changes go through the context that Add returned, not through source: one property is
    // written and one is removed by setting it to nullopt.
    added->SetProperty(PropEnhKeyUsage, EncodeEnhancedKeyUsage({"1.3.6.1.5.5.7.3.2"}));
    added->SetProperty(PropFriendlyName, std::nullopt);

    // Read through a separate opening while the first handle is still there, so a change has to be
    // stored at once and not when the store is closed.
    const auto reloaded = OpenSystemStore("MY", TStoreLocation::CurrentUser)->Enumerate().at(0);
    EXPECT_FALSE(reloaded->GetProperty(PropFriendlyName));
    EXPECT_EQ(GetEnhancedKeyUsage(*reloaded, 0), (std::vector<std::string>{"1.3.6.1.5.5.7.3.2"}));
    // A free-standing context keeps its properties to itself.
    EXPECT_TRUE(source->GetProperty(PropFriendlyName));
}

// The deletion is given only the context, which has to know its store. It fails when the
// certificate is already gone from there and also when the context never belonged to a store.
TEST_F(CertStoreTest, DeleteRemovesFromTheStoreTheContextBelongsTo)
{
    const auto root = MakeRoot("Root");
    for (auto store : {OpenSystemStore("MY", TStoreLocation::CurrentUser), OpenMemoryStore()}) {
        store->Add(*CreateCertificateContext(MakeEndEntity("Keep", root).Der()), TAddDisposition::New);
        auto gone = store->Add(*CreateCertificateContext(MakeEndEntity("Gone", root).Der()), TAddDisposition::New);
        // Keep stays behind, which shows that only this one certificate is taken out and not, say,
        // all those of the same issuer.
        DeleteCertificateFromStore(*gone);
        EXPECT_EQ(Names(store), (std::vector<std::string>{"Keep"}));
        EXPECT_THROW(DeleteCertificateFromStore(*gone), EclCryptError);
    }
    EXPECT_THROW(DeleteCertificateFromStore(*CreateCertificateContext(root.Der())), EclCryptError);
}

// Enumerate must show a property written through the context from Add, so both work on the same
// data and not on copies.
TEST_F(CertStoreTest, MemoryStoreContextsShareTheirProperties)
{
    auto store = OpenMemoryStore();
    auto added = store->Add(*CreateCertificateContext(MakeRoot("Mem").Der()), TAddDisposition::New);
    added->SetProperty(PropFriendlyName, TBytes{'m', 0, 0, 0});
    EXPECT_EQ(store->Enumerate().at(0)->GetProperty(PropFriendlyName), (TBytes{'m', 0, 0, 0}));
    // A context keeps its store alive after the handle is gone.
    std::weak_ptr<TCertStore> watch = store;
    store.reset();
    EXPECT_FALSE(watch.expired());
    // The context was the last owner, so the store has to disappear with it; a cycle between store
    // and contexts would keep it alive here.
    added.reset();
    EXPECT_TRUE(watch.expired());
}

// Empty input, plain text and a well-formed encoding of something else must all be refused. Which
// of the two codes is raised depends on where decoding fails, so either is accepted, but the
// message may not be empty.
TEST_F(CertStoreTest, NotACertificateRaisesAnAsn1Error)
{
    for (const TBytes& bytes : {TBytes{}, BytesOf("not a certificate"), TBytes{0x30, 0x03, 0x02, 0x01, 0x01}}) {
        try {
            CreateCertificateContext(bytes);
            FAIL() << "bytes must be refused";
        } catch (const EclCryptError& error) {
            EXPECT_TRUE(error.ErrorCode() == code::Asn1BadTag || error.ErrorCode() == code::Asn1Corrupt)
                << std::hex << error.ErrorCode();
            EXPECT_FALSE(error.Message().empty());
        }
    }
    // A valid certificate followed by one more byte: the input has to be used up completely, not
    // just begin with a certificate.
    TBytes trailing = MakeRoot("Trailing").Der();
    trailing.push_back(0);
    EXPECT_THROW(CreateCertificateContext(trailing), EclCryptError);
}

// Opening the store creates both the folder and the file, so their permissions can be read without
// adding anything. Only the owner may have access.
TEST_F(CertStoreTest, StoreFolderAndFileArePrivate)
{
    OpenSystemStore("MY", TStoreLocation::CurrentUser);
    struct stat folder{};
    struct stat file{};
    ASSERT_EQ(::stat((FDataHome / "keurvink").c_str(), &folder), 0);
    ASSERT_EQ(::stat((FDataHome / "keurvink" / "store.db").c_str(), &file), 0);
    // The mask removes the file type bits that st_mode also holds, so only the permissions are
    // compared.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
}

TEST_F(CertStoreTest, LocalMachineStoresLiveInTheConfiguredFolder)
{
    const auto machine = test::NewTestFolder("machine") / "keurvink";
    // The setting has to be written before the store is opened, as it decides which folder the
    // machine's stores are made in.
    test::WriteSettings("LocalMachineDataDir=" + machine.string() + "\r\n");
    OpenSystemStore("ROOT", TStoreLocation::LocalMachine)
        ->Add(*CreateCertificateContext(MakeRoot("Machine").Der()), TAddDisposition::New);
    // Clears the setting once the store has been written, so it does not remain in force after
    // this.
    test::WriteSettings("");
    EXPECT_TRUE(std::filesystem::exists(machine / "store.db"));
    // The user's ROOT store stays empty: the same name in the other location is a separate store.
    EXPECT_TRUE(OpenSystemStore("ROOT", TStoreLocation::CurrentUser)->Enumerate().empty());
}

}  // namespace
}  // namespace keurvink::platform
