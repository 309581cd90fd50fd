// keurvink-cli aanvraag: a certificate request (PKCS#10) for a PKIoverheid
// supplier, made with a key that stays on this computer.
#include <ostream>

#include "AanvraagOpties.h"
#include "CliCommand.h"
#include "keurvink/cert/clArmour.h"

namespace keurvink::cli {
namespace {

// The defaults and limits told here are fixed elsewhere: the key lengths in KiesSleutel, the
// standard usages in StandaardSleutelgebruik, "-" as the default output in SchrijfResultaat and
// Meldingen. Change them together.
constexpr const char* Help =
    "Gebruik: keurvink-cli aanvraag --cn NAAM --o ORGANISATIE --c LAND [--serienummer-veld NUMMER]\n"
    "           [--email ADRES] [--sleutel CONTAINER | --bits N] [--sleutelgebruik LIJST]\n"
    "           [--uitgebreid-gebruik LIJST] [--pem] [--uitvoer BESTAND]\n"
    "\n"
    "Maakt een certificaataanvraag (PKCS#10) voor een PKIoverheid-servicescertificaat. De\n"
    "privésleutel blijft op deze computer: zonder --sleutel maakt Keurvink een nieuwe\n"
    "sleutelcontainer met een nieuwe sleutel en noemt de naam ervan. Stuur de aanvraag naar de\n"
    "leverancier en importeer het certificaat dat terugkomt met 'keurvink-cli certificaten\n"
    "importeer BESTAND': het wordt dan aan deze sleutel gekoppeld.\n"
    "  --cn NAAM                   de naam in het certificaat (common name)\n"
    "  --o ORGANISATIE             de naam van de organisatie\n"
    "  --c LAND                    de landcode van twee letters: NL\n"
    "  --serienummer-veld NUMMER   het serialNumber van het onderwerp, zoals de leverancier het\n"
    "                              vraagt: het OIN of het nummer op basis van het KvK-nummer\n"
    "  --email ADRES               een e-mailadres in het onderwerp\n"
    "  --sleutel CONTAINER         de sleutel van deze sleutelcontainer in plaats van een nieuwe\n"
    "  --bits N                    lengte van de nieuwe sleutel: 2048 (standaard), 3072 of 4096\n"
    "  --sleutelgebruik LIJST      standaard digitalSignature,keyEncipherment; ook nonRepudiation,\n"
    "                              dataEncipherment, keyAgreement, keyCertSign, cRLSign of geen\n"
    "  --uitgebreid-gebruik LIJST  bijvoorbeeld clientAuth,serverAuth of een OID; standaard geen\n"
    "  --pem                       als Base64-tekst (PEM) in plaats van DER\n"
    "  --uitvoer BESTAND           schrijf de aanvraag in BESTAND; - (standaard) is de\n"
    "                              standaarduitvoer, de meldingen gaan dan naar de standaardfout\n"
    "\n"
    "De aanvraag is met de sleutel ondertekend, met SHA-256 en RSA; de gevraagde extensies staan\n"
    "erin als PKCS#9-extensieaanvraag.\n"
    "\n"
    "Afsluitcode: 0 gelukt, 1 de sleutelcontainer van --sleutel bestaat niet of is leeg, 2 fout.\n";

// digitalSignature and keyEncipherment, as PKIoverheid suppliers ask.
constexpr int StandaardSleutelgebruik = 0x80 | 0x20;

// Turns the options into a subject, usages and a key choice, has the store build the request,
// writes it and then tells the user which container holds the key. Bad input surfaces as an
// exception from the helpers; the only value returned is ExitOk.
int RunAanvraag(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    // The first list holds the options that take a value, the second the bare switches.
    const TCliOptions options(AArguments, Samen({OnderwerpOpties, SleutelOpties, GebruikOpties, {"uitvoer"}}),
                              {"pem"});
    options.RejectPositional();
    // The subject and both usage lists are read before a key is chosen, so a mistyped option stops
    // the command before any key is made.
    const std::string subject = OnderwerpVan(options, true);
    TclCertificateStore store;
    store.SetKeyUsage(SleutelgebruikVan(options, StandaardSleutelgebruik));
    store.SetEnhancedKeyUsage(UitgebreidGebruikVan(options));
    // For a new key this only sets the name and length; the key itself is made later by the store.
    // The result is kept because the clean-up below may delete a key of this run, but not one the
    // user named with --sleutel.
    const bool newKey = KiesSleutel(store, options);

    TMemoryStream request;
    // The request is held in memory as DER, the form SchrijfResultaat takes; that function adds
    // the armour for --pem itself.
    store.CreateCSR(subject, request, false);
    try {
        SchrijfResultaat(options, request.Bytes(), CertificateRequestArmour, AContext);
    } catch (...) {
        // A request that never left leaves no key behind either.
        if (newKey) {
            try {
                // KiesSleutel left the name of a new key empty, so the name to delete is asked
                // from the store.
                store.DeleteKey(store.KeyName());
            } catch (const std::exception&) {
                // The error that stopped the request is the one to tell.
            }
        }
        // Rethrows the error of the write, since a failure in DeleteKey has been caught inside.
        throw;
    }
    std::ostream& lines = Meldingen(options, AContext);
    // Meldingen yields AContext.Out only when --uitvoer names something other than "-", so the
    // option has a value here and may be dereferenced.
    if (&lines == &AContext.Out) {
        lines << "Aanvraag geschreven naar " << *options.Value("uitvoer") << ".\n";
    }
    lines << (newKey ? "Nieuwe sleutel van " + std::to_string(store.KeyLength()) + " bits in de sleutelcontainer "
                     : std::string("Sleutel van de sleutelcontainer "))
          << store.KeyName() << ".\n"
          << "Importeer het certificaat dat terugkomt met 'keurvink-cli certificaten importeer BESTAND'; het wordt dan "
             "aan deze sleutel gekoppeld.\n";
    return ExitOk;
}

const TCliRegistration Registration{
    {"aanvraag", "maakt een certificaataanvraag (PKCS#10) met een sleutel die hier blijft", Help, &RunAanvraag}};

}  // namespace
}  // namespace keurvink::cli
