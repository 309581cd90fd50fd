/*
 * Builds the texts that explain the tool: the general help, the help of one command, two manual
 * pages in roff and a bash completion script. The functions print nothing and keep no state; each
 * returns a string made afresh from the command list or a fixed help text. ToolHelp feeds
 * ManPagina, and both manual pages pass their plain help through Letterlijk, so that roff shows it
 * unchanged. Command and subcommand names go into the roff headings and the shell script as they
 * are, so they have to be plain words without spaces or quotes.
 */
#include "CliHelp.h"

#include <iomanip>
#include <sstream>

#include "keurvink/program/ProgrammaHulp.h"

namespace keurvink::cli {
namespace {

// The help text as roff lines that print exactly as the text reads: no
// filling, no hyphenation, and the characters roff would change escaped
// (a minus would become a hyphen, a quote a curly one).
std::string Letterlijk(const std::string& AText)
{
    std::string roff = ".nf\n";
    // Starts true because the text follows the newline of the .nf line, so its first character
    // already stands at the start of a line.
    bool lineStart = true;
    for (const char c : AText) {
        // Roff takes a line that begins with a period or an apostrophe for a request and would not
        // print it. The zero-width \& goes in front, so that the character is no longer the first:
        // ".x" becomes "\&.x", and "'x" becomes "\&\(aqx" once the switch has escaped the quote as
        // well.
        if (lineStart && (c == '.' || c == '\'')) {
            roff += "\\&";
        }
        switch (c) {
        case '\\': roff += "\\e"; break;
        case '-': roff += "\\-"; break;
        case '\'': roff += "\\(aq"; break;
        case '`': roff += "\\(ga"; break;
        case '^': roff += "\\(ha"; break;
        case '~': roff += "\\(ti"; break;
        default: roff += c;
        }
        lineStart = c == '\n';
    }
    // The closing .fi works only at the start of a line, so a text without a final newline gets
    // one. An empty text leaves lineStart true and gives just ".nf" and ".fi".
    if (!lineStart) {
        roff += "\n";
    }
    return roff + ".fi\n";
}

}  // namespace

std::string ToolHelp()
{
    std::ostringstream help;
    help << "Gebruik: keurvink-cli OPDRACHT [OPTIES]\n"
            "\n"
            "Zegt of een PKIoverheid-servicescertificaat op deze computer staat en een Digipoort-bericht\n"
            "kan ondertekenen, zoals het venster van Keurvink, voor wie geen bureaublad heeft en voor\n"
            "scripts.\n"
            "\n"
            "Opdrachten:\n";
    // The width holds for the next insertion only and is therefore set again for every name.
    // "controleer" has 10 characters and gets 4 spaces; a name of 14 or more would run straight
    // into its summary.
    for (const auto& command : AllCommands()) {
        help << "  " << std::left << std::setw(14) << command.Name << command.Summary << "\n";
    }
    help << "\n"
            "  keurvink-cli OPDRACHT --help  toont de opties van een opdracht\n"
            "  keurvink-cli --version        toont de versie\n"
            "\n"
            "Waar een bestand wordt genoemd, is - de standaardinvoer of de standaarduitvoer. Resultaten\n"
            "komen op de standaarduitvoer; meldingen, in het Nederlands met de technische tekst erna,\n"
            "op de standaardfout. Lijsten in JSON hebben voor elke opdracht dezelfde sleutels.\n"
            "\n"
         << AfsluitcodesTekst;
    return help.str();
}

std::string HelpFor(const TCliCommand& ACommand, const std::vector<std::string>& AArguments)
{
    // Only the first argument is compared, and exactly. With an option in front of the subcommand
    // the command's own help comes back.
    if (!AArguments.empty()) {
        for (const auto& subcommand : ACommand.Subcommands) {
            if (AArguments.front() == subcommand.Name) {
                return subcommand.Help;
            }
        }
    }
    return ACommand.Help;
}

std::string ProgrammaManPagina()
{
    // The first line is a roff comment that tells the formatter the encoding. KEURVINK_VERSION is
    // joined to its neighbours by the compiler, so it must be a string literal and not a variable.
    return "'\\\" -*- coding: UTF-8 -*-\n"
           ".TH KEURVINK 1 \"\" \"keurvink " KEURVINK_VERSION "\" \"Keurvink\"\n"
           ".SH NAAM\n"
           "keurvink \\- test een PKIoverheid\\-servicescertificaat voor Digipoort\n"
           ".SH OVERZICHT\n"
           ".B keurvink\n"
           "[\\fB\\-\\-certificaatbeheer\\fR]\n"
           ".SH BESCHRIJVING\n" +
           Letterlijk(KeurvinkHulp) + ".SH ZIE OOK\n.BR keurvink\\-cli (1)\n";
}

std::string BashAanvulling()
{
    // Commands, then a command's subcommands, then files: what every
    // command takes after its options.
    std::string script =
        "# bash completion for keurvink-cli, made from its command list\n"
        "_keurvink_cli()\n"
        "{\n"
        "    local current=${COMP_WORDS[COMP_CWORD]}\n"
        "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
        "        COMPREPLY=($(compgen -W \"";
    // The space after each name also separates the last one from "--help" in the word list that
    // compgen splits.
    for (const auto& command : AllCommands()) {
        script += std::string(command.Name) + " ";
    }
    script += "--help --version\" -- \"$current\"))\n"
              "        return\n"
              "    fi\n"
              "    case \"${COMP_WORDS[1]}\" in\n";
    // A command without subcommands gets no branch in the shell's case, so its arguments go
    // straight to the file completion below esac.
    for (const auto& command : AllCommands()) {
        if (command.Subcommands.empty()) {
            continue;
        }
        // Position 2 completes the subcommand and returns. From position 3 on the test fails, the
        // branch ends and the script reaches the file completion.
        script += "    " + std::string(command.Name) + ")\n"
                  "        if [ \"$COMP_CWORD\" -eq 2 ]; then\n"
                  "            COMPREPLY=($(compgen -W \"";
        for (const auto& subcommand : command.Subcommands) {
            script += std::string(subcommand.Name) + " ";
        }
        script += "--help\" -- \"$current\"))\n"
                  "            return\n"
                  "        fi\n"
                  "        ;;\n";
    }
    script += "    esac\n"
              "    COMPREPLY=($(compgen -f -- \"$current\"))\n"
              "}\n"
              "complete -o filenames -F _keurvink_cli keurvink-cli\n";
    return script;
}

std::string ManPagina()
{
    std::string page =
        "'\\\" -*- coding: UTF-8 -*-\n"
        ".TH KEURVINK\\-CLI 1 \"\" \"keurvink\\-cli " KEURVINK_VERSION "\" \"Keurvink\"\n"
        ".SH NAAM\n"
        "keurvink\\-cli \\- test een PKIoverheid\\-servicescertificaat voor Digipoort\n"
        ".SH OVERZICHT\n"
        ".B keurvink\\-cli\n"
        ".I OPDRACHT\n"
        "[\\fIOPTIES\\fR]\n"
        ".SH BESCHRIJVING\n" +
        Letterlijk(ToolHelp()) + ".SH OPDRACHTEN\n";
    for (const auto& command : AllCommands()) {
        page += ".SS " + std::string(command.Name) + "\n" + Letterlijk(command.Help);
        for (const auto& subcommand : command.Subcommands) {
            // The quotes keep command and subcommand together as one heading argument.
            page += ".SS \"" + std::string(command.Name) + " " + subcommand.Name + "\"\n" + Letterlijk(subcommand.Help);
        }
    }
    return page;
}

}  // namespace keurvink::cli
