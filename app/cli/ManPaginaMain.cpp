// Writes the manual page keurvink-cli(1), from the help texts the tool
// itself prints, to the file named by its argument. Runs at build time.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "CliHelp.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "Gebruik: keurvink-cli-manpagina BESTAND\n";
        return 2;
    }
    // Written beside the target and renamed, so that a failed build leaves
    // no half page behind for the next one to take as done.
    const std::string target = argv[1];
    const std::string partial = target + ".nieuw";
    {
        std::ofstream page(partial, std::ios::binary | std::ios::trunc);
        page << keurvink::cli::ManPagina();
        page.close();
        if (!page) {
            std::cerr << "Kan " << partial << " niet schrijven.\n";
            std::remove(partial.c_str());
            return 1;
        }
    }
    if (std::rename(partial.c_str(), target.c_str()) != 0) {
        std::cerr << "Kan " << target << " niet schrijven.\n";
        return 1;
    }
    return 0;
}
