#pragma once
// Passwords of the command-line tool. They never come from the command line,
// where other users and the shell history would see them: they are read from
// a file the user names, or asked for on the terminal without echo.
#include <optional>
#include <string>

#include "keurvink/program/Wachtwoord.h"

namespace keurvink::cli {

// The first line of ABestand when given (without its line break; an empty
// line is the empty password; "-" is standard input; pipes and process
// substitution work); otherwise asked for on the terminal with AVraag, twice
// when ABevestig. Raises Exception with a Dutch message when the file cannot
// be read, when its first line is longer than TWachtwoord::MaxLengte (4 KB),
// when there is no terminal to ask on, or when the two answers differ.
TWachtwoord LeesWachtwoord(const std::optional<std::string>& ABestand, const std::string& AVraag, bool ABevestig);

}  // namespace keurvink::cli
