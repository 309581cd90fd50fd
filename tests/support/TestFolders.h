#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace keurvink::test {

// The fresh temporary folder of this test process, below which the test
// main points XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR.
const std::filesystem::path& TestRoot();

// Points XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and HOME at
// fresh folders below the test root (what every test main does first).
void UsePrivateFolders();
// Sets LC_ALL to C.UTF-8 for this process and the programs it starts, so
// that no result depends on the language of whoever runs the tests.
void UseFixedLocale();
// Removes the test root and everything below it.
void RemoveTestRoot();

// A new, empty folder below the test root.
std::filesystem::path NewTestFolder(const std::string& APrefix = "case");

// Points XDG_DATA_HOME (and so every store) at a new, empty folder, so
// that a test starts with no certificates and no keys. Returns the folder.
std::filesystem::path UseFreshDataHome();

// Writes the settings file with the given text.
void WriteSettings(const std::string& AText);

// Writes APem as the user's keurvink/pkioverheid-wortels.pem in
// $XDG_CONFIG_HOME, replacing what was there: the roots that count as
// PKIoverheid's besides the built-in ones. An empty text removes the file.
void WritePkiOverheidRoots(const std::string& APem);

// An environment variable set for the object's lifetime, then restored (or
// removed again), also when an assertion ends the test early. TZ is read
// again by the C library's time functions both times.
class TScopedVariable {
public:
    TScopedVariable(const char* AName, const std::string& AValue);
    ~TScopedVariable();
    TScopedVariable(const TScopedVariable&) = delete;
    TScopedVariable& operator=(const TScopedVariable&) = delete;

private:
    const char* FName;
    std::optional<std::string> FBefore;
};

}  // namespace keurvink::test
