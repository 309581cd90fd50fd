// The main of every test program: private XDG folders below a fresh
// temporary folder, removed again at the end, so that no test touches a real
// home folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "TestFolders.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const auto& root = keurvink::test::TestRoot();
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "HOME"}) {
        const auto folder = root / name;
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        ::setenv(name, folder.c_str(), 1);
    }
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return result;
}
