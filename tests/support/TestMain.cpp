// The main of every test program: private XDG folders below a fresh
// temporary folder, removed again at the end, so that no test touches a real
// home folder; and one locale, whoever runs the tests.
#include <gtest/gtest.h>

#include "TestFolders.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    keurvink::test::UsePrivateFolders();
    keurvink::test::UseFixedLocale();
    const int result = RUN_ALL_TESTS();
    keurvink::test::RemoveTestRoot();
    return result;
}
