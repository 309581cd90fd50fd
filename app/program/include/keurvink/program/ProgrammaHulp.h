/*
 * Holds the Dutch usage text as one constant that is fixed at compile time, so including it adds
 * no start-up work.
 */
#pragma once
// What the window program says of itself on the command line; the same
// text makes its manual page.
namespace keurvink {

// Adjacent literals join into one string, so each line carries its own \n and the blank lines are
// literals holding nothing else. The text already ends in a line break. inline lets several source
// files include this header and still share one definition.
inline constexpr const char* KeurvinkHulp =
    "Gebruik: keurvink [--certificaatbeheer]\n"
    "\n"
    "Zegt of een PKIoverheid-servicescertificaat op deze computer staat en een Digipoort-bericht\n"
    "kan ondertekenen. Het venster leidt in drie stappen: zoek het certificaat in het persoonlijke\n"
    "certificaatarchief, onderteken er een proefbericht mee, en geef het resultaat door aan de\n"
    "helpdesk.\n"
    "  --certificaatbeheer  toont alleen het certificaatbeheer: certificaten bekijken,\n"
    "                       importeren, exporteren en verwijderen\n"
    "  --help               toont deze tekst\n"
    "  --version            toont de versie\n"
    "\n"
    "De instellingen staan in $XDG_CONFIG_HOME/keurvink/keurvink.ini (standaard\n"
    "~/.config/keurvink/keurvink.ini), met algemene waarden in keurvink/keurvink.ini onder de\n"
    "mappen van $XDG_CONFIG_DIRS (standaard /etc/xdg); de certificaten en sleutels in\n"
    "$XDG_DATA_HOME/keurvink/ (standaard ~/.local/share/keurvink/). keurvink-cli(1) doet\n"
    "hetzelfde zonder venster.\n";

}  // namespace keurvink
