#pragma once
#include <QColor>

namespace keurvink::kleur {

// The main window's outcome colours: a failed search or test, a test that worked.
inline const QColor Fout{255, 0, 0};
inline const QColor Gelukt{0, 128, 0};
// The lines of the pre-flight check in the test memo: what Digipoort will
// refuse, and what needs attention soon.
inline const QColor KeurFout{192, 0, 0};
inline const QColor KeurWaarschuwing{204, 102, 0};

// The choice dialog: its background, its button panels and grid cells, and
// the cells of the current grid row.
inline const QColor DigipoortAchtergrond{0x00, 0x6A, 0x9D};
inline const QColor DigipoortKnop{0x00, 0x5B, 0x88};
inline const QColor DigipoortGekozen{0x10, 0x4B, 0x78};

}  // namespace keurvink::kleur
