// keurvink-cli test: the window's test step. A certificate of the personal
// store signs a dummy Digipoort request in memory; nothing is sent.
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
    "\n"
    "Test of een certificaat uit het persoonlijke certificaatarchief een dummy Digipoort-bericht\n"
    "kan ondertekenen, zoals de knop \"Test certificaat\". Er wordt niets verstuurd. De regel die\n"
    "het venster toont, komt op de standaarduitvoer.\n"
    "  --serienummer S    het certificaat met dit serienummer (hoofdletters, spaties en dubbele\n"
    "                     punten doen er niet toe); zonder deze optie het enige geldige\n"
    "  --uitgever U       de uitgever: de hele naam of een deel dat maar bij een uitgever past\n"
    "  --uitvoer BESTAND  bewaar het ondertekende bericht in BESTAND; - is de standaarduitvoer\n"
    "                     (de regel van het venster gaat dan naar de standaardfout)\n"
    "\n"
    "Instelling: DigipoortActionHost.\n"
    "Afsluitcode: 0 het certificaat werkt, 1 geen geldig certificaat of het ondertekenen mislukt,\n"
    "2 fout in het gebruik, een instelling, het archief of het schrijven van de uitvoer.\n";

int RunTest(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, {"serienummer", "uitgever", "uitvoer"}, {});
    options.RejectPositional();
    // Opened first: an output that cannot be made stops the test before it runs.
    std::optional<TUitvoer> output;
    if (const auto name = options.Value("uitvoer")) {
        output.emplace(*name, AContext.Out);
    }
    std::ostream& lines = output && output->IsStandaarduitvoer() ? AContext.Err : AContext.Out;

    TGeldigeCertificaten finder;
    TclCertificate* certificate = nullptr;
    try {
        certificate = &KiesGeldigCertificaat(finder, options);
    } catch (const TCliNegative&) {
        PrintRegels(lines, GeenGeldigCertificaat);
        throw;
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
