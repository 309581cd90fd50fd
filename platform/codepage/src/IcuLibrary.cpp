/*
 * Opens the ICU library of the version compiled against on the first call of Icu, binds each
 * listed function into one shared table, and raises EEncodingError when either step fails.
 */
#include "IcuLibrary.h"

#include <unicode/uvernum.h>

#include <string>

#include "keurvink/SharedLibrary.h"
#include "keurvink/platform/CodePage.h"

namespace keurvink::platform {
namespace {

constexpr const char* IcuSoname = "libicuuc.so." U_ICU_VERSION_SHORT;
constexpr const char* IcuPackage = "libicu" U_ICU_VERSION_SHORT;

#define KEURVINK_ICU_TEXT(AName) #AName
// Expands the argument first, so that the version suffix is in the text.
#define KEURVINK_ICU_SYMBOL(AName) KEURVINK_ICU_TEXT(AName)

[[noreturn]] void LoadFailed(const std::string& AReason)
{
    throw EEncodingError(SharedLibraryFailure(IcuSoname, "Unicode-bibliotheek", IcuPackage, AReason));
}

TIcuLibrary Load()
{
    std::string reason;
    void* handle = OpenSharedLibrary(IcuSoname, reason);
    if (handle == nullptr) {
        LoadFailed(reason);
    }
    TIcuLibrary library;
// Each entry ends in &&, which the closing true completes, so binding stops at the first missing
// function.
#define KEURVINK_ICU_BIND(AName) BindSymbol(handle, KEURVINK_ICU_SYMBOL(AName), library.AName) &&
    if (!(KEURVINK_ICU_FUNCTIONS(KEURVINK_ICU_BIND) true)) {
        LoadFailed("een functie ontbreekt");
    }
#undef KEURVINK_ICU_BIND
    return library;
}

}  // namespace

const TIcuLibrary& Icu()
{
    // Initialised once, even with concurrent first calls; if Load throws, the next call tries
    // again.
    static const TIcuLibrary library = Load();
    return library;
}

}  // namespace keurvink::platform
