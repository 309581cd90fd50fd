// Any bytes as a private-key file: the armour reader, then the key-blob
// parser. Nothing may crash, leak or raise anything but our own errors, and
// a key that is read is written back as a blob of the size its header
// gives, which reads again to the same key: the blob written the second
// time is the first, byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>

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
    // What we write has the size its header gives: a BLOBHEADER, an
    // RSAPUBKEY with "RSA2" and the bit length, then the modulus and the
    // private exponent of bitlen/8 bytes each and five halves of bitlen/16,
    // each rounded up.
    if (written.size() < 20 || std::string(written.begin() + 8, written.begin() + 12) != "RSA2") {
        __builtin_trap();
    }
    const std::size_t bits = written[12] | (written[13] << 8) | (written[14] << 16) |
                             (static_cast<std::size_t>(written[15]) << 24);
    if (written.size() != 20 + (bits + 7) / 8 * 2 + (bits + 15) / 16 * 5) {
        __builtin_trap();
    }
    // What we wrote we must read; an error escaping here fails the run.
    const auto again = platform::ParsePrivateKeyBlob(written, platform::KeyExportable);
    if (again->ExportPrivateKeyBlob() != written) {
        __builtin_trap();
    }
    return 0;
}
