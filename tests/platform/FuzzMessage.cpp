// Any bytes as a PKCS#7 message whose certificates are wanted. Nothing may
// crash, leak or raise anything but our own errors.
#include <cstddef>
#include <cstdint>

#include "keurvink/Exception.h"
#include "keurvink/platform/MessageCertificates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace keurvink;
    try {
        platform::GetMessageCertificates(TByteSpan(AData, ASize))->Enumerate();
    } catch (const Exception&) {
        // Refusing the input is a right answer.
    }
    return 0;
}
