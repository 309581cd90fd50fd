// The main of the window tests: the private folders of every test main, the
// offscreen platform (no display needed) and the program's own application
// object, so that errors escaping a handler reach the program's display.
#include <gtest/gtest.h>

#include <cstdlib>

#include "KeurvinkApplication.h"
#include "TestFolders.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    keurvink::test::UsePrivateFolders();
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int result = 0;
    {
        keurvink::TKeurvinkApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    }
    keurvink::test::RemoveTestRoot();
    return result;
}
