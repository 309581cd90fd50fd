// Any bytes as a private-key file: the armour reader, then the key-blob
// parser. Nothing may crash, leak or raise anything but our own errors, and
// a key that is read is written back as a blob that reads again to the
// same key: the blob written the second time is the first, byte for byte.
#include <cstddef>
#include <cstdint>

#include "keurvink/Exception.h"
#include "keurvink/cert/clArmour.h"
#include "keurvink/platform/Keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace keurvink;
    TBytes written;
    try {
        TMemoryStream stream(TBytes(AData, AData + ASize));
        const TBytes blob = ReadArmouredOrDer(stream, PrivateKeyArmour);
        written = platform::ParsePrivateKeyBlob(blob, platform::KeyExportable)->ExportPrivateKeyBlob();
    } catch (const Exception&) {
        return 0;  // refusing the input is a right answer
    }
    // What we wrote we must read; an error escaping here fails the run.
    const auto again = platform::ParsePrivateKeyBlob(written, platform::KeyExportable);
    if (again->ExportPrivateKeyBlob() != written) {
        __builtin_trap();
    }
    return 0;
}
