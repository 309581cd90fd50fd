/*
 * Checks how an os-release file yields the system's display name, which architecture names count
 * as 64-bit, and which folder is chosen for private temporary files. The folder test walks one
 * chain of choices, spoiling them one after another through modes and environment variables, so
 * its steps build on the ones before.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "TestFolders.h"
#include "keurvink/platform/SystemInfo.h"

namespace keurvink::platform {
namespace {

TEST(SystemInfo, ReadsThePrettyNameOfOsRelease)
{
    const auto folder = test::NewTestFolder("osrelease");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Quoted \\\"x\\\"'\n", "Quoted \"x\""},
        {"PRETTY_NAME=Plain\n", "Plain"},
        {"NAME=Other\n", ""},
    };
    for (const auto& [content, expected] : cases) {
        // The unnamed stream is closed at the end of this statement, so the text can be read on
        // the next line.
        std::ofstream(folder / "os-release", std::ios::trunc) << content;
        EXPECT_EQ(PrettyNameOf(folder / "os-release"), expected);
    }
    EXPECT_EQ(PrettyNameOf(folder / "missing"), "");
    EXPECT_TRUE(Is64BitArchitecture("x86_64"));
    EXPECT_TRUE(Is64BitArchitecture("aarch64"));
    EXPECT_FALSE(Is64BitArchitecture("i686"));
    EXPECT_FALSE(Is64BitArchitecture("armv7l"));
}

TEST(SystemInfo, PrivateTempFolderRefusesFoldersOthersMayWrite)
{
    const auto runtime = test::NewTestFolder("runtime");
    ::chmod(runtime.c_str(), 0700);
    const test::TScopedVariable runtimeDir("XDG_RUNTIME_DIR", runtime.string());
    EXPECT_EQ(PrivateTempFolder(), runtime);

    // A shared folder is passed over for the next choice.
    ::chmod(runtime.c_str(), 0777);
    const auto tmpdir = test::NewTestFolder("tmpdir");
    ::chmod(tmpdir.c_str(), 0700);
    {
        const test::TScopedVariable tmp("TMPDIR", tmpdir.string());
        EXPECT_EQ(PrivateTempFolder(), tmpdir);
    }

    // The runtime folder still has mode 0777 here, so with the shared /tmp as the other choice a
    // folder of the user's own is expected.
    const test::TScopedVariable tmp("TMPDIR", "/tmp");
    const auto fallback = PrivateTempFolder();
    EXPECT_EQ(fallback, "/tmp/keurvink-" + std::to_string(::geteuid()));
    struct stat info{};
    ASSERT_EQ(::stat(fallback.c_str(), &info), 0);
    // 077 masks the bits of group and others: 0755 would leave 055.
    EXPECT_EQ(info.st_mode & 077, 0u);
}

}  // namespace
}  // namespace keurvink::platform
