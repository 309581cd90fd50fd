#pragma once
// ICU is loaded when the first text needs composing, not when the program
// starts: few commands compose text, and loading ICU costs a short command
// more than its own work. The header's names carry ICU's version suffix, and
// so do the table's members and the symbols looked up.
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utypes.h>

namespace keurvink::platform {

#define KEURVINK_ICU_FUNCTIONS(F) \
    F(u_charType)                 \
    F(u_errorName)                \
    F(unorm2_getNFCInstance)      \
    F(unorm2_normalize)

#define KEURVINK_ICU_MEMBER(AName) decltype(&::AName) AName = nullptr;

struct TIcuLibrary {
    KEURVINK_ICU_FUNCTIONS(KEURVINK_ICU_MEMBER)
};

#undef KEURVINK_ICU_MEMBER

// The loaded library; raises EEncodingError with a Dutch message when it
// cannot be loaded.
const TIcuLibrary& Icu();

}  // namespace keurvink::platform
