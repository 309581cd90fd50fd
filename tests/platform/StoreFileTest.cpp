// The store file across processes: restarts, concurrent writers, a crash in
// the middle of writing, and files that are not ours.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/Streams.h"
#include "keurvink/platform/CertStore.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Keys.h"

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

TEST_F(StoreFileTest, ACrashWhileWritingLeavesAReadableStore)
{
    const auto certificates = MakeDistinctCertificates(400);
    const pid_t writer = Spawn([&] {
        auto store = OpenSystemStore("MY", TStoreLocation::CurrentUser);
        for (const auto& der : certificates) {
            auto context = store->Add(*CreateCertificateContext(der), TAddDisposition::New);
            context->SetProperty(PropFriendlyName, TBytes(64, 'x'));
        }
    });
    // Let it write for a while, then kill it without warning.
    for (int i = 0; i < 200 && !std::filesystem::exists(FStoreFile); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ::kill(writer, SIGKILL);
    Wait(writer);

    auto store = OpenSystemStore("MY", TStoreLocation::CurrentUser);
    const auto before = store->Enumerate();
    EXPECT_LT(before.size(), certificates.size()) << "the writer finished before it was killed";
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i]->Encoded(), certificates[i]);
    }
    // And it stays writable.
    store->Add(*CreateCertificateContext(certificates.back()), TAddDisposition::New);
    EXPECT_EQ(store->Enumerate().size(), before.size() + 1);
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

    // A database of another program.
    std::filesystem::remove(FStoreFile);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(FStoreFile.c_str(), &other), SQLITE_OK);
    sqlite3_exec(other, "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('mine');", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    expectRefused(ReadFileBytes(FStoreFile));
}

}  // namespace
}  // namespace keurvink::platform
