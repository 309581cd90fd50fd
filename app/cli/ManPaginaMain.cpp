// Writes the manual pages keurvink-cli(1) and keurvink(1) and the bash
// completion of keurvink-cli, from the help texts and the command list the
// programs themselves use, into the folder named by its argument. Runs at
// build time.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "CliHelp.h"

namespace {

// Written beside the target and renamed, so that a failed build leaves no
// half file behind for the next one to take as done.
bool Write(const std::string& ATarget, const std::string& AText)
{
    const std::string partial = ATarget + ".nieuw";
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file << AText;
        file.close();
        if (!file) {
            std::cerr << "Kan " << partial << " niet schrijven.\n";
            std::remove(partial.c_str());
            return false;
        }
    }
    if (std::rename(partial.c_str(), ATarget.c_str()) != 0) {
        std::cerr << "Kan " << ATarget << " niet schrijven.\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "Gebruik: keurvink-cli-manpagina MAP\n";
        return 2;
    }
    const std::string folder = argv[1];
    const bool written = Write(folder + "/keurvink-cli.1", keurvink::cli::ManPagina()) &&
                         Write(folder + "/keurvink.1", keurvink::cli::ProgrammaManPagina()) &&
                         Write(folder + "/keurvink-cli.bash", keurvink::cli::BashAanvulling());
    return written ? 0 : 1;
}
