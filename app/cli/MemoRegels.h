#pragma once
// The memo lines of the window's steps, printed as terminal lines.
#include <ostream>
#include <string>
#include <vector>

#include "keurvink/Strings.h"

namespace keurvink::cli {

// Each line of AText (split at CR LF, LF or CR) followed by LF.
inline void PrintRegels(std::ostream& AOut, const std::string& AText)
{
    for (const std::string& line : SplitLines(AText)) {
        AOut << line << "\n";
    }
}

inline void PrintRegels(std::ostream& AOut, const std::vector<std::string>& ATexts)
{
    for (const std::string& text : ATexts) {
        PrintRegels(AOut, text);
    }
}

}  // namespace keurvink::cli
