// keurvink-cli test: the window's test step. A certificate of the personal
// store, or today's collective certificate, signs a dummy Digipoort request
// in memory; nothing is sent.
#include <optional>
#include <ostream>

#include "CertificaatKeuze.h"
#include "CliCommand.h"
#include "MemoRegels.h"
#include "Uitvoer.h"
#include "keurvink/Streams.h"
#include "keurvink/program/Certificaattest.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink::cli {
namespace {

constexpr const char* Help =
    "Gebruik: keurvink-cli test [--serienummer S] [--uitgever U] [--uitvoer BESTAND]\n"
    "       keurvink-cli test --verzamelcertificaat [--uitvoer BESTAND]\n"
    "\n"
    "Test of een certificaat uit het persoonlijke certificaatarchief een dummy Digipoort-bericht\n"
    "kan ondertekenen, zoals de knop \"Test certificaat\". Er wordt niets verstuurd. De regel die\n"
    "het venster toont, komt op de standaarduitvoer.\n"
    "  --serienummer S        het certificaat met dit serienummer (hoofdletters, spaties en dubbele\n"
    "                         punten doen er niet toe); zonder deze optie het enige geldige\n"
    "  --uitgever U           de uitgever: de hele naam of een deel dat maar bij een uitgever past\n"
    "  --verzamelcertificaat  test het verzamelcertificaat dat vandaag geldt; het bestand wordt zo\n"
    "                         nodig eerst van de FTP-server van de dienst opgehaald, en de sleutel\n"
    "                         blijft alleen in het geheugen\n"
    "  --uitvoer BESTAND      bewaar het ondertekende bericht in BESTAND; - is de standaarduitvoer\n"
    "                         (de regel van het venster gaat dan naar de standaardfout)\n"
    "\n"
    "Instelling: DigipoortActionHost; voor het verzamelcertificaat ook die van 'zoek --help'.\n"
    "Afsluitcode: 0 het certificaat werkt, 1 geen geldig certificaat of het ondertekenen mislukt\n"
    "(of de FTP-server weigert het verzamelcertificaat), 2 fout in het gebruik, een instelling, het\n"
    "archief of het schrijven van de uitvoer, 3 de FTP-server is niet bereikbaar.\n";

int RunTest(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, {"serienummer", "uitgever", "uitvoer"}, {"verzamelcertificaat"});
    options.RejectPositional();
    const bool verzamelcertificaat = IsVerzamelcertificaatGevraagd(options);
    // Opened first: an output that cannot be made stops the test before it runs.
    std::optional<TUitvoer> output;
    if (const auto name = options.Value("uitvoer")) {
        output.emplace(*name, AContext.Out);
    }
    std::ostream& lines = output && output->IsStandaarduitvoer() ? AContext.Err : AContext.Out;

    // The finder outlives the signing: with it go the store and the
    // collective certificate's key.
    TGeldigeCertificaten finder;
    TclCertificate* certificate = nullptr;
    if (verzamelcertificaat) {
        // Its messages are the helpdesk's own: they go out as they are.
        finder.Init(true, "", "");
        certificate = finder[finder.TeGebruikenCertificaat()];
    } else {
        try {
            certificate = &KiesGeldigCertificaat(finder, options);
        } catch (const TCliNegative&) {
            PrintRegels(lines, GeenGeldigCertificaat);
            throw;
        }
    }
    TclSoapMessage message;
    const TTestresultaat result =
        TestBericht(message, [certificate](TObject*, TclCertificate*& ACertificate, TclCertificateList*, bool&) {
            ACertificate = certificate;
        });
    switch (result.Uitkomst) {
    case TTestUitkomst::Gelukt:
        if (output) {
            output->Schrijf(message.RequestStream()->ReadToEnd());
            output->Sluit();
        }
        PrintRegels(lines, result.Regel);
        return ExitOk;
    case TTestUitkomst::NietGetest: PrintRegels(AContext.Err, result.Regel); return ExitError;
    case TTestUitkomst::GeenCertificaat:
    case TTestUitkomst::Probleem: break;
    }
    PrintRegels(lines, result.Regel);
    return ExitNegative;
}

const TCliRegistration Registration{
    {"test", "test of een certificaat een Digipoort-bericht kan ondertekenen", Help, &RunTest}};

}  // namespace
}  // namespace keurvink::cli
