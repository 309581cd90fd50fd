// Load plus canonicalize on arbitrary text: no crash, no leak, no hang;
// what the DOM writes back must load again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "keurvink/xbrl/clSoapCanonicalizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using keurvink::platform::TXmlDocument;
    TXmlDocument doc;
    if (!doc.LoadXml(std::string_view(reinterpret_cast<const char*>(AData), ASize))) {
        return 0;
    }
    const keurvink::TclXmlC14NCanonicalizer canonicalizer;
    int budget = 16;
    for (const auto& element : doc.SelectNodes("//*")) {
        canonicalizer.Canonicalize(element);
        if (--budget == 0) {
            break;
        }
    }
    TXmlDocument again;
    if (!again.LoadXml(doc.Xml())) {
        __builtin_trap();
    }
    return 0;
}
