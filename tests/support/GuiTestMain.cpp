// The main of the window tests: the private folders of every test main, the
// offscreen platform (no display needed) and the program's own application
// object, so that errors escaping a handler reach the program's display.
// Started with the certificate manager's argument, as ShellOpen starts this
// program's own executable, it is the program itself, in the folders and on
// the platform of the test that started it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "KeurvinkApplication.h"
#include "KeurvinkProgram.h"
#include "TestFolders.h"
#include "keurvink/program/FileUtils.h"

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], keurvink::CertificaatbeheerOptie) == 0) {
        return keurvink::KeurvinkMain(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    keurvink::test::UsePrivateFolders();
    keurvink::test::UseFixedLocale();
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
