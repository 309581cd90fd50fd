// Any bytes as a revocation list file (DER or PEM, one list or several), as
// an import or a fetch from a distribution point hands them in: read, with
// what each list says of itself. Nothing may crash, leak or raise anything
// but our own errors.
#include <cstddef>
#include <cstdint>

#include "keurvink/Exception.h"
#include "keurvink/platform/RevocationLists.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace keurvink;
    try {
        for (const auto& list : platform::ReadRevocationLists(TByteSpan(AData, ASize))) {
            if (list.Der.empty() || list.Der.size() > ASize) {
                __builtin_trap();
            }
        }
    } catch (const Exception&) {
        // Refusing the input is a right answer.
    }
    return 0;
}
