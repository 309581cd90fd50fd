// keurvink-cli zoek: the valid certificates of the personal store, or
// today's collective certificate, as the search step of the window finds
// them.
#include <ostream>

#include "CertificaatKeuze.h"
#include "CliCommand.h"
#include "Json.h"
#include "keurvink/DateTime.h"
#include "keurvink/program/GeldigeCertificaten.h"

namespace keurvink::cli {
namespace {

// A constant pointer to a literal, so it is ready before Registration below is constructed with
// it.
constexpr const char* Help =
    "Gebruik: keurvink-cli zoek [--verzamelcertificaat] [--json]\n"
    "\n"
    "Toont de geldige certificaten in het persoonlijke certificaatarchief, zoals de knop\n"
    "\"Zoek certificaat\" ze vindt.\n"
    "  --verzamelcertificaat  toon in plaats daarvan het verzamelcertificaat dat vandaag geldt;\n"
    "                         het bestand wordt zo nodig eerst van de FTP-server van de dienst\n"
    "                         opgehaald\n"
    "  --json                 als JSON-lijst, met dezelfde sleutels als 'certificaten lijst --json'\n"
    "\n"
    "Instellingen van het verzamelcertificaat: OntcijferVersleuteld, OntcijferGewoon, FtpHost,\n"
    "FtpUserName, FtpPassword, FtpHomeDir, FtpDownloadDir, FtpPort, FtpTls, FtpCaFile; de tabel\n"
    "staat in verzamelcertificaten.ini naast keurvink.ini.\n"
    "Afsluitcode: 0 gevonden, 1 geen geldig certificaat (of de FTP-server weigert het\n"
    "verzamelcertificaat), 2 fout (het archief kan niet worden gelezen, een instelling, verkeerd\n"
    "gebruik), 3 de FTP-server is niet bereikbaar.\n";

// Writes the certificates in the finder's order, with an empty line between two of them but none
// after the last: two certificates give one empty line. An empty finder writes nothing, so the
// caller prints its own message for that.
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

// Fills one finder from either source and then prints it, so both sources share the output forms
// and the exit code. Nothing is caught here: an exception from the search goes on to the caller.
int RunZoek(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    // The names stand here without dashes and must match the Has calls below and the help text.
    const TCliOptions options(AArguments, {}, {"json", "verzamelcertificaat"});
    options.RejectPositional();
    TGeldigeCertificaten finder;
    if (options.Has("verzamelcertificaat")) {
        // Its messages are the helpdesk's own: they go out as they are.
        finder.Init(true, "", "");
    } else {
        LeesGeldigeCertificaten(finder);
    }
    if (options.Has("json")) {
        // Kept in a variable so that begin and end below belong to the same list.
        const auto list = Lijst(finder);
        // Comes before the test for an empty result, so that --json never prints the Dutch
        // sentence.
        SchrijfCertificatenJson(AContext.Out, {list.begin(), list.end()});
    } else if (finder.Count() == 0) {
        AContext.Out << "GEEN certificaat gevonden of geselecteerd!\n";
    } else {
        PrintText(finder, AContext.Out);
    }
    // Depends on the count alone, so finding nothing gives ExitNegative with --json as well.
    return finder.Count() > 0 ? ExitOk : ExitNegative;
}

// RunZoek is reached through this object, which hands over its address together with the command's
// name.
const TCliRegistration Registration{
    {"zoek", "toont de geldige certificaten in het persoonlijke archief", Help, &RunZoek}};

}  // namespace
}  // namespace keurvink::cli
