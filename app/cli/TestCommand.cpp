// keurvink-cli test: the window's test step. The pre-flight check of a
// certificate of the personal store, or of today's collective certificate,
// and the Digipoort test message signed with it in memory; nothing is sent.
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
    "Gebruik: keurvink-cli test [--serienummer S] [--uitgever U] [--hash sha1|sha256] [--uitvoer BESTAND]\n"
    "       keurvink-cli test --verzamelcertificaat [--hash sha1|sha256] [--uitvoer BESTAND]\n"
    "\n"
    "Test of een certificaat uit het persoonlijke certificaatarchief het bericht kan ondertekenen\n"
    "dat Digipoort verwacht, en keurt het zoals Digipoort (zie 'keurvink-cli keur'), zoals de knop\n"
    "\"Test certificaat\". Er wordt niets verstuurd. De regels die het venster toont, komen op de\n"
    "standaarduitvoer: de uitkomst, dan elke waarschuwing en fout van de keuring.\n"
    "  --serienummer S        het certificaat met dit serienummer (hoofdletters, spaties en dubbele\n"
    "                         punten doen er niet toe); zonder deze optie het enige geldige\n"
    "  --uitgever U           de uitgever: de hele naam of een deel dat maar bij een uitgever past\n"
    "  --verzamelcertificaat  test het verzamelcertificaat dat vandaag geldt; het bestand wordt zo\n"
    "                         nodig eerst van de FTP-server van de dienst opgehaald, en de sleutel\n"
    "                         blijft alleen in het geheugen\n"
    "  --hash sha1|sha256     RSA-SHA1 met SHA-1 (het gepubliceerde beleid) of RSA-SHA256; standaard\n"
    "                         de instelling DigipoortHash, anders sha1\n"
    "  --uitvoer BESTAND      bewaar het ondertekende bericht in BESTAND; - is de standaarduitvoer\n"
    "                         (de regel van het venster gaat dan naar de standaardfout)\n"
    "\n"
    "Instellingen: DigipoortActionHost, DigipoortHash, PKIoverheidDienstOids; voor het\n"
    "verzamelcertificaat ook die van 'zoek --help'.\n"
    "Afsluitcode: 0 het certificaat werkt (waarschuwingen mogen), 1 geen geldig certificaat, het\n"
    "ondertekenen mislukt of een punt van de keuring is fout\n"
    "(of de FTP-server weigert het verzamelcertificaat), 2 fout in het gebruik, een instelling, het\n"
    "archief of het schrijven van de uitvoer, 3 de FTP-server is niet bereikbaar.\n";

int RunTest(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, {"serienummer", "uitgever", "uitvoer", "hash"}, {"verzamelcertificaat"});
    options.RejectPositional();
    TTestopties opties;
    if (const auto hash = options.Value("hash")) {
        opties.Hash = DigipoortHashVan(*hash);
        if (!opties.Hash) {
            throw TCliUsageError("--hash is sha1 of sha256.");
        }
    }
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
    const TTestresultaat result = TestBericht(
        message, *certificate,
        [certificate](TObject*, TclCertificate*& ACertificate, TclCertificateList*, bool&) { ACertificate = certificate; },
        opties);
    if (result.Uitkomst == TTestUitkomst::NietGetest) {
        PrintRegels(AContext.Err, result.Regel);
        return ExitError;
    }
    // A signed message is kept even when the check finds fault: it is what
    // was tested, and a receiver's answer to it may say more.
    if (output && (result.Uitkomst == TTestUitkomst::Gelukt || result.Uitkomst == TTestUitkomst::Afgekeurd)) {
        output->Schrijf(message.RequestStream()->ReadToEnd());
        output->Sluit();
    }
    PrintRegels(lines, result.Regel);
    for (const TKeurresultaat& melding : result.Meldingen()) {
        PrintRegels(lines, KeurRegel(melding));
    }
    return result.Uitkomst == TTestUitkomst::Gelukt ? ExitOk : ExitNegative;
}

const TCliRegistration Registration{
    {"test", "test of een certificaat een Digipoort-bericht kan ondertekenen", Help, &RunTest}};

}  // namespace
}  // namespace keurvink::cli
