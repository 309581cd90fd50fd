// keurvink-cli doorgeven: the window's three steps in a row, as a user
// would take them: the search closed with "Ok", the test when the search
// found a certificate, then the status report and its upload.
#include <ostream>

#include "CertificaatKeuze.h"
#include "CliCommand.h"
#include "MemoRegels.h"
#include "keurvink/Exception.h"
#include "keurvink/platform/FtpClient.h"
#include "keurvink/program/Certificaattest.h"
#include "keurvink/program/ResultaatDoorgeven.h"
#include "keurvink/program/Statusrapport.h"
#include "keurvink/program/Zoekresultaat.h"

namespace keurvink::cli {
namespace {

// The exit codes described here are spread over RunDoorgeven: the search and the test set
// controle, and a failed connection replaces it at the end.
constexpr const char* Help =
    "Gebruik: keurvink-cli doorgeven [--serienummer S] [--uitgever U]\n"
    "       keurvink-cli doorgeven --verzamelcertificaat\n"
    "\n"
    "Zoekt en test het certificaat zoals het venster dat doet, schrijft het statusrapport en\n"
    "geeft het door aan de FTP-server van de dienst. De regels van elke stap komen op de\n"
    "standaarduitvoer; waarom iets mislukt op de standaardfout.\n"
    "  --serienummer S  kies het certificaat met dit serienummer, zoals een klik in de keuzelijst\n"
    "                   (hoofdletters, spaties en dubbele punten doen er niet toe)\n"
    "  --uitgever U     de uitgever: de hele naam of een deel dat maar bij een uitgever past\n"
    "  --verzamelcertificaat\n"
    "                   zoek en test het verzamelcertificaat dat vandaag geldt, zoals het venster\n"
    "                   met \"Verzamelcertificaat gebruiken\" in het menu Extra\n"
    "\n"
    "Zonder --serienummer en --uitgever wordt alleen een enig geldig certificaat gekozen, zoals\n"
    "\"Ok\" in de keuzelijst; bij meer geldige certificaten meldt het rapport dat er geen is gekozen.\n"
    "\n"
    "Instellingen: FtpHost, FtpUserName, FtpPassword, FtpUploadDir, FtpPort, FtpTls, FtpCaFile,\n"
    "DigipoortActionHost en DigipoortHash.\n"
    "Afsluitcode: 0 doorgegeven en het certificaat werkt; 1 doorgegeven maar geen geldig of werkend\n"
    "certificaat, of de server weigert het rapport; 2 fout in het gebruik, een instelling of het\n"
    "archief (het rapport is dan wel doorgegeven als de fout pas na het zoeken kwam), of het rapport\n"
    "kan niet worden geschreven; 3 de server is niet bereikbaar.\n";

// The certificate chosen as the window's "Ok" chooses it, or null.
const TclCertificate* Gekozen(const TGeldigeCertificaten& AFinder, const TCliOptions& AOptions, std::ostream& AErr)
{
    // The list holds pointers and no copies, so a certificate returned from here may be used only
    // as long as AFinder exists.
    const std::vector<TclCertificate*> candidates = Lijst(AFinder);
    if (IsCertificaatGenoemd(AOptions)) {
        // No match for the named certificate is an ordinary outcome: the reason goes to the error
        // stream and null lets the report go out without a certificate. Other exceptions, such as
        // those for wrong usage, are not caught and end the command.
        try {
            return &KiesCertificaat(candidates, AOptions, PersoonlijkArchief);
        } catch (const TCliNegative& none) {
            AErr << none.what() << "\n";
            return nullptr;
        }
    }
    // A single candidate needs no choice. With two or more nothing is picked and the user is told
    // how to choose; with none this function stays silent, since the search lines of the report
    // say so.
    if (candidates.size() == 1) {
        return candidates.front();
    }
    if (!candidates.empty()) {
        AErr << "Er zijn " << candidates.size()
             << " geldige certificaten en er is er geen gekozen, zoals bij \"Ok\" zonder klik in de "
                "keuzelijst; kies er een met --serienummer.\n";
    }
    return nullptr;
}

int RunDoorgeven(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, CertificaatOpties, {"verzamelcertificaat"});
    options.RejectPositional();
    // Wrong usage has to come out here, before the search starts and a report is written or sent.
    const bool verzamelcertificaat = IsVerzamelcertificaatGevraagd(options);
    TStatusrapport rapport;
    rapport.Systeem = platform::ReadSystemInfo();
    std::string serienummer;
    // How the check went; the upload's own failure comes before it.
    int controle = ExitOk;

    std::vector<std::string> zoekregels;
    {
        // The block ends the life of this finder before the test makes its own. The certificate
        // pointer dies with it, which is why the fields needed later are copied into rapport and
        // serienummer inside the block.
        TGeldigeCertificaten finder;
        try {
            // A failed search does not stop the command: its error text becomes the search result,
            // so that the report still reaches the helpdesk. The code is kept in controle and also
            // skips the choice below.
            finder.Init(verzamelcertificaat, "", "");
        } catch (const std::exception& error) {
            // The text the window's choice dialog gives, so the helpdesk reads
            // the same report from both.
            zoekregels = ZoekFoutRegels("TFormDigipoortInstellingen.Init 1 " + ErrorMessage(error));
            controle = ExitError;
        }
        if (controle == ExitOk) {
            if (const TclCertificate* certificate = Gekozen(finder, options, AContext.Err)) {
                rapport.UitgegevenAan = certificate->IssuedTo();
                rapport.UitgegevenDoor = certificate->IssuedBy();
                rapport.GeldigTot = certificate->ValidTo();
                serienummer = certificate->SerialNumber();
                // When there were several valid certificates, the lines also get the holder and
                // the serial number, because the issuer and end date alone may not tell which one
                // was taken.
                const bool uitMeerdere = finder.Count() > 1;
                zoekregels = CertificaatGevondenRegels(rapport.UitgegevenDoor, rapport.GeldigTot,
                                                       uitMeerdere ? rapport.UitgegevenAan : "",
                                                       uitMeerdere ? serienummer : "");
            } else {
                zoekregels = GeenCertificaatRegels();
                controle = ExitNegative;
            }
        }
    }
    // One text may hold several lines; the report gets them as separate entries, and the same list
    // is then printed.
    for (const std::string& text : zoekregels) {
        for (const std::string& line : SplitLines(text)) {
            rapport.Zoekresultaat.push_back(line);
        }
    }
    PrintRegels(AContext.Out, rapport.Zoekresultaat);

    // The window enables the test only after a search that found one.
    if (!rapport.UitgegevenDoor.empty()) {
        // The test searches again with a fresh finder and finds the certificate by the issuer and
        // serial number saved above. The callback refers to this finder, which must therefore live
        // until TestCertificaat returns.
        TGeldigeCertificaten finder;
        const TTestresultaat test = TestCertificaat(
            finder, verzamelcertificaat, rapport.UitgegevenDoor, serienummer,
            [&finder](TObject*, TclCertificate*& ACertificate, TclCertificateList*, bool&) {
                ACertificate = finder.GetItems(finder.TeGebruikenCertificaat());
            });
        PrintRegels(AContext.Out, test.Regel);
        for (const TKeurresultaat& melding : test.Meldingen()) {
            PrintRegels(AContext.Out, KeurRegel(melding));
        }
        // All lines of the result are printed, but the report takes only the first one. The check
        // for an empty list keeps front() from being called on nothing.
        const auto lines = SplitLines(test.Regel);
        rapport.Testresultaat = lines.empty() ? "" : lines.front();
        // Keuring may be empty, and the report then keeps the value it started with.
        if (test.Keuring) {
            rapport.Keuring = test.Keuring->Resultaten;
        }
        // A test that could not be done counts as an error, a test that failed as a negative
        // outcome. Gelukt needs no branch: this block is reached only with a chosen certificate,
        // and controle is then still ExitOk.
        if (test.Uitkomst == TTestUitkomst::NietGetest) {
            controle = ExitError;
        } else if (test.Uitkomst != TTestUitkomst::Gelukt) {
            controle = ExitNegative;
        }
    }

    std::string pad;
    // The call fills in pad, which the upload below needs, so the report must be complete and
    // written before the connection is made.
    SchrijfStatusrapport(rapport, pad);
    platform::TFtpClient client;
    // Without a connection the outcome of the check gives way: a certificate that failed its test,
    // ExitNegative until here, now ends with ExitNetwork.
    if (!StatusrapportVersturen(client, pad, Now())) {
        PrintRegels(AContext.Out, KonGeenVerbindingMaken);
        return ExitNetwork;
    }
    PrintRegels(AContext.Out, std::vector<std::string>{DoorgegevenAanValdora, BedanktVoorUwMedewerking});
    // Returned only after the upload, so a caller that sees ExitOk knows that the certificate
    // works and that the report was delivered.
    return controle;
}

const TCliRegistration Registration{{"doorgeven", "zoekt en test het certificaat en geeft het statusrapport door",
                                     Help, &RunDoorgeven}};

}  // namespace
}  // namespace keurvink::cli
