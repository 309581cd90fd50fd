// The main of every test program: private XDG folders below a fresh
// temporary folder, removed again at the end, so that no test touches a real
// home folder.
#include <gtest/gtest.h>

#include "TestFolders.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    keurvink::test::UsePrivateFolders();
    const int result = RUN_ALL_TESTS();
    keurvink::test::RemoveTestRoot();
    return result;
}
