/*
 * Keeps a test process inside one temporary folder by pointing environment variables into it. The
 * root is made at the first call of TestRoot, and the folders of the other functions lie below it:
 * UsePrivateFolders has to run before WriteSettings and WritePkiOverheidRoots, which take their
 * folder from XDG_CONFIG_HOME. A scoped object changes one variable and puts it back.
 */
#include "TestFolders.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>

namespace keurvink::test {
namespace {

std::filesystem::path MakeRoot()
{
    // mkdtemp writes the chosen name over the six X's, so the pattern is a string of its own and
    // then serves as the result.
    std::string pattern = (std::filesystem::temp_directory_path() / "keurvink-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    return pattern;
}

int Counter = 0;

}  // namespace

const std::filesystem::path& TestRoot()
{
    static const std::filesystem::path root = MakeRoot();
    return root;
}

void UsePrivateFolders()
{
    // XDG_CONFIG_DIRS too: no test reads the machine's site-wide settings.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_RUNTIME_DIR", "HOME"}) {
        const auto folder = TestRoot() / name;
        std::filesystem::create_directories(folder);
        // Replaces the mode with 0700, whatever the umask left; a runtime folder has to be the
        // user's alone.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        ::setenv(name, folder.c_str(), 1);
    }
    // The program's data files where the build put them: a test program
    // does not stand beside them as the programs do.
    ::setenv("XDG_DATA_DIRS", KEURVINK_BUILD_DATA_DIR, 1);
}

void UseFixedLocale()
{
    // LC_ALL outranks LC_COLLATE and LANG wherever a locale is looked up.
    ::setenv("LC_ALL", "C.UTF-8", 1);
}

void RemoveTestRoot()
{
    std::error_code ignored;
    std::filesystem::remove_all(TestRoot(), ignored);
}

std::filesystem::path NewTestFolder(const std::string& APrefix)
{
    // The counter runs on across all prefixes, so case-1 may be followed by data-2 and no number
    // comes twice.
    const auto folder = TestRoot() / (APrefix + "-" + std::to_string(++Counter));
    std::filesystem::create_directories(folder);
    return folder;
}

std::filesystem::path UseFreshDataHome()
{
    const auto folder = NewTestFolder("data");
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    return folder;
}

void WriteSettings(const std::string& AText)
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::filesystem::path folder = std::filesystem::path(config) / "keurvink";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "keurvink.ini", std::ios::binary | std::ios::trunc) << AText;
}

void WritePkiOverheidRoots(const std::string& APem)
{
    const std::filesystem::path file = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "keurvink" /
                                       "pkioverheid-wortels.pem";
    if (APem.empty()) {
        std::filesystem::remove(file);
        return;
    }
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << APem;
}

namespace {

// localtime_r and mktime take TZ as it was at the last tzset.
void ReadTimeZoneAgain(const char* AName)
{
    if (std::strcmp(AName, "TZ") == 0) {
        ::tzset();
    }
}

}  // namespace

TScopedVariable::TScopedVariable(const char* AName, const std::string& AValue) : FName(AName)
{
    // Copied, since the setenv below may invalidate the pointer from getenv. An unset variable
    // leaves FBefore empty, which differs from one set to an empty text: the destructor removes
    // the first and restores the second.
    if (const char* before = std::getenv(AName)) {
        FBefore = before;
    }
    ::setenv(AName, AValue.c_str(), 1);
    ReadTimeZoneAgain(AName);
}

TScopedVariable::~TScopedVariable()
{
    if (FBefore) {
        ::setenv(FName, FBefore->c_str(), 1);
    } else {
        ::unsetenv(FName);
    }
    ReadTimeZoneAgain(FName);
}

}  // namespace keurvink::test
