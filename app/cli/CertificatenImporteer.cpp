// "certificaten importeer": a PKCS#12, PKCS#7, DER or armoured file into the
// system stores, placed as the program's import decides; a self-signed root
// goes to ROOT only with --vertrouw-root. Revocation lists go to the lists
// at hand.
#include <ostream>

#include "Certificaten.h"
#include "Wachtwoord.h"
#include "keurvink/program/CertificaatGegevens.h"
#include "keurvink/program/CertificaatImport.h"
#include "keurvink/program/Intrekkingslijsten.h"

namespace keurvink::cli {

// Has external linkage through the extern declaration in Certificaten.h, because the registration
// of "certificaten" uses it from another source file. Without that declaration a const at
// namespace level would be local to this file.
const char* const ImporteerHelp =
    "Gebruik: keurvink-cli certificaten importeer BESTAND [--machine] [--vertrouw-root]\n"
    "           [--wachtwoord-bestand BESTAND]\n"
    "\n"
    "Importeert een PKCS#12-bestand (.pfx/.p12), een PKCS#7-bestand of certificaten (DER of\n"
    "PEM). Het certificaat met privésleutel gaat naar MY, CA-certificaten naar CA en een root\n"
    "alleen met --vertrouw-root naar ROOT. Een intrekkingslijst (CRL, DER of PEM) komt bij de\n"
    "lijsten waarmee de ketencontrole werkt, in plaats van een oudere van dezelfde uitgever.\n"
    "BESTAND - is de standaardinvoer.\n"
    "  --machine             de stores van de computer in plaats van die van de gebruiker\n"
    "  --vertrouw-root       installeer een root uit het bestand als vertrouwd\n"
    "  --wachtwoord-bestand  lees het wachtwoord van een PKCS#12-bestand uit de eerste regel\n"
    "                        van dit bestand (- is de standaardinvoer; anders wordt het op\n"
    "                        de terminal gevraagd)\n"
    "\n"
    "Afsluitcode: 0 geïmporteerd, 1 niets geïmporteerd, 2 fout.\n";

// Reads the input, makes a plan, installs it, and then reports from the plan what happened to each
// certificate. Results go to Out, warnings to Err.
int Importeer(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, {"wachtwoord-bestand"}, {"machine", "vertrouw-root"});
    if (options.Positional().size() != 1) {
        throw TCliUsageError("Gebruik: keurvink-cli certificaten importeer BESTAND [--machine] [--vertrouw-root] "
                             "[--wachtwoord-bestand BESTAND]");
    }
    const std::string& fileName = options.Positional()[0];
    const bool standardInput = fileName == "-";
    // Standard input can be read only once, so it cannot supply both. Without --wachtwoord-bestand
    // the comparison is false, since an empty optional never equals "-".
    if (standardInput && options.Value("wachtwoord-bestand") == "-") {
        throw TCliUsageError("Het bestand en het wachtwoord kunnen niet allebei van de standaardinvoer komen; geef "
                             "het wachtwoord met --wachtwoord-bestand BESTAND of op de terminal.");
    }
    TCertificaatImport import(LocatieVan(options));
    // A callback, so that no password is asked for unless the reader wants one. It captures local
    // variables by reference and must not be kept beyond this call. For "map/sleutel.pfx" the
    // prompt names only "sleutel.pfx".
    const auto askPassword = [&]() -> std::optional<TWachtwoord> {
        return LeesWachtwoord(options.Value("wachtwoord-bestand"),
                              standardInput ? std::string("Wachtwoord van het PKCS#12-bestand")
                                            : "Wachtwoord van " + std::filesystem::path(fileName).filename().string(),
                              false);
    };
    if (standardInput) {
        import.LeesStandaardinvoer(askPassword);
    } else {
        import.LeesBestand(fileName, askPassword);
    }
    // Separates a file with nothing usable from one whose contents were all skipped, which is
    // reported at the end.
    if (import.Certificaten().Count() == 0 && import.Lijsten().empty()) {
        AContext.Err << "Het bestand bevat geen certificaten en geen intrekkingslijsten.\n";
        return ExitNegative;
    }
    const bool trustRoot = options.Has("vertrouw-root");
    std::vector<TPlaatsing> plan;
    try {
        // Planning comes before Installeer, so a conflict with the store MY throws while nothing
        // has been installed. The callback gives the same answer for each root: --vertrouw-root
        // applies to the whole file.
        plan = import.Plan([trustRoot](const TclCertificate&) { return trustRoot; });
    } catch (const EStaatAlInPersoonlijk& error) {
        throw Exception("Het certificaat " + error.Certificaat() +
                        " staat al in de store MY; verwijder het eerst met 'keurvink-cli certificaten verwijder'.");
    }
    import.Installeer();

    for (const auto& placement : plan) {
        const std::string name = Beschrijving(*placement.Certificaat);
        // The continue statements skip to the next placement of the loop, not just out of the
        // switch. Only Plaatsen reaches the lines below that report an import.
        switch (placement.Uitkomst) {
        case TPlaatsing::TUitkomst::RootNietVertrouwd:
            AContext.Out << "Niet geïmporteerd: " << name
                         << " is een root; gebruik --vertrouw-root om die als vertrouwd te installeren.\n";
            continue;
        case TPlaatsing::TUitkomst::StaatAlInStore:
            AContext.Out << "Staat al in " << placement.Store << ": " << name << ".\n";
            continue;
        case TPlaatsing::TUitkomst::Plaatsen: break;
        }
        AContext.Out << "Geïmporteerd in " << placement.Store << ": " << name
                     << (placement.MetSleutel ? ", met privésleutel" : "") << ".\n";
        // Only a warning: the certificate has been placed and counts as imported.
        if (placement.Store == "MY" && !placement.MetSleutel) {
            AContext.Err << "Let op: bij dit certificaat is geen privésleutel; ondertekenen kan er niet mee.\n";
        }
    }
    for (const auto& result : import.LijstPlan()) {
        AContext.Out << LijstUitkomst(result) << "\n";
    }
    // Reached when there was something to import but nothing was placed, such as a file with only
    // a root and no --vertrouw-root. The reasons are already on Out; the exit code tells a script.
    if (import.AantalGeplaatst() == 0) {
        AContext.Err << "Niets geïmporteerd.\n";
        return ExitNegative;
    }
    return ExitOk;
}

}  // namespace keurvink::cli
