// The store under load: several keurvink-cli processes import, export and
// remove at once while imports of yet another are killed at random moments.
// Afterwards the store file is sound, every key container belongs to a
// certificate, and nothing that a process reported done is lost.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "OpenSslTool.h"
#include "Process.h"
#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/Streams.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/CertStore.h"
#include "keurvink/platform/Keys.h"
#include "keurvink/platform/Pfx.h"

extern char** environ;

namespace keurvink {
namespace {

constexpr int Lanes = 4;
constexpr int LeavesPerLane = 3;
constexpr int Kills = 16;

// Starts a program with no input and its output thrown away.
pid_t Start(const std::vector<std::string>& AArguments)
{
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& argument : AArguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int Wait(pid_t APid)
{
    int status = 0;
    while (::waitpid(APid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::string Serial(const test::TTestCertificate& ACertificate)
{
    return HexOf(platform::SerialNumberDer(*platform::CreateCertificateContext(ACertificate.Der())));
}

// What a lane does, one keurvink-cli process after the other: import its
// files, export each certificate again, remove the first two with their keys.
std::string LaneScript(int ALane, const std::vector<test::TTestCertificate>& ALeaves)
{
    std::ostringstream script;
    script << "cd \"$DIR\"\n";
    for (int i = 0; i < LeavesPerLane; ++i) {
        script << "\"$CLI\" certificaten importeer lane" << ALane << "-" << i
               << ".pfx --wachtwoord-bestand password >/dev/null 2>>lane" << ALane << ".err; echo \"import " << i
               << " $?\"\n";
    }
    for (int i = 0; i < LeavesPerLane; ++i) {
        script << "\"$CLI\" certificaten exporteer --serienummer " << Serial(ALeaves[static_cast<std::size_t>(i)])
               << " --pfx --wachtwoord-bestand password out" << ALane << "-" << i << ".pfx >/dev/null 2>>lane" << ALane
               << ".err; echo \"export " << i << " $?\"\n";
    }
    for (int i = 0; i < 2; ++i) {
        script << "\"$CLI\" certificaten verwijder --met-sleutel --serienummer "
               << Serial(ALeaves[static_cast<std::size_t>(i)]) << " >/dev/null 2>>lane" << ALane << ".err; echo \"remove "
               << i << " $?\"\n";
    }
    return script.str();
}

std::string Query(sqlite3* ADatabase, const char* ASql)
{
    std::string result;
    sqlite3_exec(
        ADatabase, ASql,
        [](void* AResult, int AColumns, char** AValues, char**) {
            for (int i = 0; i < AColumns; ++i) {
                *static_cast<std::string*>(AResult) += (AValues[i] != nullptr ? AValues[i] : "NULL");
                *static_cast<std::string*>(AResult) += "\n";
            }
            return 0;
        },
        &result, nullptr);
    return result;
}

// Our own check of the store file: every key container belongs to a
// certificate of some store, and every certificate's link leads to a
// container that is there. Returns what is wrong.
std::vector<std::string> Inconsistencies()
{
    std::set<std::string> linked;
    std::vector<std::string> problems;
    for (const auto& name : platform::EnumSystemStores(platform::TStoreLocation::CurrentUser)) {
        const auto store = platform::OpenSystemStore(name, platform::TStoreLocation::CurrentUser);
        for (const auto& context : store->Enumerate()) {
            if (const auto info = platform::GetKeyProvInfo(*context)) {
                linked.insert(info->ContainerName);
                try {
                    platform::AcquireCertificatePrivateKey(*context, platform::AcquireCompareKeyFlag);
                } catch (const EclCryptError& error) {
                    problems.push_back(name + ": the key of " +
                                       platform::GetNameString(*context, platform::NameTypeSimpleDisplay, 0) +
                                       " cannot be used: " + error.Message());
                }
            }
        }
        for (const auto& unreadable : store->Unreadable()) {
            problems.push_back(unreadable);
        }
    }
    for (const auto& container : test::KeyContainers()) {
        if (linked.count(container) == 0) {
            problems.push_back("key container " + container + " belongs to no certificate");
        }
    }
    return problems;
}

TEST(StoreStressTest, ConcurrentImportsExportsRemovalsAndKilledImportsLoseAndLeakNothing)
{
    const auto dataHome = test::UseFreshDataHome();
    const auto folder = test::NewTestFolder("stress");
    WriteFileBytes(folder / "password", BytesOf("geheim 1\n"));
    // The test keys come from a small pool; keys of another size keep the
    // CA certificates apart from the leaves' keys.
    test::TCertSpec ca;
    ca.IsCa = true;
    ca.KeyBits = 1024;
    ca.Subject = {{"CN", "Stress Root"}};
    const auto root = test::MakeCertificate(ca);
    ca.Subject = {{"CN", "Stress CA"}};
    const auto intermediate = test::MakeCertificate(ca, &root);
    // Every file carries the shared CA certificates, so that the imports race for them.
    std::vector<std::vector<test::TTestCertificate>> leaves(Lanes);
    for (int lane = 0; lane < Lanes; ++lane) {
        for (int i = 0; i < LeavesPerLane; ++i) {
            leaves[lane].push_back(
                test::MakeEndEntity("Lane " + std::to_string(lane) + " Leaf " + std::to_string(i), intermediate));
            WriteFileBytes(folder / ("lane" + std::to_string(lane) + "-" + std::to_string(i) + ".pfx"),
                           test::OpenSslPkcs12(leaves[lane].back(), {&intermediate, &root}));
        }
    }
    std::vector<test::TTestCertificate> victims;
    for (int k = 0; k < Kills; ++k) {
        victims.push_back(test::MakeEndEntity("Victim " + std::to_string(k), intermediate));
        WriteFileBytes(folder / ("victim" + std::to_string(k) + ".pfx"),
                       test::OpenSslPkcs12(victims.back(), {&intermediate, &root}));
    }

    std::vector<pid_t> lanes;
    for (int lane = 0; lane < Lanes; ++lane) {
        const auto script = folder / ("lane" + std::to_string(lane) + ".sh");
        WriteFileBytes(script, BytesOf(LaneScript(lane, leaves[lane]) + "\n"));
        ::setenv("CLI", KEURVINK_CLI, 1);
        ::setenv("DIR", folder.c_str(), 1);
        lanes.push_back(Start({"sh", "-c", "sh \"$0\" > \"$0.log\"", script.string()}));
        ASSERT_GT(lanes.back(), 0);
    }

    // Meanwhile imports that are killed without warning somewhere on their
    // way: the first runs to its end and times the way, the others are
    // killed at a random moment of it.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<bool> victimFinished;
    auto way = std::chrono::microseconds(0);
    for (int k = 0; k < Kills; ++k) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t victim = Start({KEURVINK_CLI, "certificaten", "importeer",
                                    (folder / ("victim" + std::to_string(k) + ".pfx")).string(),
                                    "--wachtwoord-bestand", (folder / "password").string()});
        ASSERT_GT(victim, 0);
        if (k > 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % (way.count() + 1)));
            ::kill(victim, SIGKILL);
        }
        const int status = Wait(victim);
        if (k == 0) {
            way = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        }
        victimFinished.push_back(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(victimFinished[0]);
    for (const pid_t lane : lanes) {
        EXPECT_EQ(Wait(lane), 0);
    }

    // Every step of every lane was done; none failed because another ran at the same time.
    for (int lane = 0; lane < Lanes; ++lane) {
        SCOPED_TRACE("lane " + std::to_string(lane));
        std::string expected;
        for (const char* step : {"import", "export"}) {
            for (int i = 0; i < LeavesPerLane; ++i) {
                expected += std::string(step) + " " + std::to_string(i) + " 0\n";
            }
        }
        expected += "remove 0 0\nremove 1 0\n";
        EXPECT_EQ(test::ReadTextFile(folder / ("lane" + std::to_string(lane) + ".sh.log")), expected)
            << test::ReadTextFile(folder / ("lane" + std::to_string(lane) + ".err"));
    }

    // The file is sound by SQLite's own check and by ours.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dataHome / "keurvink" / "store.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(Query(raw, "PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(Query(raw, "PRAGMA foreign_key_check"), "");
    sqlite3_close(raw);
    EXPECT_EQ(Inconsistencies(), std::vector<std::string>{});

    // Nothing done was lost: the certificates kept, each with its key, the
    // shared CA certificate once, and each killed import whole or not at all.
    std::multiset<std::string> expected{"CA: Stress CA"};
    for (int lane = 0; lane < Lanes; ++lane) {
        expected.insert("MY: Lane " + std::to_string(lane) + " Leaf 2");
    }
    const auto state = test::StoresAndKeys();
    std::multiset<std::string> certificates;
    int containers = 0;
    for (const auto& line : state) {
        // "MY: <name> <container>", "CA: <name> " or "container <name>"
        if (line.rfind("container ", 0) == 0) {
            ++containers;
            continue;
        }
        certificates.insert(line.substr(0, line.rfind(' ')));
        EXPECT_EQ(line.rfind("MY: ", 0) == 0, line.back() != ' ') << line;
    }
    int victimsKept = 0;
    for (int k = 0; k < Kills; ++k) {
        if (certificates.count("MY: Victim " + std::to_string(k)) != 0) {
            expected.insert("MY: Victim " + std::to_string(k));
            ++victimsKept;
        } else {
            EXPECT_FALSE(victimFinished[static_cast<std::size_t>(k)]) << "victim " << k << " reported done but is gone";
        }
    }
    EXPECT_EQ(certificates, expected);
    EXPECT_EQ(containers, Lanes + victimsKept);

    // The exports are whole PKCS#12 files for their owner only, each with its key.
    for (int lane = 0; lane < Lanes; ++lane) {
        for (int i = 0; i < LeavesPerLane; ++i) {
            const auto file = folder / ("out" + std::to_string(lane) + "-" + std::to_string(i) + ".pfx");
            SCOPED_TRACE(file.string());
            struct stat info {};
            ASSERT_EQ(::stat(file.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0600u);
            const auto read = platform::PfxImportCertStore(ReadFileBytes(file), std::string("geheim 1"),
                                                           platform::PfxNoPersistKey);
            EXPECT_EQ(read->Containers().size(), 1u);
            EXPECT_EQ(read->Store()->Enumerate().at(0)->Encoded(), leaves[lane][static_cast<std::size_t>(i)].Der());
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << "a temporary file was left: " << entry.path();
    }
}

}  // namespace
}  // namespace keurvink
