// keurvink-cli uitgeven: certificates for tests and for the helpdesk:
// self-signed, issued by a CA certificate of the personal store, or issued
// for a received request.
#include <ostream>

#include "AanvraagOpties.h"
#include "CertificaatKeuze.h"
#include "CliCommand.h"
#include "keurvink/DateTime.h"
#include "keurvink/cert/clArmour.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/program/CertificaatGegevens.h"
#include "keurvink/program/CertificaatSleutel.h"
#include "keurvink/program/CertificaatStores.h"

namespace keurvink::cli {
namespace {

// Builds a certificate from command-line options and writes it out. RunUitgeven first loads
// validity, key usage and the CA flag into a TclCertificateStore, then settles the issuer and the
// key, since the issuing call works from that prepared store. One of three routes follows:
// VoorAanvraag for a received request, CreateSigned with an issuer, or CreateSelfSigned without
// one. Issuing and writing share one try block, so a failure in either removes a key made for this
// run. The messages come only after the certificate has been written.
constexpr const char* Help =
    "Gebruik: keurvink-cli uitgeven --cn NAAM [--o ORGANISATIE] [--c LAND] [--serienummer-veld NUMMER]\n"
    "           [--email ADRES] [--sleutel CONTAINER | --bits N] [--serienummer S [--uitgever U]]\n"
    "           [--ca] [--dagen N] [--sleutelgebruik LIJST] [--uitgebreid-gebruik LIJST] [--pem]\n"
    "           [--uitvoer BESTAND]\n"
    "       keurvink-cli uitgeven --aanvraag BESTAND --serienummer S [--uitgever U] [--ca] [--dagen N]\n"
    "           [--sleutelgebruik LIJST] [--uitgebreid-gebruik LIJST] [--pem] [--uitvoer BESTAND]\n"
    "\n"
    "Geeft een certificaat uit, voor testen en voor de helpdesk:\n"
    "  zonder --serienummer   zelfondertekend, voor een nieuwe sleutel of die van --sleutel;\n"
    "  met --serienummer      ondertekend door dat certificaat uit het persoonlijke archief, dat\n"
    "                         een privésleutel heeft (bijvoorbeeld een test-CA);\n"
    "  met --aanvraag         voor het onderwerp en de sleutel van een ontvangen aanvraag\n"
    "                         (PKCS#10, PEM of DER), ondertekend door het certificaat van\n"
    "                         --serienummer, met de extensies die de aanvraag vraagt tenzij u\n"
    "                         --sleutelgebruik, --uitgebreid-gebruik of --ca geeft.\n"
    "Het certificaat is geldig vanaf vandaag 00:00 gedurende --dagen dagen (standaard 365), krijgt\n"
    "een willekeurig serienummer van 16 bytes en is ondertekend met SHA-256 en RSA. Het komt niet\n"
    "vanzelf in een archief: 'keurvink-cli certificaten importeer BESTAND' zet het erin, gekoppeld\n"
    "aan zijn sleutel wanneer die op deze computer staat.\n"
    "  --cn, --o, --c, --serienummer-veld, --email\n"
    "                              het onderwerp, zoals bij 'keurvink-cli aanvraag'\n"
    "  --sleutel CONTAINER         de sleutel van deze sleutelcontainer in plaats van een nieuwe\n"
    "  --bits N                    lengte van de nieuwe sleutel: 2048 (standaard), 3072 of 4096\n"
    "  --serienummer S             het certificaat van de uitgever (hoofdletters, spaties en\n"
    "                              dubbele punten doen er niet toe)\n"
    "  --uitgever U                de uitgever van dat certificaat, waar het serienummer niet\n"
    "                              uniek is\n"
    "  --ca                        een certificeringsinstantie (basisbeperking CA), die zelf\n"
    "                              certificaten mag uitgeven\n"
    "  --dagen N                   de geldigheidsduur in dagen, 1 tot en met 36500\n"
    "  --sleutelgebruik LIJST      standaard digitalSignature,keyEncipherment, met --ca\n"
    "                              digitalSignature,keyCertSign,cRLSign; geen voor geen\n"
    "  --uitgebreid-gebruik LIJST  bijvoorbeeld clientAuth,serverAuth of een OID; standaard geen\n"
    "  --pem                       als Base64-tekst (PEM) in plaats van DER\n"
    "  --uitvoer BESTAND           schrijf het certificaat in BESTAND; - (standaard) is de\n"
    "                              standaarduitvoer, de meldingen gaan dan naar de standaardfout\n"
    "\n"
    "Afsluitcode: 0 gelukt, 1 geen certificaat met privésleutel van de uitgever gevonden of de\n"
    "sleutelcontainer van --sleutel bestaat niet, 2 fout.\n";

// Together 0xA0. The values follow the first byte of the X.509 KeyUsage bit string, where bit 0 is
// the highest: digitalSignature is bit 0 (0x80) and keyEncipherment bit 2 (0x20).
constexpr int StandaardSleutelgebruik = 0x80 | 0x20;     // digitalSignature, keyEncipherment
// Together 0x86: keyCertSign is bit 5 (0x04) and cRLSign bit 6 (0x02), the two a CA needs to sign
// certificates and revocation lists.
constexpr int CaSleutelgebruik = 0x80 | 0x04 | 0x02;      // digitalSignature, keyCertSign, cRLSign

const TZoekplek UitgeversInArchief{"certificaat met privésleutel", "certificaten met privésleutel",
                                   "in het persoonlijke certificaatarchief",
                                   "'keurvink-cli certificaten lijst' toont ze."};

// The certificate of the personal store that --serienummer and --uitgever
// name, among those whose key is here and can sign.
TclCertificate& KiesUitgever(TclCertificateStore& APersonal, const TCliOptions& AOptions)
{
    // Opened here but owned by the caller, because the returned certificate belongs to this store
    // and has to remain usable during the signing.
    OpenStore(APersonal, "MY", TclCertificateStoreLocation::slCurrentUser);
    std::vector<TclCertificate*> candidates;
    for (int i = 0; i < APersonal.Items().Count(); ++i) {
        // The comparison relies on the order of the TSleutel values: Aanwezig and whatever ranks
        // above it qualify. Filtering before the choice means that a certificate without a usable
        // key can neither be picked nor make the serial number ambiguous.
        if (SleutelVan(*APersonal.Items()[i]) >= TSleutel::Aanwezig) {
            candidates.push_back(APersonal.Items()[i]);
        }
    }
    return KiesCertificaat(candidates, AOptions, UitgeversInArchief);
}

// The received request, issued by AIssuer. A request that cannot be read or
// whose signature does not hold is told in Dutch.
std::unique_ptr<TclCertificate> VoorAanvraag(TclCertificateStore& AStore, TclCertificate& AIssuer,
                                             const std::string& AFile)
{
    // SignCSR takes a path, so "-" is turned into the device file for standard input.
    const std::filesystem::path path(AFile == "-" ? std::string("/dev/stdin") : AFile);
    const std::string name = AFile == "-" ? "de standaardinvoer" : "\"" + AFile + "\"";
    try {
        return AStore.SignCSR(&AIssuer, path, 0);
    } catch (const EclCryptError& error) {
        // Separates a request that was readable but whose signature fails from data that is not a
        // request at all. The throw under default passes the caught error on as it is.
        switch (error.ErrorCode()) {
        case platform::code::BadSignature:
            throw Exception("De handtekening van de aanvraag in " + name +
                            " klopt niet: de aanvraag is na het ondertekenen gewijzigd. (" + error.Message() + ")");
        case platform::code::Asn1Corrupt:
        case platform::code::Asn1BadTag:
            throw Exception("In " + name + " staat geen leesbare certificaataanvraag (PKCS#10). (" + error.Message() +
                            ")");
        default: throw;
        }
    } catch (const EInputTooLarge& error) {
        throw Exception("De aanvraag " + name + " is te groot voor een certificaataanvraag. (" + error.Message() + ")");
    } catch (const EStreamError& error) {
        throw Exception("De aanvraag " + name + " kan niet worden gelezen. (" + error.Message() + ")");
    }
}

int RunUitgeven(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(
        AArguments,
        Samen({OnderwerpOpties, SleutelOpties, GebruikOpties, CertificaatOpties, {"aanvraag", "dagen", "uitvoer"}}),
        {"ca", "pem"});
    options.RejectPositional();
    const auto request = options.Value("aanvraag");
    if (request) {
        // Subject and key come from the request, so options that name them are refused rather than
        // silently ignored.
        for (const auto& option : Samen({OnderwerpOpties, SleutelOpties})) {
            if (options.Has(option)) {
                throw TCliUsageError("--" + option + " hoort niet bij --aanvraag: onderwerp en sleutel zijn die van de aanvraag.");
            }
        }
        // Only the requester holds the private key of a request, so self-signing is no choice
        // here. This check also guarantees that issuer is not null where it is dereferenced for
        // VoorAanvraag.
        if (!IsCertificaatGenoemd(options)) {
            throw TCliUsageError("Noem bij --aanvraag de uitgever met --serienummer (en zo nodig --uitgever).");
        }
    }
    const std::string subject = request ? std::string() : OnderwerpVan(options, false);
    const bool ca = options.Has("ca");

    TclCertificateStore store;
    store.SetValidFrom(Today());
    // Dates count in days, so the number is simply added: --dagen 30 from 1 March 00:00 gives 31
    // March 00:00. Without the option it is 365.
    store.SetValidTo(store.ValidFrom() + static_cast<double>(options.WholeNumber("dagen", 1, 36500).value_or(365)));
    // The default depends on the route: --ca wins, also with a request; a request without --ca
    // gets 0, so that no standard usage is put in place of what it asks for; otherwise the
    // standard usage applies.
    store.SetKeyUsage(SleutelgebruikVan(options, ca ? CaSleutelgebruik : request ? 0 : StandaardSleutelgebruik));
    store.SetEnhancedKeyUsage(UitgebreidGebruikVan(options));
    store.SetCertificateAuthority(ca);

    TclCertificateStore personal;
    // issuer points into personal, which is therefore declared at function level. A null issuer
    // selects the self-signed route below.
    TclCertificate* issuer = IsCertificaatGenoemd(options) ? &KiesUitgever(personal, options) : nullptr;
    // With a request KiesSleutel is not called at all. newKey separates a key made for this run
    // from an existing container, and decides below whether the key may be deleted.
    const bool newKey = !request && KiesSleutel(store, options);
    std::unique_ptr<TclCertificate> certificate;
    try {
        certificate = request   ? VoorAanvraag(store, *issuer, *request)
                      : issuer ? store.CreateSigned(issuer, subject, 0)
                               : store.CreateSelfSigned(subject, 0);
        // Inside the try on purpose: an output that cannot be written also has to undo the new
        // key.
        SchrijfResultaat(options, certificate->Context()->Encoded(), CertificateArmour, AContext);
    } catch (...) {
        // A certificate that never left leaves no key behind either.
        if (newKey && !store.KeyName().empty()) {
            try {
                store.DeleteKey(store.KeyName());
            } catch (const std::exception&) {
                // The error that stopped the issuance is the one to tell.
            }
        }
        // Once the inner handler has ended, this rethrows the error that stopped the issuance, not
        // one from DeleteKey.
        throw;
    }

    std::ostream& lines = Meldingen(options, AContext);
    lines << "Uitgegeven: " << Beschrijving(*certificate) << ", geldig tot "
          << FormatDateTime("dd-mm-yyyy", certificate->ValidTo()) << ".\n";
    // Compares the stream objects themselves. Messages on standard output mean that the
    // certificate went to a file, so --uitvoer has a value to dereference.
    if (&lines == &AContext.Out) {
        lines << "Geschreven naar " << *options.Value("uitvoer") << ".\n";
    }
    // For a request there is no key on this side to report.
    if (!request) {
        lines << (newKey ? "Nieuwe sleutel van " + std::to_string(store.KeyLength()) + " bits in de sleutelcontainer "
                         : std::string("Sleutel van de sleutelcontainer "))
              << store.KeyName() << ".\n";
    }
    lines << "Zet het certificaat met 'keurvink-cli certificaten importeer BESTAND' in het archief.\n";
    return ExitOk;
}

// There are no subcommands, so RunUitgeven is registered directly and without a table of further
// help texts.
const TCliRegistration Registration{{"uitgeven",
                                     "geeft testcertificaten uit: zelfondertekend, door een test-CA of voor een "
                                     "aanvraag",
                                     Help, &RunUitgeven}};

}  // namespace
}  // namespace keurvink::cli
