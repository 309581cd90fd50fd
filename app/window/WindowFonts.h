#pragma once
// The two faces of the windows. Verdana and Arial are rarely installed on
// Linux; each falls back to the nearest face that is: DejaVu Sans for
// Verdana (it descends from Bitstream Vera, the same wide design with a
// large x-height) and Liberation Sans for Arial (metric-compatible).
#include <QFont>

namespace keurvink {

// Heights are character heights in pixels, as the layout tables give them.
QFont VerdanaFont(int APixelHeight, bool ABold = false);
QFont ArialFont(int APixelHeight, bool ABold = false);

}  // namespace keurvink
