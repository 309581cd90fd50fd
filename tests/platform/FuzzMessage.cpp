// Any bytes as a PKCS#7 message whose certificates are wanted. Nothing may
// crash, leak or raise anything but our own errors, and every certificate
// handed out is one the message carries: its signed part (the
// TBSCertificate) is in the message byte for byte, and its bytes read back
// to themselves. (OpenSSL writes the rest of a certificate anew: a
// signature with padding bits set comes out with them cleared.)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "keurvink/Exception.h"
#include "keurvink/platform/CertContext.h"
#include "keurvink/platform/MessageCertificates.h"

namespace {

using keurvink::TByteSpan;

// The DER element at the start of ABytes, header and content; none when
// its header does not fit.
std::optional<TByteSpan> Element(TByteSpan ABytes)
{
    if (ABytes.size() < 2) {
        return std::nullopt;
    }
    std::size_t length = ABytes[1];
    std::size_t header = 2;
    if (length & 0x80) {
        const std::size_t octets = length & 0x7F;
        if (octets == 0 || octets > 4 || ABytes.size() < 2 + octets) {
            return std::nullopt;
        }
        length = 0;
        for (std::size_t i = 0; i < octets; ++i) {
            length = (length << 8) | ABytes[2 + i];
        }
        header += octets;
    }
    if (ABytes.size() - header < length) {
        return std::nullopt;
    }
    return ABytes.first(header + length);
}

// The TBSCertificate of a certificate's DER: the first element inside it.
std::optional<TByteSpan> SignedPart(TByteSpan ADer)
{
    const auto whole = Element(ADer);
    if (!whole) {
        return std::nullopt;
    }
    const std::size_t header = 2 + (((*whole)[1] & 0x80) != 0 ? ((*whole)[1] & 0x7F) : 0);
    return Element(whole->subspan(header));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace keurvink;
    const TByteSpan message(AData, ASize);
    std::vector<platform::PCertContext> certificates;
    try {
        certificates = platform::GetMessageCertificates(message)->Enumerate();
    } catch (const Exception&) {
        return 0;  // refusing the input is a right answer
    }
    for (const auto& certificate : certificates) {
        const TBytes& der = certificate->Encoded();
        if (platform::CreateCertificateContext(der)->Encoded() != der) {
            __builtin_trap();
        }
        const auto signedPart = SignedPart(der);
        if (!signedPart ||
            std::search(message.begin(), message.end(), signedPart->begin(), signedPart->end()) == message.end()) {
            __builtin_trap();
        }
    }
    return 0;
}
