/*
 * Loads shared libraries at run time, looks up symbols in them and words the Dutch message for a
 * failed load.
 */
#include "keurvink/SharedLibrary.h"

#include <dlfcn.h>

namespace keurvink {

std::string SharedLibraryFailure(const char* ASoname, std::string_view AKind, std::string_view APackage,
                                 std::string_view AReason)
{
    return "De " + std::string(AKind) + " " + ASoname + " kan niet worden geladen. Installeer het pakket " +
           std::string(APackage) + " opnieuw. (" + std::string(AReason) + ")";
}

void* OpenSharedLibrary(const char* ASoname, std::string& AReason)
{
    // RTLD_NOW resolves all functions at once, so a missing one fails here and not at a later
    // call; RTLD_LOCAL keeps the symbols out of other libraries' lookups.
    void* handle = ::dlopen(ASoname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        AReason = reason != nullptr ? reason : "onbekende fout";
    }
    return handle;
}

void* SharedLibrarySymbol(void* AHandle, const char* AName) noexcept
{
    return ::dlsym(AHandle, AName);
}

}  // namespace keurvink
