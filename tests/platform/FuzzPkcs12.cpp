// Any bytes as a PKCS#12 file, opened with the empty password and with none,
// its keys kept in memory (nothing is written to a store). Nothing may crash,
// leak or raise anything but our own errors.
#include <cstddef>
#include <cstdint>

#include "keurvink/Exception.h"
#include "keurvink/platform/Pfx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace keurvink;
    const TByteSpan bytes(AData, ASize);
    if (!platform::PfxIsPfxBlob(bytes)) {
        return 0;
    }
    try {
        const auto imported = platform::PfxImportWithTypedPassword(bytes, "", platform::PfxNoPersistKey);
        imported->Store()->Enumerate();
    } catch (const Exception&) {
        // Refusing the input is a right answer.
    }
    return 0;
}
