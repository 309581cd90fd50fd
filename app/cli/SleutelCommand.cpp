// keurvink-cli sleutel: the key containers of the current user made,
// listed and removed.
#include <ostream>

#include "CliCommand.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Keys.h"
#include "keurvink/program/CertificaatGegevens.h"
#include "keurvink/program/CertificaatStores.h"

namespace keurvink::cli {
namespace {

// Runs the three subcommands on key containers that RunSleutel dispatches by name. Maak, Lijst and
// Verwijder parse their own arguments and do the key work through a local TclCertificateStore.
// Lijst and Verwijder also open the personal store and match it with GekoppeldeCertificaten, so
// the certificates shown beside a container are the same ones that block its removal. Failures
// leave as exceptions: TCliUsageError for wrong arguments, TCliNegative for a container that does
// not exist, and other errors translated or passed on.
constexpr const char* Gebruik =
    "Gebruik: keurvink-cli sleutel OPDRACHT [OPTIES]\n"
    "\n"
    "Beheert de sleutelcontainers van de gebruiker: de privésleutels van certificaten en\n"
    "aanvragen, die deze computer niet verlaten.\n"
    "  maak       maakt een nieuwe sleutel in een sleutelcontainer\n"
    "  lijst      toont de sleutelcontainers en de certificaten die erbij horen\n"
    "  verwijder  verwijdert een sleutelcontainer met zijn sleutels\n"
    "\n"
    "keurvink-cli sleutel OPDRACHT --help toont de opties van een opdracht.\n"
    "\n"
    "Afsluitcode: 0 gelukt, 1 de sleutelcontainer bestaat niet, 2 fout.\n";

// The lengths and the default named here are those Maak checks; change both together.
constexpr const char* MaakHelp =
    "Gebruik: keurvink-cli sleutel maak [NAAM] [--bits N] [--handtekening]\n"
    "\n"
    "Maakt een nieuwe RSA-sleutel in de sleutelcontainer NAAM, of zonder NAAM in een nieuwe\n"
    "container met een willekeurige naam, en schrijft de naam van de container. De sleutel is\n"
    "exporteerbaar. Een container die al een sleutel van die soort heeft, blijft zoals hij was.\n"
    "  --bits N        de lengte: 2048 (standaard), 3072 of 4096\n"
    "  --handtekening  een handtekeningsleutel in plaats van een uitwisselingssleutel (die ook\n"
    "                  kan ondertekenen)\n"
    "\n"
    "Afsluitcode: 0 gelukt, 2 fout (ook: de container heeft al zo'n sleutel).\n";

constexpr const char* LijstHelp =
    "Gebruik: keurvink-cli sleutel lijst\n"
    "\n"
    "Toont elke sleutelcontainer van de gebruiker, de oudste eerst: de naam, de soort en lengte\n"
    "van de sleutel, of hij exporteerbaar is, en de certificaten in het persoonlijke archief\n"
    "die bij deze sleutel horen.\n"
    "\n"
    "Afsluitcode: 0 gelukt, 2 fout.\n";

constexpr const char* VerwijderHelp =
    "Gebruik: keurvink-cli sleutel verwijder NAAM [--forceer]\n"
    "\n"
    "Verwijdert de sleutelcontainer NAAM met zijn sleutels. Een sleutel waar een certificaat in\n"
    "het persoonlijke archief bij hoort, blijft staan, tenzij --forceer: zonder sleutel kan dat\n"
    "certificaat niet meer ondertekenen. Verwijder het certificaat liever samen met zijn sleutel\n"
    "('keurvink-cli certificaten verwijder --met-sleutel').\n"
    "\n"
    "Afsluitcode: 0 verwijderd, 1 de sleutelcontainer bestaat niet, 2 fout (ook: er hoort een\n"
    "certificaat bij).\n";

// The certificates of the personal store whose key is in the container.
std::vector<TclCertificate*> GekoppeldeCertificaten(TclCertificateStore& APersonal, const std::string& AContainer)
{
    // Holds the same pointers as APersonal's list, so the result is for use while that store is
    // alive; both callers keep the two in one scope.
    std::vector<TclCertificate*> linked;
    for (int i = 0; i < APersonal.Items().Count(); ++i) {
        TclCertificate* certificate = APersonal.Items()[i];
        const auto info = platform::GetKeyProvInfo(*certificate->Context());
        // A container name identifies a key only within one provider and one keyset. A certificate
        // whose key is in a container of the same name, but under another provider or in the
        // machine keyset, is therefore not linked. The container name must match exactly, the
        // provider name without regard to ASCII case. The test on info comes first because a
        // certificate may have no key information.
        if (info && info->ContainerName == AContainer && AsciiSameText(info->ProviderName, APersonal.CSP()) &&
            (info->Flags & platform::AcquireMachineKeyset) == 0) {
            linked.push_back(certificate);
        }
    }
    return linked;
}

std::string SoortTekst(TclCertificateKeyType AKeyType)
{
    // Any type other than ktSignature reads as an exchange key. Maak puts "sleutel" straight
    // behind the word, as in "handtekeningsleutel", so it must not end in a space.
    return AKeyType == TclCertificateKeyType::ktSignature ? "handtekening" : "uitwisseling";
}

int Maak(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, {"bits"}, {"handtekening"});
    if (options.Positional().size() > 1) {
        throw TCliUsageError("Geef hoogstens een naam voor de sleutelcontainer.");
    }
    // The range alone is not enough: 2500 lies between 2048 and 4096, and the next test refuses
    // it. Without --bits the value is 2048.
    const auto bits = options.WholeNumber("bits", 2048, 4096).value_or(2048);
    if (bits != 2048 && bits != 3072 && bits != 4096) {
        throw TCliUsageError("--bits is 2048, 3072 of 4096.");
    }
    // No argument gives a generated name. An explicit empty argument still counts as one
    // positional, so it arrives here as an empty name and is refused below instead of being
    // replaced by a generated one.
    const std::string name = options.Positional().empty() ? platform::NewContainerName() : options.Positional()[0];
    if (name.empty()) {
        throw TCliUsageError("De naam van de sleutelcontainer mag niet leeg zijn.");
    }
    TclCertificateStore store;
    // CreateKey receives only the name, so length and type have to be set on the store before it
    // is called.
    store.SetKeyLength(static_cast<int>(bits));
    store.SetKeyType(options.Has("handtekening") ? TclCertificateKeyType::ktSignature
                                                 : TclCertificateKeyType::ktKeyExchange);
    try {
        store.CreateKey(name);
    } catch (const EclCryptError& error) {
        // Only the code for an existing key gets a message of its own; the store still holds the
        // requested type, which names the kind that is taken. Other errors go on unchanged.
        if (error.ErrorCode() == KeyExistsCode) {
            throw Exception("De sleutelcontainer \"" + name + "\" heeft al een " + SoortTekst(store.KeyType()) +
                            "sleutel; kies een andere naam. (" + error.Message() + ")");
        }
        throw;
    }
    // Standard output gets the bare name, so that a script can capture a generated one; the
    // sentence for the reader goes to standard error.
    AContext.Out << name << "\n";
    AContext.Err << "Een " << SoortTekst(store.KeyType()) << "sleutel van " << bits
                 << " bits is gemaakt in de sleutelcontainer " << name << ".\n";
    return ExitOk;
}

int Lijst(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, {}, {});
    options.RejectPositional();
    TclCertificateStore store;
    TStringList names;
    store.GetKeyList(names);
    TclCertificateStore personal;
    OpenStore(personal, "MY", TclCertificateStoreLocation::slCurrentUser);
    // Nothing is sorted here: the oldest-first order that the help promises has to come from
    // GetKeyList.
    for (const auto& name : names) {
        const auto key = store.GetKey(name);
        AContext.Out << name << ": ";
        // Length 0 stands for a container without a key, for which type, algorithm and
        // exportability are left out.
        if (key->Length() == 0) {
            AContext.Out << "leeg";
        } else {
            AContext.Out << SoortTekst(key->KeyType()) << ", " << key->AlgorithmName() << " " << key->Length()
                         << " bits, " << (key->Exportable() ? "exporteerbaar" : "niet exporteerbaar");
        }
        for (const TclCertificate* certificate : GekoppeldeCertificaten(personal, name)) {
            AContext.Out << "; certificaat " << Beschrijving(*certificate);
        }
        AContext.Out << "\n";
    }
    // With no containers standard output stays empty and the exit code is still ExitOk; only
    // standard error tells.
    if (names.IsEmpty()) {
        AContext.Err << "Er zijn geen sleutelcontainers.\n";
    }
    return ExitOk;
}

int Verwijder(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, {}, {"forceer"});
    if (options.Positional().size() != 1) {
        throw TCliUsageError("Noem precies een sleutelcontainer ('keurvink-cli sleutel lijst' toont ze).");
    }
    const std::string& name = options.Positional()[0];
    TclCertificateStore store;
    try {
        // Called only to find out whether the container exists, before the personal store is
        // opened or anything is deleted. BadKeyset becomes the negative answer; another failure is
        // rethrown, so that it is not mistaken for a missing container.
        store.GetKey(name);
    } catch (const EclCryptError& error) {
        if (error.ErrorCode() == platform::code::BadKeyset) {
            throw TCliNegative("De sleutelcontainer \"" + name + "\" bestaat niet ('keurvink-cli sleutel lijst' toont "
                               "ze).");
        }
        throw;
    }
    TclCertificateStore personal;
    OpenStore(personal, "MY", TclCertificateStoreLocation::slCurrentUser);
    const auto linked = GekoppeldeCertificaten(personal, name);
    // The linked certificates are looked up even with --forceer, which only skips this refusal;
    // the certificates themselves stay in the store. When several are linked, the message names
    // just the first.
    if (!linked.empty() && !options.Has("forceer")) {
        throw Exception("De sleutel in \"" + name + "\" hoort bij het certificaat " + Beschrijving(*linked.front()) +
                        "; zonder sleutel kan dat niet meer ondertekenen. Verwijder het certificaat met zijn sleutel "
                        "('keurvink-cli certificaten verwijder --met-sleutel'), of gebruik --forceer.");
    }
    store.DeleteKey(name);
    AContext.Out << "De sleutelcontainer " << name << " is verwijderd.\n";
    return ExitOk;
}

int RunSleutel(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    // The names in this table select the handler and must agree with those in the help table of
    // Registration below.
    return RunOpdracht("sleutel", Gebruik, {{"maak", Maak}, {"lijst", Lijst}, {"verwijder", Verwijder}}, AArguments,
                       AContext);
}

const TCliRegistration Registration{{"sleutel",
                                     "maakt, toont en verwijdert sleutelcontainers",
                                     Gebruik,
                                     &RunSleutel,
                                     {{"maak", MaakHelp}, {"lijst", LijstHelp}, {"verwijder", VerwijderHelp}}}};

}  // namespace
}  // namespace keurvink::cli
