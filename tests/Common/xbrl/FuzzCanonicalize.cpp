// Decode, load plus canonicalize on arbitrary bytes: no crash, no leak, no
// hang; what the DOM writes back must load again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "keurvink/xbrl/clSoapCanonicalizer.h"
#include "keurvink/xbrl/clSoapMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using keurvink::platform::TXmlDocument;
    std::string text;
    try {
        text = keurvink::platform::DecodeXmlText({AData, ASize});
    } catch (const keurvink::platform::EXmlError&) {
        return 0;
    }
    TXmlDocument doc;
    if (!doc.LoadXml(text, {.KeepWhitespace = true, .SourceRangeDepth = 3})) {
        return 0;
    }
    const keurvink::TclXmlC14NCanonicalizer canonicalizer;
    int budget = 16;
    for (const auto& element : doc.SelectNodes("//*")) {
        try {
            canonicalizer.Canonicalize(element);
        } catch (const keurvink::EclSoapMessageError&) {
            // a relative namespace URI: no canonical form
        }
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
