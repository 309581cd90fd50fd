// keurvink-cli zoek: the valid certificates of the personal store, as the
// search step of the window finds them.
#include <ostream>

#include "CliCommand.h"
#include "Json.h"
#include "keurvink/DateTime.h"
#include "keurvink/program/GeldigeCertificaten.h"

namespace keurvink::cli {
namespace {

void PrintText(const TGeldigeCertificaten& AFinder, std::ostream& AOut)
{
    for (int i = 0; i < AFinder.Count(); ++i) {
        const TclCertificate& certificate = *AFinder[i];
        if (i > 0) {
            AOut << "\n";
        }
        AOut << "Uitgegeven aan: " << certificate.IssuedTo() << "\n"
             << "Uitgegeven door: " << certificate.IssuedBy() << "\n"
             << "Serienummer: " << certificate.SerialNumber() << "\n"
             << "Geldig vanaf: " << FormatDateTime("d-m-yyyy", certificate.ValidFrom()) << "\n"
             << "Geldig tot: " << FormatDateTime("d-m-yyyy", certificate.ValidTo()) << "\n";
    }
}

void PrintJson(const TGeldigeCertificaten& AFinder, std::ostream& AOut)
{
    AOut << "[";
    for (int i = 0; i < AFinder.Count(); ++i) {
        const TclCertificate& certificate = *AFinder[i];
        AOut << (i > 0 ? ",\n " : "\n ") << "{\"UitgegevenAan\": " << JsonQuoted(certificate.IssuedTo())
             << ", \"UitgegevenDoor\": " << JsonQuoted(certificate.IssuedBy())
             << ", \"Serienummer\": " << JsonQuoted(certificate.SerialNumber())
             << ", \"GeldigVanaf\": " << JsonQuoted(FormatIso8601Local(certificate.ValidFrom()))
             << ", \"GeldigTot\": " << JsonQuoted(FormatIso8601Local(certificate.ValidTo())) << "}";
    }
    AOut << (AFinder.Count() > 0 ? "\n]\n" : "]\n");
}

int RunZoek(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, {}, {"json", "help"});
    if (options.Has("help")) {
        AContext.Out << "Gebruik: keurvink-cli zoek [--json]\n\n"
                        "Toont de geldige certificaten in het persoonlijke certificaatarchief.\n"
                        "  --json  als JSON-lijst (tijden in ISO 8601)\n\n"
                        "Afsluitcode: 0 gevonden, 1 geen certificaat, 2 fout.\n";
        return ExitOk;
    }
    options.RejectPositional();
    TGeldigeCertificaten finder;
    finder.Init(false, "", "");
    if (options.Has("json")) {
        PrintJson(finder, AContext.Out);
    } else if (finder.Count() == 0) {
        AContext.Out << "GEEN certificaat gevonden of geselecteerd!\n";
    } else {
        PrintText(finder, AContext.Out);
    }
    return finder.Count() > 0 ? ExitOk : ExitNegative;
}

const TCliRegistration Registration{
    {"zoek", "toont de geldige certificaten in het persoonlijke archief", &RunZoek}};

}  // namespace
}  // namespace keurvink::cli
