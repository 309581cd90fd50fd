// "keurvink-cli certificaten": the certificates of a store listed, imported,
// exported, removed, and their chain of trust shown.
#include <ostream>

#include "Certificaten.h"
#include "Json.h"
#include "Uitvoer.h"
#include "Wachtwoord.h"
#include "keurvink/DateTime.h"
#include "keurvink/PrivateFile.h"
#include "keurvink/program/CertificaatExport.h"
#include "keurvink/program/CertificaatGegevens.h"
#include "keurvink/program/CertificaatKeten.h"
#include "keurvink/program/CertificaatSleutel.h"
#include "keurvink/program/CertificaatStores.h"

namespace keurvink::cli {
namespace {

// Serves twice: as the help of "certificaten" in the registration below, and as the tail of the
// usage errors for a missing or unknown subcommand.
constexpr const char* Gebruik =
    "Gebruik: keurvink-cli certificaten OPDRACHT [OPTIES]\n"
    "\n"
    "Toont, importeert, exporteert en verwijdert certificaten van de gebruiker (of met --machine\n"
    "van de computer).\n"
    "  lijst      alle certificaten van een store (standaard MY), geldig of niet\n"
    "  importeer  een PKCS#12-, PKCS#7-, certificaat- of intrekkingslijstbestand in de stores\n"
    "  exporteer  het gekozen certificaat naar een bestand\n"
    "  verwijder  het gekozen certificaat uit de store\n"
    "  keten      de keten van het gekozen certificaat met de vertrouwensstatus van elk lid\n"
    "\n"
    "keurvink-cli certificaten OPDRACHT --help toont de opties van een opdracht.\n"
    "\n"
    "Een certificaat kiest u met --serienummer SERIENUMMER (hoofdletters, spaties en dubbele\n"
    "punten doen er niet toe) en waar nodig --uitgever UITGEVER (de hele naam of een deel dat\n"
    "maar bij een uitgever past). Wachtwoorden worden op de terminal gevraagd (zonder echo) of\n"
    "gelezen uit de eerste regel van --wachtwoord-bestand; nooit van de opdrachtregel.\n"
    "\n"
    "Afsluitcode: 0 gelukt, 1 niet gevonden, niets geïmporteerd of keten niet in orde, 2 fout.\n";

// The parser does not read these help texts. An option added to or dropped from a subcommand's
// TCliOptions constructor has to be changed here by hand as well.
constexpr const char* LijstHelp =
    "Gebruik: keurvink-cli certificaten lijst [--store NAAM] [--machine] [--json]\n"
    "\n"
    "Toont alle certificaten van een store, geldig of niet.\n"
    "  --store NAAM  de store: MY (standaard), CA, ROOT of een andere\n"
    "  --machine     de stores van de computer in plaats van die van de gebruiker\n"
    "  --json        als JSON-lijst, met dezelfde sleutels als 'zoek --json'\n"
    "\n"
    "Afsluitcode: 0 gelukt, 2 fout.\n";

constexpr const char* ExporteerHelp =
    "Gebruik: keurvink-cli certificaten exporteer --serienummer S [--uitgever U] [--store NAAM]\n"
    "           [--machine] (--der | --pem | --pfx [--met-keten] [--wachtwoord-bestand BESTAND]) BESTAND\n"
    "\n"
    "Schrijft het gekozen certificaat naar BESTAND (- is de standaarduitvoer).\n"
    "  --der        binair (.cer, .der)\n"
    "  --pem        als Base64-tekst (.pem, .crt)\n"
    "  --pfx        als PKCS#12-bestand met de privésleutel, beschermd met een wachtwoord\n"
    "  --met-keten  neem bij --pfx ook de keten van het certificaat mee\n"
    "\n"
    "Afsluitcode: 0 gelukt, 1 niet gevonden, 2 fout.\n";

constexpr const char* VerwijderHelp =
    "Gebruik: keurvink-cli certificaten verwijder --serienummer S [--uitgever U] [--store NAAM]\n"
    "           [--machine] [--met-sleutel]\n"
    "\n"
    "Haalt het gekozen certificaat uit de store. De privésleutel blijft, tenzij --met-sleutel.\n"
    "\n"
    "Afsluitcode: 0 gelukt, 1 niet gevonden, 2 fout.\n";

// The four values of --intrekking named here must stay the same as the table in Intrekking, which
// compares them literally.
constexpr const char* KetenHelp =
    "Gebruik: keurvink-cli certificaten keten --serienummer S [--uitgever U] [--store NAAM]\n"
    "           [--machine] [--intrekking geen|eind|keten|keten-zonder-root]\n"
    "\n"
    "Toont de keten van het gekozen certificaat, van de root naar het certificaat, met de\n"
    "vertrouwensstatus van elk lid.\n"
    "  --intrekking  welke leden op intrekking worden gecontroleerd (standaard geen)\n"
    "\n"
    "Afsluitcode: 0 de keten is in orde, 1 niet gevonden of de keten is niet in orde, 2 fout.\n";

// The options with a value that exporteer, verwijder and keten have in common. Lijst accepts only
// --store, as it chooses no certificate.
const std::vector<std::string> KeuzeOpties = {"serienummer", "uitgever", "store"};

// Takes the list by value, so the shared KeuzeOpties stays unchanged. Met(KeuzeOpties,
// {"intrekking"}) gives serienummer, uitgever, store and intrekking.
std::vector<std::string> Met(std::vector<std::string> AList, std::initializer_list<const char*> AExtra)
{
    AList.insert(AList.end(), AExtra.begin(), AExtra.end());
    return AList;
}

// MY applies only when the option is absent; "--store=" gives an empty name, not MY.
std::string StoreNaam(const TCliOptions& AOptions)
{
    return AOptions.Value("store").value_or("MY");
}

// In this format "nn" stands for minutes, because "mm" is already the month.
std::string Datum(TDateTime AValue)
{
    return FormatDateTime("dd-mm-yyyy hh:nn:ss", AValue);
}

// Collects borrowed pointers, so the store has to stay open until the JSON is written. An empty
// store passes an empty list.
void LijstAlsJson(TclCertificateStore& AStore, std::ostream& AOut)
{
    std::vector<const TclCertificate*> certificates;
    for (int i = 0; i < AStore.Items().Count(); ++i) {
        certificates.push_back(AStore.Items()[i]);
    }
    SchrijfCertificatenJson(AOut, certificates);
}

// Prints every certificate of the store, valid or not, as JSON or as blocks of text. An empty
// store is no failure: the text form then shows only the heading with count 0, and the exit code
// is ExitOk.
int Lijst(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, {"store"}, {"machine", "json"});
    options.RejectPositional();
    const auto location = LocatieVan(options);
    TclCertificateStore store;
    OpenStore(store, StoreNaam(options), location);
    // Lines about unreadable certificates go to Err before either form is written, so that they
    // cannot end up inside the JSON on Out. They do not change the exit code.
    for (const std::string& line : OnleesbareCertificaten(store)) {
        AContext.Err << line << "\n";
    }
    if (options.Has("json")) {
        LijstAlsJson(store, AContext.Out);
        return ExitOk;
    }
    const int count = store.Items().Count();
    AContext.Out << "Store " << store.StoreName() << " (" << LocatieTekst(location) << "): " << count
                 << (count == 1 ? " certificaat" : " certificaten") << "\n";
    // Read once, so that all certificates in the list are judged against the same moment.
    const TDateTime now = Now();
    for (int i = 0; i < count; ++i) {
        const TclCertificate& c = *store.Items()[i];
        AContext.Out << "\nUitgegeven aan:    " << c.IssuedTo() << "\nUitgegeven door:   " << c.IssuedBy()
                     << "\nSerienummer:       " << c.SerialNumber() << "\nGeldig van:        " << Datum(c.ValidFrom())
                     << "\nGeldig tot:        " << Datum(c.ValidTo()) << " (" << Geldigheid(c, now) << ")";
        // Email and friendly name are optional: an empty one leaves out the whole line. Each item
        // begins with its own newline for that reason, and the private key line closes the block.
        if (!c.Email().empty()) {
            AContext.Out << "\nE-mail:            " << c.Email();
        }
        if (!c.FriendlyName().empty()) {
            AContext.Out << "\nVriendelijke naam: " << c.FriendlyName();
        }
        AContext.Out << "\nPrivésleutel:      " << SleutelTekst(SleutelVan(c), c) << "\n";
    }
    return ExitOk;
}

// Works in a fixed order: check the options, open the store, choose the certificate, ask for a
// password if needed, build the content, and only then write. An error in an early step therefore
// leaves the target file untouched.
int Exporteer(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, Met(KeuzeOpties, {"wachtwoord-bestand"}),
                              {"machine", "der", "pem", "pfx", "met-keten"});
    // Each Has counts as 0 or 1, so the sum is the number of formats given. With --der --pem it is
    // 2 and with none it is 0; both are refused, as is anything but one file name.
    const int forms = options.Has("der") + options.Has("pem") + options.Has("pfx");
    if (forms != 1 || options.Positional().size() != 1) {
        throw TCliUsageError("Gebruik: keurvink-cli certificaten exporteer --serienummer SERIENUMMER "
                             "(--der | --pem | --pfx) BESTAND");
    }
    if (options.Has("met-keten") && !options.Has("pfx")) {
        throw TCliUsageError("--met-keten hoort bij --pfx.");
    }
    const std::string& fileName = options.Positional()[0];
    TclCertificateStore store;
    OpenStore(store, StoreNaam(options), LocatieVan(options));
    // Choosing comes before the password, so that a mistyped serial number fails without the user
    // having to enter one first.
    TclCertificate& certificate = KiesCertificaat(store, options);
    // The check above guarantees exactly one format, so without --der and --pem it must be --pfx.
    const TExportvorm form = options.Has("der") ? TExportvorm::Der
                             : options.Has("pem") ? TExportvorm::Pem
                                                  : TExportvorm::Pkcs12;
    // Stays as constructed for DER and PEM, which carry no private key here and ask for no
    // password.
    TWachtwoord password;
    if (form == TExportvorm::Pkcs12) {
        password = LeesWachtwoord(options.Value("wachtwoord-bestand"), "Wachtwoord voor het nieuwe PFX-bestand", true);
    }
    // The content is complete in memory before any output is opened. When building it throws, an
    // existing file of that name is still as it was.
    const TclCryptData content =
        Certificaatinhoud(store, certificate, form, password.Tekst(), options.Has("met-keten"));
    const bool standardOutput = fileName == "-";
    if (standardOutput) {
        TUitvoer output(fileName, AContext.Out);
        output.Schrijf(content.Bytes());
        output.Sluit();
    } else {
        // A key or certificate file: a new file of mode 0600, renamed into place.
        WritePrivateFile(fileName, content.Bytes());
    }
    // Only a PFX file is expected to hold the private key, so only that form gets a warning when
    // the key could not go along. The file has been written by then and the command still ends
    // with ExitOk; a script sees the difference only on Err.
    if (form == TExportvorm::Pkcs12) {
        const TSleutel key = SleutelVan(certificate);
        if (key != TSleutel::Exporteerbaar) {
            AContext.Err << "Let op: de privésleutel is "
                         << (key == TSleutel::Aanwezig   ? "niet exporteerbaar"
                             : key == TSleutel::PastNiet ? "niet die van dit certificaat"
                                                         : "niet aanwezig")
                         << "; het PFX-bestand bevat alleen het certificaat.\n";
        }
    }
    // With the result on standard output, what was done is a message.
    (standardOutput ? AContext.Err : AContext.Out)
        << "Geëxporteerd naar " << (standardOutput ? "de standaarduitvoer" : fileName) << ": "
        << Beschrijving(certificate) << ".\n";
    return ExitOk;
}

// Opens the store, chooses the certificate and removes it. The choice throws when there is no
// single match, so nothing is removed on a doubtful name. The private key is involved only with
// --met-sleutel.
int Verwijder(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, KeuzeOpties, {"machine", "met-sleutel"});
    options.RejectPositional();
    TclCertificateStore store;
    OpenStore(store, StoreNaam(options), LocatieVan(options));
    TclCertificate& certificate = KiesCertificaat(store, options);
    const TSleutelNaVerwijderen key = VerwijderCertificaat(store, certificate, options.Has("met-sleutel"));
    AContext.Out << "Verwijderd uit de store " << store.StoreName() << ": " << Beschrijving(certificate) << ".\n";
    // Two outcomes for the key get a line of their own; for any other outcome nothing is said
    // about it.
    if (key == TSleutelNaVerwijderen::Verwijderd) {
        AContext.Out << "De privésleutel is verwijderd.\n";
    } else if (key == TSleutelNaVerwijderen::WasErAlNiet) {
        AContext.Out << "De privésleutel was er al niet meer.\n";
    }
    return ExitOk;
}

// Translates the value of --intrekking into the store's revocation flags. Without the option it is
// "geen", so rfNone and no revocation check. The comparison is exact: "Keten" with a capital is
// refused.
TclRevocationFlags Intrekking(const TCliOptions& AOptions)
{
    const std::string value = AOptions.Value("intrekking").value_or("geen");
    for (const auto& [name, flags] : std::vector<std::pair<const char*, TclRevocationFlags>>{
             {"geen", TclRevocationFlags::rfNone},
             {"eind", TclRevocationFlags::rfCheckEndOnly},
             {"keten", TclRevocationFlags::rfCheckAll},
             {"keten-zonder-root", TclRevocationFlags::rfExcludeRoot}}) {
        // Compares text, not addresses, because value is a std::string.
        if (value == name) {
            return flags;
        }
    }
    throw TCliUsageError("--intrekking kent geen, eind, keten en keten-zonder-root.");
}

// Shows the chain of one certificate and turns its status into the exit code, so that a script can
// use the command as a check without reading the text.
int Keten(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, Met(KeuzeOpties, {"intrekking"}), {"machine"});
    options.RejectPositional();
    TclCertificateStore store;
    OpenStore(store, StoreNaam(options), LocatieVan(options));
    // The flags belong to the store and must be set before BouwKeten, which gets no other word of
    // the revocation choice. A wrong value already throws here, before a certificate is chosen.
    store.SetCRLFlags(Intrekking(options));
    TclCertificate& certificate = KiesCertificaat(store, options);

    const TKeten chain = BouwKeten(store, certificate);

    AContext.Out << "Keten van " << Beschrijving(certificate) << ", van de root naar het certificaat:\n";
    // Members are numbered from 1, starting at the root; in a chain of three the chosen
    // certificate is number 3.
    for (std::size_t i = 0; i < chain.Leden.size(); ++i) {
        AContext.Out << "  " << i + 1 << ". " << chain.Leden[i].Beschrijving << ": " << StatusZin(chain.Leden[i].Status)
                     << "\n";
    }
    // Status 0 means that nothing is wrong with the chain as a whole. Any other value is put into
    // words and gives ExitNegative, not an exception, because the check itself did run.
    if (chain.Status == 0) {
        AContext.Out << "Resultaat: de keten is in orde.\n";
        return ExitOk;
    }
    AContext.Out << "Resultaat: de keten is niet in orde: " << StatusZin(chain.Status) << ".\n";
    return ExitNegative;
}

// Passes control to the subcommand named by the first argument and returns its exit code
// unchanged. "lijst --json" runs Lijst with only "--json".
int Certificaten(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    if (AArguments.empty()) {
        throw TCliUsageError(std::string("Noem een opdracht.\n\n") + Gebruik);
    }
    // Relies on the check for an empty list above: begin() + 1 would otherwise lie past the end.
    const std::vector<std::string> rest(AArguments.begin() + 1, AArguments.end());
    using TSubcommand = int (*)(const std::vector<std::string>&, TCliContext&);
    // A new subcommand needs an entry here to run and one in the registration below to have its
    // help found.
    for (const auto& [name, run] : std::vector<std::pair<const char*, TSubcommand>>{
             {"lijst", Lijst}, {"importeer", Importeer}, {"exporteer", Exporteer}, {"verwijder", Verwijder},
             {"keten", Keten}}) {
        if (AArguments[0] == name) {
            return run(rest, AContext);
        }
    }
    throw TCliUsageError("Onbekende opdracht: certificaten " + AArguments[0] + "\n\n" + Gebruik);
}

// Constructed before the command line is handled, which is what puts the command in the registry;
// nothing else refers to this object. ImporteerHelp comes from another source file, but it is
// initialised with a literal and so already has its value, whatever order the files are
// initialised in.
const TCliRegistration Registration{{"certificaten",
                                     "certificaten tonen, importeren, exporteren en verwijderen",
                                     Gebruik,
                                     &Certificaten,
                                     {{"lijst", LijstHelp},
                                      {"importeer", ImporteerHelp},
                                      {"exporteer", ExporteerHelp},
                                      {"verwijder", VerwijderHelp},
                                      {"keten", KetenHelp}}}};

}  // namespace
}  // namespace keurvink::cli
