#pragma once
// The help texts of keurvink-cli: what --help prints and what the manual
// page is made of, from the same texts, so that the two never disagree.
#include <string>
#include <vector>

#include "CliCommand.h"

namespace keurvink::cli {

// "keurvink-cli --help": the commands and the habits every command shares.
std::string ToolHelp();

// "keurvink-cli NAME ... --help": the subcommand's help when AArguments
// starts with one, else the command's.
std::string HelpFor(const TCliCommand& ACommand, const std::vector<std::string>& AArguments);

// The manual page keurvink-cli(1) in roff: the tool's help, then every
// command's and subcommand's, each as it stands.
std::string ManPagina();
// The manual page keurvink(1) of the window program, from its help text.
std::string ProgrammaManPagina();
// A bash completion script for keurvink-cli: its commands and subcommands.
std::string BashAanvulling();

}  // namespace keurvink::cli
