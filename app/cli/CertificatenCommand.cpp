// "keurvink-cli certificaten": the certificates of a store listed, imported,
// exported, removed, and their chain of trust shown.
#include <cstdio>
#include <ostream>

#include "Certificaten.h"
#include "Wachtwoord.h"
#include "keurvink/DateTime.h"
#include "keurvink/platform/CertChain.h"
#include "keurvink/platform/Keys.h"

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

void GeenBestanden(const TCliOptions& AOptions)
{
    if (!AOptions.Positional().empty()) {
        throw TCliUsageError("Onverwacht argument: " + AOptions.Positional()[0]);
    }
}

std::string StoreNaam(const TCliOptions& AOptions)
{
    return AOptions.Value("store").value_or("MY");
}

std::string Datum(TDateTime AValue)
{
    return FormatDateTime("dd-mm-yyyy hh:nn:ss", AValue);
}

std::string Geldigheid(const TclCertificate& ACertificate, TDateTime ANow)
{
    if (ANow < ACertificate.ValidFrom()) {
        return "nog niet geldig";
    }
    return ANow > ACertificate.ValidTo() ? "verlopen" : "geldig";
}

std::string SleutelTekst(const TclCertificate& ACertificate)
{
    switch (SleutelVan(ACertificate)) {
    case TSleutel::Geen: return "geen";
    case TSleutel::Ontbreekt: return "gekoppeld, maar niet aanwezig (" + ACertificate.PrivateKey() + ")";
    case TSleutel::Aanwezig: return "aanwezig, niet exporteerbaar";
    case TSleutel::Exporteerbaar: return "aanwezig, exporteerbaar";
    }
    return {};
}

std::string Json(const std::string& AText)
{
    std::string json = "\"";
    for (const char c : AText) {
        switch (c) {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\n': json += "\\n"; break;
        case '\r': json += "\\r"; break;
        case '\t': json += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                json += escaped;
            } else {
                json += c;
            }
        }
    }
    return json + "\"";
}

void LijstAlsJson(TclCertificateStore& AStore, std::ostream& AOut)
{
    AOut << "[";
    for (int i = 0; i < AStore.Items().Count(); ++i) {
        const TclCertificate& c = *AStore.Items()[i];
        AOut << (i == 0 ? "\n" : ",\n") << "  {\"IssuedTo\": " << Json(c.IssuedTo())
             << ", \"IssuedBy\": " << Json(c.IssuedBy()) << ", \"SerialNumber\": " << Json(c.SerialNumber())
             << ", \"ValidFrom\": " << Json(FormatIso8601Local(c.ValidFrom()))
             << ", \"ValidTo\": " << Json(FormatIso8601Local(c.ValidTo())) << ", \"Email\": " << Json(c.Email())
             << ", \"Subject\": " << Json(c.Subject()) << ", \"FriendlyName\": " << Json(c.FriendlyName())
             << ", \"Usage\": " << Json(c.Usage()) << ", \"PrivateKey\": " << Json(c.PrivateKey())
             << ", \"HasPrivateKey\": " << (SleutelVan(c) >= TSleutel::Aanwezig ? "true" : "false") << "}";
    }
    AOut << (AStore.Items().Count() > 0 ? "\n]\n" : "]\n");
}

int Lijst(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, {"store"}, {"machine", "json"});
    GeenBestanden(options);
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
        AContext.Out << "\nPrivésleutel:      " << SleutelTekst(c) << "\n";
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
    if (options.Has("der")) {
        TMemoryStream der;
        store.ExportToCER(&certificate, der, false);
        WriteFileBytes(fileName, der.Bytes());
    } else if (options.Has("pem")) {
        store.ExportToCER(&certificate, fileName);
    } else {
        const TSleutel key = SleutelVan(certificate);
        const TWachtwoord password =
            LeesWachtwoord(options.Value("wachtwoord-bestand"), "Wachtwoord voor het nieuwe PFX-bestand", true);
        store.ExportToPFX(&certificate, fileName, password.Tekst(), options.Has("met-keten"));
        if (key != TSleutel::Exporteerbaar) {
            AContext.Out << "Let op: de privésleutel is "
                         << (key == TSleutel::Aanwezig ? "niet exporteerbaar" : "niet aanwezig")
                         << "; het PFX-bestand bevat alleen het certificaat.\n";
        }
    }
    AContext.Out << "Geëxporteerd naar " << fileName.string() << ": " << Beschrijving(certificate) << ".\n";
    return ExitOk;
}

int Verwijder(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, KeuzeOpties, {"machine", "met-sleutel"});
    GeenBestanden(options);
    TclCertificateStore store;
    OpenStore(store, StoreNaam(options), LocatieVan(options));
    TclCertificate& certificate = KiesCertificaat(store, options);
    const auto key = platform::GetKeyProvInfo(*certificate.Context());
    store.Uninstall(&certificate);
    AContext.Out << "Verwijderd uit de store " << store.StoreName() << ": " << Beschrijving(certificate) << ".\n";
    if (options.Has("met-sleutel") && key) {
        try {
            platform::TKeyProvider::Acquire(key->ContainerName, key->ProviderName, key->ProviderType,
                                            platform::AcquireDeleteKeyset | (key->Flags & platform::AcquireMachineKeyset));
            AContext.Out << "De privésleutel is verwijderd.\n";
        } catch (const EclCryptError&) {
            AContext.Out << "De privésleutel was er al niet meer.\n";
        }
    }
    return ExitOk;
}

// The conditions of a trust status word, in Dutch.
std::vector<std::string> StatusTeksten(std::uint32_t AStatus)
{
    namespace trust = platform::trust;
    static const std::vector<std::pair<std::uint32_t, const char*>> texts = {
        {trust::IsNotTimeValid, "niet geldig op dit moment (verlopen of nog niet geldig)"},
        {trust::IsRevoked, "ingetrokken"},
        {trust::IsNotSignatureValid, "handtekening klopt niet"},
        {trust::IsNotValidForUsage, "niet bedoeld voor dit gebruik"},
        {trust::IsUntrustedRoot, "root wordt niet vertrouwd"},
        {trust::RevocationStatusUnknown, "intrekkingsstatus onbekend"},
        {trust::IsOfflineRevocation, "geen intrekkingslijst beschikbaar"},
        {trust::InvalidExtension, "ongeldige of niet-aanvaarde extensie"},
        {trust::InvalidPolicyConstraints, "beleidsbeperkingen niet gehaald"},
        {trust::InvalidBasicConstraints, "mag geen certificaten uitgeven"},
        {trust::InvalidNameConstraints | trust::HasNotSupportedNameConstraint | trust::HasNotPermittedNameConstraint |
             trust::HasExcludedNameConstraint,
         "naambeperkingen niet gehaald"},
        {trust::IsPartialChain, "keten onvolledig: een uitgever ontbreekt"},
        {trust::HasWeakSignature, "zwakke handtekening"},
        {trust::HasNotSupportedCriticalExt, "onbekende kritieke extensie"},
    };
    std::vector<std::string> found;
    for (const auto& [bits, text] : texts) {
        if (AStatus & bits) {
            found.emplace_back(text);
        }
    }
    return found;
}

std::string Samen(const std::vector<std::string>& ATexts)
{
    std::string joined;
    for (const auto& text : ATexts) {
        joined += (joined.empty() ? "" : "; ") + text;
    }
    return joined;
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
    GeenBestanden(options);
    TclCertificateStore store;
    OpenStore(store, StoreNaam(options), LocatieVan(options));
    store.SetCRLFlags(Intrekking(options));
    TclCertificate& certificate = KiesCertificaat(store, options);

    struct TLid {
        std::string Naam;
        std::uint32_t Status;
    };
    std::vector<TLid> members;
    store.OnCertificateVerified = [&](TObject*, TclCertificate* AMember, std::uint32_t AStatus, std::uint32_t) {
        members.push_back({Beschrijving(*AMember), AStatus});
    };
    const std::uint32_t status = store.Verify(&certificate);

    AContext.Out << "Keten van " << Beschrijving(certificate) << ", van de root naar het certificaat:\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto problems = StatusTeksten(members[i].Status);
        AContext.Out << "  " << i + 1 << ". " << members[i].Naam << ": "
                     << (problems.empty() ? "in orde" : Samen(problems)) << "\n";
    }
    if (status == 0) {
        AContext.Out << "Resultaat: de keten is in orde.\n";
        return ExitOk;
    }
    AContext.Out << "Resultaat: de keten is niet in orde: " << Samen(StatusTeksten(status)) << ".\n";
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
