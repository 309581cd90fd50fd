// Any bytes as a private-key file: the armour reader, then the key-blob
// parser. Nothing may crash, leak or raise anything but our own errors.
#include <cstddef>
#include <cstdint>

#include "keurvink/Exception.h"
#include "keurvink/cert/clArmour.h"
#include "keurvink/platform/Keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace keurvink;
    try {
        TMemoryStream stream(TBytes(AData, AData + ASize));
        const TBytes blob = ReadArmouredOrDer(stream, PrivateKeyArmour);
        const auto key = platform::ParsePrivateKeyBlob(blob, platform::KeyExportable);
        // What was read must be written back as a blob of the same kind.
        if (key->ExportPrivateKeyBlob().size() < 8) {
            __builtin_trap();
        }
    } catch (const Exception&) {
        // Refusing the input is a right answer.
    }
    return 0;
}
