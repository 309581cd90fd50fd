// Any bytes as a collective-certificate table file. Nothing may crash, leak
// or raise anything but our own errors, and every row read must hold what
// the reader promises.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "keurvink/Exception.h"
#include "keurvink/program/Verzamelcertificaten.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace keurvink;
    try {
        const auto rows =
            LeesVerzamelcertificaten(std::string_view(reinterpret_cast<const char*>(AData), ASize), "fuzz.ini");
        for (const auto& row : rows) {
            if (row.Van > row.Tot || row.Bestand.empty() || row.Bestand.find('/') != std::string::npos ||
                row.Bestand[0] == '.') {
                __builtin_trap();
            }
        }
    } catch (const Exception&) {
        // Refusing the input is a right answer.
    }
    return 0;
}
