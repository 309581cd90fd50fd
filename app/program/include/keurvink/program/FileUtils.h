#pragma once
#include <string>

namespace keurvink {

// The window program's argument that starts the certificate manager on its
// own, instead of the main window.
inline constexpr const char* CertificaatbeheerOptie = "--certificaatbeheer";

// Asks the desktop to open a file, program or address with its preferred
// application: `xdg-open ATarget`, started directly with an argument vector
// (no shell, so nothing in ATarget is interpreted). Returns immediately; the
// opener is reaped in the background.
//
// Returns TRUE WHEN OPENING FAILED (the opener could not be started), false
// when it was started; callers ignore the result.
//
// "certmgr.msc" names the certificate manager: Keurvink's own, which is this
// program's executable started again, directly, with the single argument
// CertificaatbeheerOptie, as a process of its own (so that the window that
// asked stays usable beside it). Only the window program answers that
// argument.
bool ShellOpen(const std::string& ATarget);

// AValue without its last character when that character is a backslash;
// any other text, the empty one included, unchanged. A rule on text alone:
// it knows nothing of folders or of the system's separator.
void StripTrailingBackslash(const std::string& AValue, std::string& AResult);

// The user's private temporary folder (PrivateTempFolder: ours, and no one
// else may write to it) without one trailing separator, so that a file name
// is joined to it with one separator. The separator here is "/", the part
// the backslash plays on Windows; a folder of any length is given whole.
// Raises EStreamError when no private folder can be had.
void GetTempDir(std::string& AFolder);

}  // namespace keurvink
