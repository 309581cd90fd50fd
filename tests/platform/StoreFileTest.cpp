// The store file across processes: restarts, concurrent writers, a crash in
// the middle of writing, and files that are not ours.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/Streams.h"
#include "keurvink/platform/CertChain.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/CertStore.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Keys.h"
#include "keurvink/platform/StoreTransaction.h"

namespace keurvink::platform {
namespace {

class StoreFileTest : public ::testing::Test {
protected:
    // Each test starts without an open database, so forked children never
    // share a connection with this process.
    void SetUp() override { FStoreFile = test::UseFreshDataHome() / "keurvink" / "store.db"; }

    // Runs AWork in a child process; returns the child's pid.
    template <class F>
    pid_t Spawn(F AWork)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int status = 0;
            try {
                AWork();
            } catch (const std::exception& error) {
                std::fprintf(stderr, "child: %s\n", error.what());
                status = 1;
            }
            ::_exit(status);
        }
        return pid;
    }

    static int Wait(pid_t APid)
    {
        int status = 0;
        ::waitpid(APid, &status, 0);
        return status;
    }

    std::filesystem::path FStoreFile;
};

std::vector<TBytes> MakeDistinctCertificates(int ACount)
{
    const auto root = test::MakeRoot("Concurrency Root");
    std::vector<TBytes> certificates;
    for (int i = 0; i < ACount; ++i) {
        certificates.push_back(test::MakeEndEntity("Cert " + std::to_string(i), root).Der());
    }
    return certificates;
}

TEST_F(StoreFileTest, CertificatesAndKeysSurviveARestartOfTheProcess)
{
    const auto root = test::MakeRoot("Restart");
    const TBytes der = root.Der();
    const TBytes key = root.KeyPkcs8();
    ASSERT_EQ(Wait(Spawn([&] {
                  auto provider = TKeyProvider::Acquire("restart", "", ProvRsaFull, AcquireNewKeyset);
                  provider->ImportPkcs8(KeySpecSignature, key, 0);
                  auto context = OpenSystemStore("MY", TStoreLocation::CurrentUser)
                                     ->Add(*CreateCertificateContext(der), TAddDisposition::New);
                  SetKeyProvInfo(*context, {"restart", DefaultProviderName, ProvRsaFull, 0, KeySpecSignature});
              })),
              0);
    const auto contexts = OpenSystemStore("MY", TStoreLocation::CurrentUser)->Enumerate();
    ASSERT_EQ(contexts.size(), 1u);
    EXPECT_EQ(contexts[0]->Encoded(), der);
    const auto privateKey = AcquireCertificatePrivateKey(*contexts[0], AcquireCompareKeyFlag);
    EXPECT_EQ(privateKey.KeySpec, KeySpecSignature);
}

TEST_F(StoreFileTest, ConcurrentWritersLoseNothing)
{
    constexpr int Writers = 4;
    constexpr int PerWriter = 15;
    const auto certificates = MakeDistinctCertificates(Writers * PerWriter);
    std::vector<pid_t> children;
    for (int w = 0; w < Writers; ++w) {
        children.push_back(Spawn([&, w] {
            auto store = OpenSystemStore("MY", TStoreLocation::CurrentUser);
            for (int i = 0; i < PerWriter; ++i) {
                store->Add(*CreateCertificateContext(certificates[static_cast<std::size_t>(w * PerWriter + i)]),
                           TAddDisposition::New);
            }
            TKeyProvider::Acquire("writer-" + std::to_string(w), "", ProvRsaFull, AcquireNewKeyset);
        }));
    }
    for (const pid_t child : children) {
        EXPECT_EQ(Wait(child), 0);
    }
    EXPECT_EQ(OpenSystemStore("MY", TStoreLocation::CurrentUser)->Enumerate().size(),
              static_cast<std::size_t>(Writers * PerWriter));
    auto verify = TKeyProvider::Acquire("", "", ProvRsaFull, AcquireVerifyContext);
    EXPECT_EQ(verify->EnumContainers().size(), static_cast<std::size_t>(Writers));
}

// The bytes that can be read from the pipe until all its writers are gone.
std::string ReadAll(int APipe)
{
    std::string all;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(APipe, buffer, sizeof buffer)) > 0) {
        all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
}

TEST_F(StoreFileTest, ACrashWhileWritingLeavesAReadableStore)
{
    const auto certificates = MakeDistinctCertificates(100);
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    // The writer tells of each certificate once it is stored with its name,
    // and never stops writing: after the last it renames them over and over,
    // so that the kill lands in a write wherever the writer has got to.
    const pid_t writer = Spawn([&] {
        ::close(progress[0]);
        auto store = OpenSystemStore("MY", TStoreLocation::CurrentUser);
        std::vector<PCertContext> stored;
        for (const auto& der : certificates) {
            stored.push_back(store->Add(*CreateCertificateContext(der), TAddDisposition::New));
            stored.back()->SetProperty(PropFriendlyName, TBytes(64, 'a'));
            if (::write(progress[1], "+", 1) != 1) {
                throw std::runtime_error("no one listens");
            }
        }
        for (std::uint8_t round = 0;; ++round) {
            for (const auto& context : stored) {
                context->SetProperty(PropFriendlyName, TBytes(64, static_cast<std::uint8_t>('a' + round % 26)));
            }
        }
    });
    ::close(progress[1]);
    std::size_t reported = 0;
    char told[64];
    ssize_t n = 0;
    while (reported < 20 && (n = ::read(progress[0], told, sizeof told)) > 0) {
        reported += static_cast<std::size_t>(n);
    }
    ::kill(writer, SIGKILL);
    Wait(writer);
    reported += ReadAll(progress[0]).size();
    ::close(progress[0]);
    ASSERT_GE(reported, 20u) << "the writer stopped by itself";

    // Every certificate it reported is there with its name; at most the one
    // it was writing then may be there too, perhaps without a name yet. A
    // name is whole: written in one piece, or not at all.
    auto store = OpenSystemStore("MY", TStoreLocation::CurrentUser);
    const auto after = store->Enumerate();
    ASSERT_GE(after.size(), reported);
    ASSERT_LE(after.size(), std::min(reported + 1, certificates.size()));
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i]->Encoded(), certificates[i]);
        const auto name = after[i]->GetProperty(PropFriendlyName);
        if (name) {
            EXPECT_EQ(*name, TBytes(64, name->front())) << "a name written in part";
        } else {
            EXPECT_GE(i, reported) << "a reported certificate without its name";
        }
    }
    // And it stays writable.
    if (after.size() < certificates.size()) {
        store->Add(*CreateCertificateContext(certificates.back()), TAddDisposition::New);
        EXPECT_EQ(store->Enumerate().size(), after.size() + 1);
    } else {
        after.front()->SetProperty(PropFriendlyName, BytesOf("weer schrijfbaar"));
        EXPECT_EQ(store->Enumerate().front()->GetProperty(PropFriendlyName), BytesOf("weer schrijfbaar"));
    }
}

TEST_F(StoreFileTest, AStoreTransactionKeepsAllOfItsChangesOrNone)
{
    const auto certificates = MakeDistinctCertificates(2);
    const TBytes key = test::MakeRoot("Key").KeyPkcs8();
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "dropped");
        {
            TStoreTransaction transaction(TStoreLocation::CurrentUser);
            auto store = OpenSystemStore("MY", TStoreLocation::CurrentUser);
            store->Add(*CreateCertificateContext(certificates[0]), TAddDisposition::New);
            TKeyProvider::Acquire("in-transaction", "", ProvRsaFull, AcquireNewKeyset)
                ->ImportPkcs8(KeySpecExchange, key, 0);
            // A step that fails inside it takes back only itself.
            EXPECT_THROW(store->Add(*CreateCertificateContext(certificates[0]), TAddDisposition::New), EclCryptError);
            store->Add(*CreateCertificateContext(certificates[1]), TAddDisposition::New);
            if (commit) {
                transaction.Commit();
            }
        }
        EXPECT_EQ(OpenSystemStore("MY", TStoreLocation::CurrentUser)->Enumerate().size(), commit ? 2u : 0u);
        EXPECT_EQ(test::KeyContainers(), commit ? std::vector<std::string>{"in-transaction"} : std::vector<std::string>{});
    }
}

// Has this process's store connections write a byte to AWaits each time
// they sleep to wait for a lock that another process holds: a copy of the
// default file-system layer of SQLite whose sleep tells first. Called in a
// child before it opens the store, this is how the test knows that the
// child is waiting.
void TellEachWaitForALock(int AWaits)
{
    static sqlite3_vfs* base = nullptr;
    static sqlite3_vfs telling{};
    static int waits = -1;
    base = ::sqlite3_vfs_find(nullptr);
    waits = AWaits;
    telling = *base;
    telling.zName = "telling-waits";
    telling.xSleep = [](sqlite3_vfs*, int AMicroseconds) {
        static_cast<void>(::write(waits, "w", 1));
        return base->xSleep(base, AMicroseconds);
    };
    if (::sqlite3_vfs_register(&telling, 1) != SQLITE_OK) {
        throw std::runtime_error("cannot register the telling file-system layer");
    }
}

// Waits for the first byte of AWaits, or for its writers to be gone (false).
bool WaitForByte(int AWaits)
{
    char byte = 0;
    return ::read(AWaits, &byte, 1) == 1;
}

TEST_F(StoreFileTest, AProcessKilledInsideAStoreTransactionLeavesNothingAndOthersWaitForIt)
{
    const auto certificates = MakeDistinctCertificates(2);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t importer = Spawn([&] {
        TStoreTransaction transaction(TStoreLocation::CurrentUser);
        OpenSystemStore("MY", TStoreLocation::CurrentUser)
            ->Add(*CreateCertificateContext(certificates[0]), TAddDisposition::New);
        TKeyProvider::Acquire("half-way", "", ProvRsaFull, AcquireNewKeyset);
        ::write(ready[1], "x", 1);
        ::pause();
    });
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    // A writer of another process waits for the open transaction instead of failing.
    int waits[2];
    ASSERT_EQ(::pipe(waits), 0);
    const pid_t waiter = Spawn([&] {
        TellEachWaitForALock(waits[1]);
        OpenSystemStore("MY", TStoreLocation::CurrentUser)
            ->Add(*CreateCertificateContext(certificates[1]), TAddDisposition::New);
    });
    ::close(waits[1]);
    const bool waited = WaitForByte(waits[0]);
    ::kill(importer, SIGKILL);
    Wait(importer);
    EXPECT_TRUE(waited) << "the other writer did not wait for the transaction";
    EXPECT_EQ(Wait(waiter), 0);
    ::close(waits[0]);
    ::close(ready[0]);
    ::close(ready[1]);

    const auto left = OpenSystemStore("MY", TStoreLocation::CurrentUser)->Enumerate();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->Encoded(), certificates[1]);
    EXPECT_TRUE(test::KeyContainers().empty());
}

TEST_F(StoreFileTest, ASnapshotSeesOneStateWhileAWriterOfAnotherProcessWaitsForIt)
{
    const auto certificates = MakeDistinctCertificates(1);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    // Started before this process opens the file, so that it shares no connection.
    int waits[2];
    ASSERT_EQ(::pipe(waits), 0);
    const pid_t writer = Spawn([&] {
        char signal = 0;
        if (::read(go[0], &signal, 1) != 1) {
            throw std::runtime_error("no signal");
        }
        TellEachWaitForALock(waits[1]);
        OpenSystemStore("MY", TStoreLocation::CurrentUser)
            ->Add(*CreateCertificateContext(certificates[0]), TAddDisposition::New);
    });
    ::close(waits[1]);
    auto store = OpenSystemStore("MY", TStoreLocation::CurrentUser);
    {
        const TStoreSnapshot snapshot(TStoreLocation::CurrentUser);
        EXPECT_TRUE(store->Enumerate().empty());
        ASSERT_EQ(::write(go[1], "x", 1), 1);
        EXPECT_TRUE(WaitForByte(waits[0])) << "the writer did not wait for the snapshot";
        EXPECT_TRUE(store->Enumerate().empty());
        EXPECT_FALSE(store->FindByIssuerAndSerial(IssuerNameDer(*CreateCertificateContext(certificates[0])),
                                                  SerialNumberDer(*CreateCertificateContext(certificates[0]))));
    }
    EXPECT_EQ(Wait(writer), 0);
    ::close(waits[0]);
    ::close(go[0]);
    ::close(go[1]);
    ASSERT_EQ(store->Enumerate().size(), 1u);
    EXPECT_EQ(store->Enumerate()[0]->Encoded(), certificates[0]);
}

// The descriptors of this process that refer to AFile.
int OpenDescriptorsOf(const std::filesystem::path& AFile)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        count += std::filesystem::read_symlink(entry.path(), error) == AFile ? 1 : 0;
    }
    return count;
}

TEST_F(StoreFileTest, OneConnectionServesTheProcessUntilTheFileIsReplaced)
{
    const auto certificates = MakeDistinctCertificates(3);
    OpenSystemStore("MY", TStoreLocation::CurrentUser)->Add(*CreateCertificateContext(certificates[0]), TAddDisposition::New);
    const auto backup = FStoreFile.parent_path() / "backup.db";
    std::filesystem::copy_file(FStoreFile, backup);
    OpenSystemStore("CA", TStoreLocation::CurrentUser)->Add(*CreateCertificateContext(certificates[1]), TAddDisposition::New);
    // Kept open for the next store, though no store is open now.
    EXPECT_EQ(OpenDescriptorsOf(FStoreFile), 1);

    // A child process writes through a connection of its own.
    EXPECT_EQ(Wait(Spawn([&] {
                  OpenSystemStore("MY", TStoreLocation::CurrentUser)
                      ->Add(*CreateCertificateContext(certificates[2]), TAddDisposition::New);
              })),
              0);
    EXPECT_EQ(OpenSystemStore("MY", TStoreLocation::CurrentUser)->Enumerate().size(), 2u);

    // A backup brought back is what the next store reads.
    std::filesystem::rename(backup, FStoreFile);
    const auto left = OpenSystemStore("MY", TStoreLocation::CurrentUser)->Enumerate();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->Encoded(), certificates[0]);
    EXPECT_TRUE(OpenSystemStore("CA", TStoreLocation::CurrentUser)->Enumerate().empty());
    EXPECT_EQ(OpenDescriptorsOf(FStoreFile), 1);
}

TEST_F(StoreFileTest, ADamagedCertificateIsPassedOverAndNamedTheOthersStayUsable)
{
    const auto certificates = MakeDistinctCertificates(3);
    auto store = OpenSystemStore("MY", TStoreLocation::CurrentUser);
    for (const auto& der : certificates) {
        store->Add(*CreateCertificateContext(der), TAddDisposition::New);
    }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(FStoreFile.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "UPDATE certificates SET der = substr(der, 1, 100) WHERE id = 2", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(raw);

    const auto contexts = store->Enumerate();
    ASSERT_EQ(contexts.size(), 2u);
    EXPECT_EQ(contexts[0]->Encoded(), certificates[0]);
    EXPECT_EQ(contexts[1]->Encoded(), certificates[2]);
    ASSERT_EQ(store->Unreadable().size(), 1u);
    EXPECT_EQ(store->Unreadable()[0].rfind("Certificate 2 of the store \"MY\" in \"" + FStoreFile.string() + "\": ASN1", 0),
              0u)
        << store->Unreadable()[0];
}

// The tables of a store file as version 1 of Keurvink wrote them.
constexpr const char* StoreFileVersion1 = R"sql(
CREATE TABLE stores(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE);
CREATE TABLE certificates(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  store_id INTEGER NOT NULL REFERENCES stores(id) ON DELETE CASCADE,
  sha1 BLOB NOT NULL, der BLOB NOT NULL, UNIQUE(store_id, sha1));
CREATE TABLE properties(
  certificate_id INTEGER NOT NULL REFERENCES certificates(id) ON DELETE CASCADE,
  prop_id INTEGER NOT NULL, value BLOB NOT NULL, PRIMARY KEY(certificate_id, prop_id));
CREATE TABLE key_containers(
  id INTEGER PRIMARY KEY AUTOINCREMENT, provider TEXT NOT NULL, name TEXT NOT NULL, UNIQUE(provider, name));
CREATE TABLE key_pairs(
  container_id INTEGER NOT NULL REFERENCES key_containers(id) ON DELETE CASCADE,
  key_spec INTEGER NOT NULL, exportable INTEGER NOT NULL, private_key BLOB NOT NULL,
  PRIMARY KEY(container_id, key_spec));
PRAGMA application_id = 1263948363;
PRAGMA user_version = 1;
)sql";

std::string QueryText(const std::filesystem::path& AFile, const char* ASql)
{
    sqlite3* raw = nullptr;
    sqlite3_open_v2(AFile.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    std::string result;
    sqlite3_exec(
        raw, ASql,
        [](void* AResult, int AColumns, char** AValues, char**) {
            for (int i = 0; i < AColumns; ++i) {
                *static_cast<std::string*>(AResult) += std::string(AValues[i] != nullptr ? AValues[i] : "NULL") + "\n";
            }
            return 0;
        },
        &result, nullptr);
    sqlite3_close(raw);
    return result;
}

TEST_F(StoreFileTest, AFileOfVersionOneIsBroughtUpToDateOnceAndKeepsEverything)
{
    const auto root = test::MakeRoot("Old Root");
    const auto first = test::MakeEndEntity("Old First", root);
    const auto second = test::MakeEndEntity("Old Second", root);
    std::filesystem::create_directories(FStoreFile.parent_path());
    std::filesystem::permissions(FStoreFile.parent_path(), std::filesystem::perms::owner_all);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(FStoreFile.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, StoreFileVersion1, nullptr, nullptr, nullptr), SQLITE_OK);
    auto insert = [&](int AStore, const TBytes& ADer, const TBytes& ASha1) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(raw, "INSERT INTO certificates(store_id, sha1, der) VALUES(?, ?, ?)", -1, &statement, nullptr);
        sqlite3_bind_int(statement, 1, AStore);
        sqlite3_bind_blob(statement, 2, ASha1.data(), static_cast<int>(ASha1.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(statement, 3, ADer.data(), static_cast<int>(ADer.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    };
    ASSERT_EQ(sqlite3_exec(raw, "INSERT INTO stores VALUES(1, 'MY'), (2, 'ROOT')", nullptr, nullptr, nullptr), SQLITE_OK);
    insert(2, root.Der(), CreateCertificateContext(root.Der())->Sha1());
    insert(1, first.Der(), CreateCertificateContext(first.Der())->Sha1());
    const TBytes firstDer = first.Der();
    insert(1, TBytes(firstDer.begin(), firstDer.begin() + 100), TBytes(20, 0xDA));  // damaged
    insert(1, second.Der(), CreateCertificateContext(second.Der())->Sha1());
    const TBytes friendlyName = EncodeFriendlyName("oud");
    sqlite3_stmt* property = nullptr;
    sqlite3_prepare_v2(raw, "INSERT INTO properties VALUES(4, 11, ?)", -1, &property, nullptr);
    sqlite3_bind_blob(property, 1, friendlyName.data(), static_cast<int>(friendlyName.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(property), SQLITE_DONE);
    sqlite3_finalize(property);
    // The key of the first certificate, in a container of its own.
    const TBytes key = first.KeyPkcs8();
    ASSERT_EQ(sqlite3_exec(raw, ("INSERT INTO key_containers VALUES(1, '" + std::string(DefaultProviderName) +
                                 "', 'old-key')").c_str(),
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* pair = nullptr;
    sqlite3_prepare_v2(raw, "INSERT INTO key_pairs VALUES(1, 1, 1, ?)", -1, &pair, nullptr);
    sqlite3_bind_blob(pair, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(pair), SQLITE_DONE);
    sqlite3_finalize(pair);
    sqlite3_close(raw);

    // Several processes open it at the same moment; one brings it up to
    // date, the others wait for it and find it done.
    std::vector<pid_t> openers;
    for (int i = 0; i < 3; ++i) {
        openers.push_back(Spawn([] { OpenSystemStore("MY", TStoreLocation::CurrentUser)->Enumerate(); }));
    }
    for (const pid_t opener : openers) {
        EXPECT_EQ(Wait(opener), 0);
    }
    EXPECT_EQ(QueryText(FStoreFile, "PRAGMA user_version; PRAGMA integrity_check"), "2\nok\n");

    auto my = OpenSystemStore("MY", TStoreLocation::CurrentUser);
    const auto contexts = my->Enumerate();
    ASSERT_EQ(contexts.size(), 2u);
    EXPECT_EQ(contexts[0]->Encoded(), first.Der());
    EXPECT_EQ(contexts[1]->Encoded(), second.Der());
    EXPECT_EQ(contexts[1]->GetProperty(PropFriendlyName), friendlyName);
    EXPECT_EQ(my->Unreadable().size(), 1u);
    // The look-ups find the old certificates through the new index.
    const auto found = my->FindByIssuerAndSerial(IssuerNameDer(*contexts[1]), SerialNumberDer(*contexts[1]));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetProperty(PropFriendlyName), friendlyName);
    EXPECT_EQ(my->FindBySubject(SubjectNameDer(*contexts[0])).size(), 1u);
    EXPECT_EQ(GetCertificateChain(contexts[0], {}).ErrorStatus, trust::NoError);
    // And the container of a certificate's key through the key pairs' index.
    const auto container = FindKeyContainer(*contexts[0], TStoreLocation::CurrentUser);
    ASSERT_TRUE(container);
    EXPECT_EQ(container->ContainerName, "old-key");
    EXPECT_FALSE(FindKeyContainer(*contexts[1], TStoreLocation::CurrentUser));
}

TEST_F(StoreFileTest, ADamagedOrForeignFileIsReportedAndNeverOverwritten)
{
    std::filesystem::create_directories(FStoreFile.parent_path());
    std::filesystem::permissions(FStoreFile.parent_path(), std::filesystem::perms::owner_all);

    auto expectRefused = [&](const TBytes& AContent) {
        WriteFileBytes(FStoreFile, AContent);
        try {
            OpenSystemStore("MY", TStoreLocation::CurrentUser);
            ADD_FAILURE() << "the file must be refused";
        } catch (const EclCryptError& error) {
            EXPECT_EQ(error.ErrorCode(), code::FileCorrupt);
            EXPECT_NE(error.Message().find(FStoreFile.string()), std::string::npos) << error.Message();
        }
        EXPECT_EQ(ReadFileBytes(FStoreFile), AContent);
    };

    expectRefused(TBytes(4096, 0x5A));

    // A database of another program, also one in WAL mode, which a
    // connection that changes its journal would write to.
    sqlite3* other = nullptr;
    for (const char* journal : {"DELETE", "WAL"}) {
        SCOPED_TRACE(journal);
        std::filesystem::remove(FStoreFile);
        ASSERT_EQ(sqlite3_open(FStoreFile.c_str(), &other), SQLITE_OK);
        sqlite3_exec(other, ("PRAGMA journal_mode = " + std::string(journal)).c_str(), nullptr, nullptr, nullptr);
        sqlite3_exec(other, "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('mine');", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        expectRefused(ReadFileBytes(FStoreFile));
    }

    // Ours, written by a newer version: this one cannot know what it would break.
    std::filesystem::remove(FStoreFile);
    OpenSystemStore("MY", TStoreLocation::CurrentUser);
    ASSERT_EQ(sqlite3_open(FStoreFile.c_str(), &other), SQLITE_OK);
    sqlite3_exec(other, "PRAGMA user_version = 3", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    expectRefused(ReadFileBytes(FStoreFile));
}

}  // namespace
}  // namespace keurvink::platform
