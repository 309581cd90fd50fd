// Files that hold keys and certificates: written for their owner only and
// renamed into place; read with a limit, as streams.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "TestFolders.h"
#include "keurvink/PrivateFile.h"
#include "keurvink/Streams.h"

namespace keurvink {
namespace {

std::vector<std::string> Entries(const std::filesystem::path& AFolder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(AFolder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct stat LinkInfo(const std::filesystem::path& AFile)
{
    struct stat info {};
    EXPECT_EQ(::lstat(AFile.c_str(), &info), 0) << AFile;
    return info;
}

TEST(PrivateFile, ReplacesTheNamedFileWithANewOneForItsOwnerOnly)
{
    struct TCase {
        const char* Name;
        std::function<void(const std::filesystem::path&)> Before;
    };
    const std::vector<TCase> cases = {
        {"no file yet", [](const std::filesystem::path&) {}},
        {"a longer file readable by all",
         [](const std::filesystem::path& AFile) {
             WriteFileBytes(AFile, TBytes(5000, 'x'));
             std::filesystem::permissions(AFile, std::filesystem::perms(0644));
         }},
        {"a file that all may write, with a second name",
         [](const std::filesystem::path& AFile) {
             WriteFileBytes(AFile, BytesOf("old"));
             std::filesystem::permissions(AFile, std::filesystem::perms(0666));
             std::filesystem::create_hard_link(AFile, AFile.parent_path() / "second-name");
         }},
    };
    const TBytes secret = BytesOf("-----BEGIN RSA PRIVATE KEY-----\r\nsecret\r\n");
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        const auto folder = test::NewTestFolder("private");
        const auto file = folder / "key.pem";
        testCase.Before(file);
        const bool hadSecondName = std::filesystem::exists(folder / "second-name");

        WritePrivateFile(file, secret);

        EXPECT_EQ(ReadFileBytes(file), secret);
        const struct stat info = LinkInfo(file);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(info.st_nlink, 1u) << "a new file, not the old one rewritten";
        if (hadSecondName) {
            EXPECT_EQ(ReadFileBytes(folder / "second-name"), BytesOf("old"));
            EXPECT_EQ(Entries(folder), (std::vector<std::string>{"key.pem", "second-name"}));
        } else {
            EXPECT_EQ(Entries(folder), std::vector<std::string>{"key.pem"}) << "no temporary file is left";
        }
    }
}

TEST(PrivateFile, RefusesALinkOrAnythingButARegularFileAndLeavesItAlone)
{
    struct TCase {
        const char* Name;
        std::function<void(const std::filesystem::path& AFile, const std::filesystem::path& AElsewhere)> Make;
    };
    const std::vector<TCase> cases = {
        {"a link to a file",
         [](const std::filesystem::path& AFile, const std::filesystem::path& AElsewhere) {
             WriteFileBytes(AElsewhere, BytesOf("someone else's"));
             std::filesystem::permissions(AElsewhere, std::filesystem::perms(0644));
             std::filesystem::create_symlink(AElsewhere, AFile);
         }},
        {"a link to nowhere yet",
         [](const std::filesystem::path& AFile, const std::filesystem::path& AElsewhere) {
             std::filesystem::create_symlink(AElsewhere, AFile);
         }},
        {"a folder", [](const std::filesystem::path& AFile, const std::filesystem::path&) {
             std::filesystem::create_directory(AFile);
         }},
        {"a named pipe", [](const std::filesystem::path& AFile, const std::filesystem::path&) {
             ASSERT_EQ(::mkfifo(AFile.c_str(), 0600), 0);
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        const auto folder = test::NewTestFolder("refused");
        const auto elsewhere = test::NewTestFolder("elsewhere") / "target";
        const auto file = folder / "out.pfx";
        testCase.Make(file, elsewhere);
        const bool targetExisted = std::filesystem::exists(elsewhere);
        const struct stat before = LinkInfo(file);

        try {
            WritePrivateFile(file, BytesOf("secret"));
            ADD_FAILURE() << "written";
        } catch (const EStreamError& error) {
            EXPECT_NE(error.Message().find(file.string()), std::string::npos) << error.Message();
        }

        const struct stat after = LinkInfo(file);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(Entries(folder), std::vector<std::string>{"out.pfx"});
        EXPECT_EQ(std::filesystem::exists(elsewhere), targetExisted);
        if (targetExisted) {
            EXPECT_EQ(ReadFileBytes(elsewhere), BytesOf("someone else's"));
        }
    }
}

TEST(Streams, ReadsOfOutsideInputStopAtTheirLimitAndNeedNoSeeking)
{
    const auto folder = test::NewTestFolder("limits");
    WriteFileBytes(folder / "exact", TBytes(4096, 'a'));
    WriteFileBytes(folder / "one-more", TBytes(4097, 'a'));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "piped", 5), 5);
    ::close(ends[1]);
    const std::string pipe = "/dev/fd/" + std::to_string(ends[0]);

    struct TCase {
        std::string File;
        std::optional<TBytes> Read;  // none: refused as too large
    };
    for (const auto& [file, read] : std::vector<TCase>{
             {(folder / "exact").string(), TBytes(4096, 'a')},
             {(folder / "one-more").string(), std::nullopt},
             {"/dev/zero", std::nullopt},  // endless
             {pipe, BytesOf("piped")},     // cannot seek
         }) {
        SCOPED_TRACE(file);
        if (read) {
            EXPECT_EQ(ReadFileBytes(file, 4096), *read);
            continue;
        }
        try {
            ReadFileBytes(file, 4096);
            ADD_FAILURE() << "read without a limit";
        } catch (const EInputTooLarge& error) {
            EXPECT_EQ(error.Message(), "The file \"" + file + "\" is larger than 4 KB");
        }
    }
    ::close(ends[0]);

    TMemoryStream memory(TBytes(11, 'm'));
    memory.SetPosition(1);
    EXPECT_EQ(memory.ReadToEndAtMost(10).size(), 10u);
    memory.SetPosition(0);
    EXPECT_THROW(memory.ReadToEndAtMost(10), EInputTooLarge);
}

}  // namespace
}  // namespace keurvink
