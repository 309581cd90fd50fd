// Our canonical form must equal libxml2's exclusive canonicalization on
// every document the fuzzer's bytes make; a difference stops the run with
// both forms printed.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "C14nDifferential.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    const auto testCase = keurvink::test::MakeC14nCase({AData, ASize});
    const std::string difference = keurvink::test::CompareC14n(testCase).Difference;
    if (!difference.empty()) {
        std::fprintf(stderr, "%s\n", difference.c_str());
        __builtin_trap();
    }
    return 0;
}
