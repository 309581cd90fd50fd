// keurvink-cli test: the window's test step. A certificate of the personal
// store signs a dummy Digipoort request in memory; nothing is sent.
#include <ostream>

#include "CertificateChoice.h"
#include "CliCommand.h"
#include "MemoRegels.h"
#include "keurvink/Exception.h"
#include "keurvink/Streams.h"
#include "keurvink/program/Certificaattest.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink::cli {
namespace {

constexpr const char* Help =
    "Gebruik: keurvink-cli test [OPTIES]\n\n"
    "Test of een certificaat uit het persoonlijke certificaatarchief een dummy Digipoort-bericht\n"
    "kan ondertekenen. Er wordt niets verstuurd.\n"
    "  --serienummer S    het certificaat met dit serienummer (anders het enige geldige)\n"
    "  --uitgever U       de uitgever, als het serienummer niet uniek is\n"
    "  --uitvoer BESTAND  bewaar het ondertekende bericht in BESTAND\n\n"
    "Instelling: DigipoortActionHost.\n"
    "Afsluitcode: 0 het certificaat werkt, 1 niet, 2 fout in het gebruik.\n";

int RunTest(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, {"serienummer", "uitgever", "uitvoer"}, {"help"});
    if (options.Has("help")) {
        AContext.Out << Help;
        return ExitOk;
    }
    options.RejectPositional();
    TGeldigeCertificaten finder;
    TclCertificate* certificate = nullptr;
    try {
        certificate = ChooseCertificate(finder, options);
    } catch (const TCliNoCertificate& error) {
        PrintRegels(AContext.Out, GeenGeldigCertificaat);
        AContext.Err << error.what() << "\n";
        return ExitNegative;
    } catch (const TCliUsageError&) {
        throw;
    } catch (const std::exception& error) {
        PrintRegels(AContext.Out, TestProbleem(ErrorMessage(error)));
        return ExitNegative;
    }
    TclSoapMessage message;
    try {
        OndertekenTestbericht(message, [certificate](TObject*, TclCertificate*& ACertificate, TclCertificateList*,
                                                     bool&) { ACertificate = certificate; });
    } catch (const std::exception& error) {
        PrintRegels(AContext.Out, TestProbleem(ErrorMessage(error)));
        return ExitNegative;
    }
    if (const auto output = options.Value("uitvoer")) {
        WriteFileBytes(*output, message.RequestStream()->ReadToEnd());
    }
    PrintRegels(AContext.Out, CertificaatWerkt);
    return ExitOk;
}

const TCliRegistration Registration{
    {"test", "test of een certificaat een Digipoort-bericht kan ondertekenen", &RunTest}};

}  // namespace
}  // namespace keurvink::cli
