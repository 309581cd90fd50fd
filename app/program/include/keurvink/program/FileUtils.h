#pragma once
#include <string>

namespace keurvink {

// Asks the desktop to open a file, program or address with its preferred
// application: `xdg-open ATarget`, started directly with an argument vector
// (no shell, so nothing in ATarget is interpreted). Returns immediately; the
// opener is reaped in the background.
//
// Returns TRUE WHEN OPENING FAILED (the opener could not be started), false
// when it was started; callers ignore the result.
//
// "certmgr.msc" names the certificate manager. Keurvink's own certificate
// manager is not part of this version, so that target reports failure and
// starts nothing.
bool ShellOpen(const std::string& ATarget);

}  // namespace keurvink
