// "keurvink-cli certificaten": the certificates of a store listed, imported,
// exported, removed, and their chain of trust shown.
#include <ostream>

#include "Certificaten.h"
#include "Json.h"
#include "Wachtwoord.h"
#include "keurvink/DateTime.h"
#include "keurvink/program/CertificaatExport.h"
#include "keurvink/program/CertificaatGegevens.h"
#include "keurvink/program/CertificaatKeten.h"
#include "keurvink/program/CertificaatSleutel.h"
#include "keurvink/program/CertificaatStores.h"

namespace keurvink::cli {
namespace {

constexpr const char* Gebruik =
    "Gebruik: keurvink-cli certificaten OPDRACHT [OPTIES]\n"
    "\n"
    "  lijst [--store NAAM] [--machine] [--json]\n"
    "      Alle certificaten van een store (standaard MY), geldig of niet.\n"
    "  importeer BESTAND [--machine] [--vertrouw-root] [--wachtwoord-bestand BESTAND]\n"
    "      Een PKCS#12-bestand (.pfx/.p12), een PKCS#7-bestand of een certificaat (DER of PEM).\n"
    "      Het certificaat met privésleutel gaat naar MY, CA-certificaten naar CA en een root\n"
    "      alleen met --vertrouw-root naar ROOT.\n"
    "  exporteer (--der | --pem | --pfx [--met-keten] [--wachtwoord-bestand BESTAND]) BESTAND\n"
    "      Schrijft het gekozen certificaat; --pfx neemt de privésleutel mee.\n"
    "  verwijder [--met-sleutel]\n"
    "      Haalt het gekozen certificaat uit de store; --met-sleutel verwijdert ook de privésleutel.\n"
    "  keten [--intrekking geen|eind|keten|keten-zonder-root]\n"
    "      De keten van het gekozen certificaat met de vertrouwensstatus van elk lid.\n"
    "\n"
    "  Een certificaat kiest u met --serienummer SERIENUMMER en, waar dat niet uniek is,\n"
    "  --uitgever UITGEVER; exporteer, verwijder en keten kennen ook --store en --machine.\n"
    "  Wachtwoorden worden op de terminal gevraagd (zonder echo) of gelezen uit de eerste\n"
    "  regel van --wachtwoord-bestand; nooit van de opdrachtregel.\n"
    "\n"
    "Afsluitcode: 0 gelukt, 1 niet gevonden, niets geïmporteerd of keten niet in orde, 2 fout.\n";

const std::vector<std::string> KeuzeOpties = {"serienummer", "uitgever", "store"};

std::vector<std::string> Met(std::vector<std::string> AList, std::initializer_list<const char*> AExtra)
{
    AList.insert(AList.end(), AExtra.begin(), AExtra.end());
    return AList;
}

std::string StoreNaam(const TCliOptions& AOptions)
{
    return AOptions.Value("store").value_or("MY");
}

std::string Datum(TDateTime AValue)
{
    return FormatDateTime("dd-mm-yyyy hh:nn:ss", AValue);
}

void LijstAlsJson(TclCertificateStore& AStore, std::ostream& AOut)
{
    AOut << "[";
    for (int i = 0; i < AStore.Items().Count(); ++i) {
        const TclCertificate& c = *AStore.Items()[i];
        AOut << (i == 0 ? "\n" : ",\n") << "  {\"IssuedTo\": " << JsonQuoted(c.IssuedTo())
             << ", \"IssuedBy\": " << JsonQuoted(c.IssuedBy()) << ", \"SerialNumber\": " << JsonQuoted(c.SerialNumber())
             << ", \"ValidFrom\": " << JsonQuoted(FormatIso8601Local(c.ValidFrom()))
             << ", \"ValidTo\": " << JsonQuoted(FormatIso8601Local(c.ValidTo())) << ", \"Email\": " << JsonQuoted(c.Email())
             << ", \"Subject\": " << JsonQuoted(c.Subject()) << ", \"FriendlyName\": " << JsonQuoted(c.FriendlyName())
             << ", \"Usage\": " << JsonQuoted(c.Usage()) << ", \"PrivateKey\": " << JsonQuoted(c.PrivateKey())
             << ", \"HasPrivateKey\": " << (SleutelVan(c) >= TSleutel::Aanwezig ? "true" : "false") << "}";
    }
    AOut << (AStore.Items().Count() > 0 ? "\n]\n" : "]\n");
}

int Lijst(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, {"store"}, {"machine", "json"});
    options.RejectPositional();
    const auto location = LocatieVan(options);
    TclCertificateStore store;
    OpenStore(store, StoreNaam(options), location);
    if (options.Has("json")) {
        LijstAlsJson(store, AContext.Out);
        return ExitOk;
    }
    const int count = store.Items().Count();
    AContext.Out << "Store " << store.StoreName() << " (" << LocatieTekst(location) << "): " << count
                 << (count == 1 ? " certificaat" : " certificaten") << "\n";
    const TDateTime now = Now();
    for (int i = 0; i < count; ++i) {
        const TclCertificate& c = *store.Items()[i];
        AContext.Out << "\nUitgegeven aan:    " << c.IssuedTo() << "\nUitgegeven door:   " << c.IssuedBy()
                     << "\nSerienummer:       " << c.SerialNumber() << "\nGeldig van:        " << Datum(c.ValidFrom())
                     << "\nGeldig tot:        " << Datum(c.ValidTo()) << " (" << Geldigheid(c, now) << ")";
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

int Exporteer(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, Met(KeuzeOpties, {"wachtwoord-bestand"}),
                              {"machine", "der", "pem", "pfx", "met-keten"});
    const int forms = options.Has("der") + options.Has("pem") + options.Has("pfx");
    if (forms != 1 || options.Positional().size() != 1) {
        throw TCliUsageError("Gebruik: keurvink-cli certificaten exporteer --serienummer SERIENUMMER "
                             "(--der | --pem | --pfx) BESTAND");
    }
    if (options.Has("met-keten") && !options.Has("pfx")) {
        throw TCliUsageError("--met-keten hoort bij --pfx.");
    }
    const std::filesystem::path fileName = options.Positional()[0];
    TclCertificateStore store;
    OpenStore(store, StoreNaam(options), LocatieVan(options));
    TclCertificate& certificate = KiesCertificaat(store, options);
    if (options.Has("der") || options.Has("pem")) {
        ExporteerCertificaat(store, certificate, options.Has("der") ? TExportvorm::Der : TExportvorm::Pem, fileName);
    } else {
        const TSleutel key = SleutelVan(certificate);
        const TWachtwoord password =
            LeesWachtwoord(options.Value("wachtwoord-bestand"), "Wachtwoord voor het nieuwe PFX-bestand", true);
        ExporteerCertificaat(store, certificate, TExportvorm::Pkcs12, fileName, password.Tekst(),
                             options.Has("met-keten"));
        if (key != TSleutel::Exporteerbaar) {
            AContext.Out << "Let op: de privésleutel is "
                         << (key == TSleutel::Aanwezig   ? "niet exporteerbaar"
                             : key == TSleutel::PastNiet ? "niet die van dit certificaat"
                                                         : "niet aanwezig")
                         << "; het PFX-bestand bevat alleen het certificaat.\n";
        }
    }
    AContext.Out << "Geëxporteerd naar " << fileName.string() << ": " << Beschrijving(certificate) << ".\n";
    return ExitOk;
}

int Verwijder(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, KeuzeOpties, {"machine", "met-sleutel"});
    options.RejectPositional();
    TclCertificateStore store;
    OpenStore(store, StoreNaam(options), LocatieVan(options));
    TclCertificate& certificate = KiesCertificaat(store, options);
    const TSleutelNaVerwijderen key = VerwijderCertificaat(store, certificate, options.Has("met-sleutel"));
    AContext.Out << "Verwijderd uit de store " << store.StoreName() << ": " << Beschrijving(certificate) << ".\n";
    if (key == TSleutelNaVerwijderen::Verwijderd) {
        AContext.Out << "De privésleutel is verwijderd.\n";
    } else if (key == TSleutelNaVerwijderen::WasErAlNiet) {
        AContext.Out << "De privésleutel was er al niet meer.\n";
    }
    return ExitOk;
}

TclRevocationFlags Intrekking(const TCliOptions& AOptions)
{
    const std::string value = AOptions.Value("intrekking").value_or("geen");
    for (const auto& [name, flags] : std::vector<std::pair<const char*, TclRevocationFlags>>{
             {"geen", TclRevocationFlags::rfNone},
             {"eind", TclRevocationFlags::rfCheckEndOnly},
             {"keten", TclRevocationFlags::rfCheckAll},
             {"keten-zonder-root", TclRevocationFlags::rfExcludeRoot}}) {
        if (value == name) {
            return flags;
        }
    }
    throw TCliUsageError("--intrekking kent geen, eind, keten en keten-zonder-root.");
}

int Keten(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, Met(KeuzeOpties, {"intrekking"}), {"machine"});
    options.RejectPositional();
    TclCertificateStore store;
    OpenStore(store, StoreNaam(options), LocatieVan(options));
    store.SetCRLFlags(Intrekking(options));
    TclCertificate& certificate = KiesCertificaat(store, options);

    const TKeten chain = BouwKeten(store, certificate);

    AContext.Out << "Keten van " << Beschrijving(certificate) << ", van de root naar het certificaat:\n";
    for (std::size_t i = 0; i < chain.Leden.size(); ++i) {
        AContext.Out << "  " << i + 1 << ". " << chain.Leden[i].Beschrijving << ": " << StatusZin(chain.Leden[i].Status)
                     << "\n";
    }
    if (chain.Status == 0) {
        AContext.Out << "Resultaat: de keten is in orde.\n";
        return ExitOk;
    }
    AContext.Out << "Resultaat: de keten is niet in orde: " << StatusZin(chain.Status) << ".\n";
    return ExitNegative;
}

int Certificaten(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    if (AArguments.empty() || AArguments[0] == "--help" || AArguments[0] == "-h") {
        (AArguments.empty() ? AContext.Err : AContext.Out) << Gebruik;
        return AArguments.empty() ? ExitError : ExitOk;
    }
    const std::vector<std::string> rest(AArguments.begin() + 1, AArguments.end());
    using TSubcommand = int (*)(const std::vector<std::string>&, TCliContext&);
    for (const auto& [name, run] : std::vector<std::pair<const char*, TSubcommand>>{
             {"lijst", Lijst}, {"importeer", Importeer}, {"exporteer", Exporteer}, {"verwijder", Verwijder},
             {"keten", Keten}}) {
        if (AArguments[0] == name) {
            try {
                return run(rest, AContext);
            } catch (const TNietGevonden& error) {
                AContext.Err << error.Message() << "\n";
                return ExitNegative;
            }
        }
    }
    throw TCliUsageError("Onbekende opdracht: certificaten " + AArguments[0] + "\n\n" + Gebruik);
}

const TCliRegistration Registration{{"certificaten", "certificaten tonen, importeren, exporteren en verwijderen",
                                     &Certificaten}};

}  // namespace
}  // namespace keurvink::cli
