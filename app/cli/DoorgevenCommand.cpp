// keurvink-cli doorgeven: the window's three steps in a row, as a user
// would take them: the search closed with "Ok", the test when the search
// found a certificate, then the status report and its upload.
#include <ostream>

#include "CertificateChoice.h"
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

constexpr const char* Help =
    "Gebruik: keurvink-cli doorgeven [OPTIES]\n\n"
    "Zoekt en test het certificaat zoals het venster dat doet, schrijft het statusrapport en\n"
    "geeft het door aan de FTP-server van de dienst. Toont de regels van elke stap.\n"
    "  --serienummer S  kies het certificaat met dit serienummer, zoals een klik in de keuzelijst\n"
    "  --uitgever U     de uitgever, als het serienummer niet uniek is\n\n"
    "Zonder --serienummer wordt alleen een enig geldig certificaat gekozen, zoals \"Ok\" in de\n"
    "keuzelijst.\n\n"
    "Instellingen: FtpHost, FtpUserName, FtpPassword, FtpUploadDir, FtpPort, FtpTls, FtpCaFile\n"
    "en DigipoortActionHost.\n"
    "Afsluitcode: 0 doorgegeven, 1 geen verbinding, 2 fout.\n";

// The search as the window does it with "Ok": fills the report's fields
// and ASerienummer when a certificate is chosen, and returns the memo lines.
std::vector<std::string> Zoek(const TCliOptions& AOptions, TStatusrapport& ARapport, std::string& ASerienummer,
                              std::ostream& AErr)
{
    try {
        TGeldigeCertificaten finder;
        try {
            const TclCertificate* certificate = ChooseCertificate(finder, AOptions);
            ARapport.UitgegevenAan = certificate->IssuedTo();
            ARapport.UitgegevenDoor = certificate->IssuedBy();
            ARapport.GeldigTot = certificate->ValidTo();
            ASerienummer = certificate->SerialNumber();
            return CertificaatGevondenRegels(ARapport.UitgegevenDoor, ARapport.GeldigTot);
        } catch (const TCliNoCertificate& error) {
            AErr << error.what() << "\n";
            return GeenCertificaatRegels();
        }
    } catch (const TCliUsageError&) {
        throw;
    } catch (const std::exception& error) {
        // The text the window's choice dialog gives, so the helpdesk reads
        // the same report from both.
        return ZoekFoutRegels("TFormDigipoortInstellingen.Init 1 " + ErrorMessage(error));
    }
}

int RunDoorgeven(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, CertificateOptions, {"help"});
    if (options.Has("help")) {
        AContext.Out << Help;
        return ExitOk;
    }
    options.RejectPositional();
    TStatusrapport rapport;
    rapport.Systeem = platform::ReadSystemInfo();
    std::string serienummer;
    for (const std::string& text : Zoek(options, rapport, serienummer, AContext.Err)) {
        for (const std::string& line : SplitLines(text)) {
            rapport.Zoekresultaat.push_back(line);
        }
    }
    PrintRegels(AContext.Out, rapport.Zoekresultaat);

    // The window enables the test only after a search that found one.
    if (!rapport.UitgegevenDoor.empty()) {
        TGeldigeCertificaten finder;
        const TTestresultaat test = TestCertificaat(
            finder, rapport.UitgegevenDoor, serienummer,
            [&finder](TObject*, TclCertificate*& ACertificate, TclCertificateList*, bool&) {
                ACertificate = finder.GetItems(finder.TeGebruikenCertificaat());
            });
        PrintRegels(AContext.Out, test.Regel);
        const auto lines = SplitLines(test.Regel);
        rapport.Testresultaat = lines.empty() ? "" : lines.front();
    }

    std::string pad;
    SchrijfStatusrapport(rapport, pad);
    platform::TFtpClient client;
    if (!StatusrapportVersturen(client, pad, Now())) {
        PrintRegels(AContext.Out, KonGeenVerbindingMaken);
        return ExitNegative;
    }
    PrintRegels(AContext.Out, std::vector<std::string>{DoorgegevenAanValdora, BedanktVoorUwMedewerking});
    return ExitOk;
}

const TCliRegistration Registration{
    {"doorgeven", "zoekt en test het certificaat en geeft het statusrapport door", &RunDoorgeven}};

}  // namespace
}  // namespace keurvink::cli
