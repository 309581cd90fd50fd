// keurvink-cli keur: the pre-flight check of one certificate, the ten
// checks Digipoort's verdict depends on, each with what to do.
#include <ostream>

#include "CertificaatKeuze.h"
#include "CliCommand.h"
#include "Json.h"
#include "keurvink/DateTime.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/program/CertificaatStores.h"
#include "keurvink/program/Gebruikersmelding.h"
#include "keurvink/program/Keuring.h"
#include "keurvink/program/Ophalen.h"

namespace keurvink::cli {
namespace {

// The exit codes promised at the end are those RunKeur returns or throws, so the text has to
// change along with them.
constexpr const char* Help =
    "Gebruik: keurvink-cli keur [--serienummer S] [--uitgever U] [--online] [--json]\n"
    "       keurvink-cli keur --verzamelcertificaat [--online] [--json]\n"
    "\n"
    "Keurt een certificaat zoals Digipoort het zal beoordelen: de privésleutel, de geldigheid, de\n"
    "keten naar een PKIoverheid-root, het beleid voor services, het gebruik, het OIN, de\n"
    "sleutellengte, het handtekeningalgoritme en de intrekking. Per punt een regel: de uitkomst en\n"
    "wat u moet doen.\n"
    "  --serienummer S        het certificaat met dit serienummer uit het persoonlijke archief, ook\n"
    "                         als het verlopen of nog niet geldig is; zonder deze optie het enige\n"
    "                         geldige\n"
    "  --uitgever U           de uitgever: de hele naam of een deel dat maar bij een uitgever past\n"
    "  --verzamelcertificaat  keur het verzamelcertificaat dat vandaag geldt\n"
    "  --online               haal ontbrekende CA-certificaten en de intrekkingslijsten (CRL's) op bij\n"
    "                         de adressen die in de certificaten staan\n"
    "  --json                 een JSON-object: Certificate (de sleutels van 'zoek --json'), Checks\n"
    "                         (Name, Result ok|warning|error|unknown, Detail) en Ready\n"
    "\n"
    "PKIoverheid-roots: de ingebouwde, en die in keurvink/pkioverheid-wortels.pem naast keurvink.ini\n"
    "(of onder $XDG_CONFIG_DIRS). Instelling: PKIoverheidDienstOids (extra beleids-OID's).\n"
    "Afsluitcode: 0 geen enkel punt is fout (waarschuwingen mogen), 1 een punt is fout of er is geen\n"
    "geldig certificaat, 2 fout in het gebruik, een instelling, de gegevens van Keurvink of het\n"
    "archief.\n";

// Every certificate of the personal store, whatever its dates: a check
// must be able to say that one has expired.
const TZoekplek HeelPersoonlijkArchief{"certificaat", "certificaten", "in het persoonlijke certificaatarchief",
                                       "'keurvink-cli certificaten lijst' toont ze."};

// Writes the certificate's line, a line per check, the extra messages and then the verdict. The
// verdict is counted here from the results, whereas SchrijfJson and the exit code ask
// AKeuring.Gereed(); a change to what makes a certificate ready has to keep the two in step.
void SchrijfTekst(std::ostream& AOut, const TclCertificate& ACertificate, const TKeuring& AKeuring)
{
    AOut << "Certificaat: " << ACertificate.IssuedTo() << " (serienummer " << ACertificate.SerialNumber()
         << ", uitgegeven door " << ACertificate.IssuedBy() << ", geldig tot "
         << FormatDateTime("dd-mm-yyyy", ACertificate.ValidTo()) << ")\n";
    int fouten = 0;
    for (const auto& resultaat : AKeuring.Resultaten) {
        AOut << KeurRegel(resultaat) << "\n";
        // Only Error counts. A warning or an unknown outcome still gets its line above but leaves
        // the verdict alone: two errors and one warning end in "2 punten zijn fout".
        fouten += resultaat.Oordeel == TKeuroordeel::Error ? 1 : 0;
    }
    for (const auto& melding : AKeuring.Meldingen) {
        AOut << melding << "\n";
    }
    if (fouten == 0) {
        AOut << "Resultaat: het certificaat is klaar voor Digipoort.\n";
    } else {
        AOut << "Resultaat: het certificaat is niet klaar voor Digipoort (" << fouten
             << (fouten == 1 ? " punt is fout).\n" : " punten zijn fout).\n");
    }
}

// Nests the object that 'zoek --json' also uses under Certificate, so both commands share one set
// of keys. Name and Result come from the Naam overloads for the check and for its outcome; scripts
// read these words, so they are part of the interface.
void SchrijfJson(std::ostream& AOut, const TclCertificate& ACertificate, const TKeuring& AKeuring)
{
    AOut << "{\"Certificate\": ";
    SchrijfCertificaatJson(AOut, ACertificate);
    AOut << ",\n \"Checks\": [";
    for (std::size_t i = 0; i < AKeuring.Resultaten.size(); ++i) {
        const auto& resultaat = AKeuring.Resultaten[i];
        // The separator goes before an element instead of after it, so the last one has no
        // trailing comma and an empty list stays "[]".
        AOut << (i == 0 ? "\n  " : ",\n  ") << "{\"Name\": " << JsonQuoted(Naam(resultaat.Punt))
             << ", \"Result\": " << JsonQuoted(Naam(resultaat.Oordeel))
             << ", \"Detail\": " << JsonQuoted(resultaat.Toelichting) << "}";
    }
    AOut << "],\n \"Ready\": " << (AKeuring.Gereed() ? "true" : "false") << "}\n";
}

// Picks one certificate in one of three ways, runs the checks on it and prints the outcome as text
// or JSON. --verzamelcertificaat is tested first, then a certificate named by the options, and
// without either the choice is left to the valid ones in finder. The branches leave certificate
// pointing into finder or store, which is why both are declared outside them.
int RunKeur(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, CertificaatOpties, {"verzamelcertificaat", "online", "json"});
    options.RejectPositional();
    // Both hold what the certificate belongs to, for as long as it is checked.
    TGeldigeCertificaten finder;
    TclCertificateStore store;
    const TclCertificate* certificate = nullptr;
    if (IsVerzamelcertificaatGevraagd(options)) {
        // Its messages are the helpdesk's own: they go out as they are.
        finder.Init(true, "", "");
        certificate = finder[finder.TeGebruikenCertificaat()];
    } else if (IsCertificaatGenoemd(options)) {
        OpenStore(store, "MY", TclCertificateStoreLocation::slCurrentUser);
        // The whole store is offered as candidates, without a look at the dates, because an
        // expired certificate must still be found to be told that it has expired. The vector only
        // borrows the pointers; store keeps the certificates.
        std::vector<TclCertificate*> all;
        for (int i = 0; i < store.Items().Count(); ++i) {
            all.push_back(store.Items()[i]);
        }
        certificate = &KiesCertificaat(all, options, HeelPersoonlijkArchief);
    } else {
        certificate = &KiesGeldigCertificaat(finder, options);
    }

    TKeuropties opties;
    // Without --online this stays false, although the download function is set either way: the
    // flag, not the pointer, tells Keur whether it may use the network.
    opties.Online = options.Has("online");
    opties.Ophalen = &HaalOp;
    TKeuring keuring;
    // A check that cannot be completed is an error, not a verdict. Left alone, the exception would
    // reach Run in Main.cpp, which picks the exit code by kind and could give ExitNegative, the
    // code that here means a check found the certificate wrong.
    try {
        keuring = Keur(*certificate, opties);
    } catch (const std::exception& error) {
        throw TCliError(Gebruikersmelding(error), ExitError);
    }
    if (options.Has("json")) {
        SchrijfJson(AContext.Out, *certificate, keuring);
    } else {
        SchrijfTekst(AContext.Out, *certificate, keuring);
    }
    // The exit code is the same for text and JSON, so a script can go by it without reading the
    // output.
    return keuring.Gereed() ? ExitOk : ExitNegative;
}

const TCliRegistration Registration{
    {"keur", "keurt een certificaat zoals Digipoort het beoordeelt, met wat u moet doen", Help, &RunKeur}};

}  // namespace
}  // namespace keurvink::cli
