#pragma once
#include <string>
#include <string_view>

namespace keurvink::cli {

// AText (UTF-8) as a JSON string literal, quotes included; control
// characters, quotes and backslashes are escaped.
std::string JsonQuoted(std::string_view AText);

}  // namespace keurvink::cli
