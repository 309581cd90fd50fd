// Any bytes as the answer of a caIssuers address (a certificate, a .p7c, or
// PEM text of either), and the addresses the certificates read from it name
// for their issuer's lists and certificate. Nothing may crash, leak or
// raise anything but our own errors, and only http(s) addresses come out.
#include <cstddef>
#include <cstdint>

#include "keurvink/Exception.h"
#include "keurvink/Strings.h"
#include "keurvink/platform/CertLocations.h"

namespace {

void RequireHttp(const std::vector<std::string>& AUrls)
{
    for (const auto& url : AUrls) {
        const std::string start = keurvink::AsciiLowerCase(url.substr(0, 8));
        if (start.rfind("http://", 0) != 0 && start.rfind("https://", 0) != 0) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace keurvink;
    try {
        for (const auto& certificate : platform::ReadCaIssuersResponse(TByteSpan(AData, ASize))->Enumerate()) {
            RequireHttp(platform::CrlDistributionPointUrls(*certificate));
            RequireHttp(platform::CaIssuersUrls(*certificate));
        }
    } catch (const Exception&) {
        // Refusing the input is a right answer.
    }
    return 0;
}
