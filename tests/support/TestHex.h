#pragma once
// Test vectors written as hexadecimal text, two digits per byte.
#include <string>
#include <string_view>

#include "keurvink/Bytes.h"

namespace keurvink::test {

inline TBytes FromHex(std::string_view AHex)
{
    TBytes bytes;
    for (std::size_t i = 0; i + 1 < AHex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(AHex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

}  // namespace keurvink::test
