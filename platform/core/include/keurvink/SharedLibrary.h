#pragma once
// Libraries the program loads when a piece of work first needs them rather
// than when it starts: most commands never use them, and loading them costs
// a short command more than its own work. Each user keeps a table of the
// functions it calls, bound here.
#include <string>
#include <string_view>

namespace keurvink {

// The library for the rest of the process (it is never closed: handles made
// with it may live as long), or null with the loader's reason in AReason.
void* OpenSharedLibrary(const char* ASoname, std::string& AReason);

// The Dutch message for a library that cannot be loaded or set up, naming
// the kind of library and the package to install again.
std::string SharedLibraryFailure(const char* ASoname, std::string_view AKind, std::string_view APackage,
                                 std::string_view AReason);

void* SharedLibrarySymbol(void* AHandle, const char* AName) noexcept;

// Sets ATarget to the library's function AName; false when it has none.
template <typename ATarget>
bool BindSymbol(void* AHandle, const char* AName, ATarget& ATargetSlot) noexcept
{
    ATargetSlot = reinterpret_cast<ATarget>(SharedLibrarySymbol(AHandle, AName));
    return ATargetSlot != nullptr;
}

}  // namespace keurvink
