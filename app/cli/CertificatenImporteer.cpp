// "certificaten importeer": a PKCS#12, PKCS#7, DER or armoured file into the
// system stores. The certificate with its key, and any other end-entity
// certificate, goes to MY; other CA certificates go to CA; a self-signed root
// goes to ROOT only when the user says it is to be trusted. The import is all
// or nothing: a failed step takes back what the earlier ones did, key
// containers included.
#include <ostream>

#include "Certificaten.h"
#include "Wachtwoord.h"
#include "keurvink/Base64.h"
#include "keurvink/platform/CertChain.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Keys.h"
#include "keurvink/platform/Pfx.h"

namespace keurvink::cli {
namespace {

constexpr const char* Footer = "-----END CERTIFICATE-----";

// Whether the file is text in the armoured form: its first line opens an armour.
bool IsArmoured(const TBytes& AContent)
{
    const std::string_view text(reinterpret_cast<const char*>(AContent.data()), AContent.size());
    return text.substr(0, text.find_first_of("\r\n")).find("-----BEGIN") != std::string_view::npos;
}

// A text file may hold several armoured certificates, one after the other.
// Each runs up to its footer line; the last one runs to the end of the file,
// so that text after the last footer (an empty line too) makes it fail as
// the armour rules say.
void ImporteerTekst(TclCertificateStore& ABron, const TBytes& AContent)
{
    const std::string text(AContent.begin(), AContent.end());
    std::size_t start = 0;
    for (std::size_t footer = text.find(Footer); footer != std::string::npos; footer = text.find(Footer, start)) {
        std::size_t end = footer + std::char_traits<char>::length(Footer);
        if (end < text.size() && text[end] == '\r') {
            ++end;
        }
        if (end < text.size() && text[end] == '\n') {
            ++end;
        }
        if (end >= text.size()) {
            break;
        }
        TMemoryStream block(std::string_view(text).substr(start, end - start));
        ABron.ImportFromCER(block);
        start = end;
    }
    const std::string rest = text.substr(start);
    if (ABron.Items().Count() > 0 && rest.find_first_not_of(" \t\r\n") == std::string::npos) {
        throw Exception("Na de laatste regel \"" + std::string(Footer) +
                        "\" staat nog een lege regel of andere tekst; zo is het geen geldig PEM-bestand.");
    }
    TMemoryStream last(rest);
    ABron.ImportFromCER(last);
}

void ImporteerPfx(TclCertificateStore& ABron, const TBytes& AContent, const std::filesystem::path& AFileName,
                  const TCliOptions& AOptions)
{
    const TWachtwoord password = LeesWachtwoord(AOptions.Value("wachtwoord-bestand"),
                                                "Wachtwoord van " + AFileName.filename().string(), false);
    TclCertificateImportFlags flags{TclCertificateImportFlag::ifMakeExportable};
    if (LocatieVan(AOptions) == TclCertificateStoreLocation::slLocalMachine) {
        flags.insert(TclCertificateImportFlag::ifMachineKeyset);
    }
    TMemoryStream stream(AContent);
    try {
        ABron.ImportFromPFX(stream, password.Tekst(), flags);
    } catch (const EclCryptError& error) {
        if (error.ErrorCode() == platform::code::InvalidPassword) {
            throw Exception("Het wachtwoord van het PKCS#12-bestand is onjuist.");
        }
        throw;
    }
}

void ImporteerBinair(TclCertificateStore& ABron, const TBytes& AContent)
{
    TMemoryStream stream(AContent);
    try {
        ABron.ImportFromCER(stream);
    } catch (const EclCryptError& asCertificate) {
        try {
            ABron.ImportFromMessage(TclCryptData(AContent));
        } catch (const EclCryptError&) {
            throw Exception("Het bestand is geen certificaat, PKCS#7- of PKCS#12-bestand (" + asCertificate.Message() +
                            ").");
        }
    }
}

void LeesBestand(TclCertificateStore& ABron, const std::filesystem::path& AFileName, const TCliOptions& AOptions)
{
    TBytes content;
    try {
        content = ReadFileBytes(AFileName);
    } catch (const EStreamError& error) {
        throw Exception("Het bestand kan niet worden gelezen: " + error.Message());
    }
    try {
        if (IsArmoured(content)) {
            ImporteerTekst(ABron, content);
        } else if (platform::PfxIsPfxBlob(content)) {
            ImporteerPfx(ABron, content, AFileName, AOptions);
        } else {
            ImporteerBinair(ABron, content);
        }
    } catch (const EBase64Error& error) {
        throw Exception("Het bestand \"" + AFileName.string() +
                        "\" bevat tekens die niet in Base64-tekst horen: " + error.Message());
    } catch (const EclCryptError& error) {
        throw Exception("Het bestand \"" + AFileName.string() + "\" kan niet worden geïmporteerd: " + error.Message());
    }
}

// The key containers that the import made, removed again unless the import
// went through.
class TSleutelsVanImport {
public:
    explicit TSleutelsVanImport(TclCertificateStore& ABron) : FBron(ABron) {}
    ~TSleutelsVanImport()
    {
        if (FBehouden) {
            return;
        }
        for (int i = 0; i < FBron.Items().Count(); ++i) {
            const auto info = platform::GetKeyProvInfo(*FBron.Items()[i]->Context());
            if (!info) {
                continue;
            }
            try {
                platform::TKeyProvider::Acquire(info->ContainerName, info->ProviderName, info->ProviderType,
                                                platform::AcquireDeleteKeyset |
                                                    (info->Flags & platform::AcquireMachineKeyset));
            } catch (const std::exception&) {
                // Two certificates may share one container: gone already.
            }
        }
    }
    TSleutelsVanImport(const TSleutelsVanImport&) = delete;
    TSleutelsVanImport& operator=(const TSleutelsVanImport&) = delete;
    void Behoud() noexcept { FBehouden = true; }

private:
    TclCertificateStore& FBron;
    bool FBehouden = false;
};

struct TPlaatsing {
    TclCertificate* Certificaat;
    std::string Store;  // empty: not installed
    std::string Melding;
};

std::vector<TPlaatsing> Plan(TclCertificateStore& ABron, TclCertificateStoreLocation ALocation, bool AVertrouwRoot)
{
    std::vector<TPlaatsing> plan;
    TclCertificateStore target;
    target.SetStoreLocation(ALocation);
    for (int i = 0; i < ABron.Items().Count(); ++i) {
        TclCertificate* certificate = ABron.Items()[i];
        const platform::TCertContext& context = *certificate->Context();
        const bool withKey = SleutelVan(*certificate) != TSleutel::Geen;
        TPlaatsing placement{certificate, "MY", {}};
        if (!withKey && platform::IsCertificateAuthority(context)) {
            placement.Store = platform::IsSelfSignedCertificate(context) ? "ROOT" : "CA";
        }
        if (placement.Store == "ROOT" && !AVertrouwRoot) {
            placement.Store.clear();
            placement.Melding = "Niet geïmporteerd: " + Beschrijving(*certificate) +
                                " is een root; gebruik --vertrouw-root om die als vertrouwd te installeren.";
            plan.push_back(placement);
            continue;
        }
        target.SetStoreName(placement.Store);
        if (target.IsInstalled(certificate)) {
            if (placement.Store == "MY") {
                throw Exception("Het certificaat " + Beschrijving(*certificate) +
                                " staat al in de store MY; verwijder het eerst met 'keurvink-cli certificaten "
                                "verwijder'.");
            }
            placement.Melding = "Staat al in " + placement.Store + ": " + Beschrijving(*certificate) + ".";
            placement.Store.clear();
        }
        plan.push_back(placement);
    }
    return plan;
}

// Removes a certificate this import added to a store again.
void NeemTerug(const TPlaatsing& APlaatsing, TclCertificateStoreLocation ALocation)
{
    TclCertificateStore target;
    target.Open(APlaatsing.Store, ALocation);
    for (int i = 0; i < target.Items().Count(); ++i) {
        if (target.Items()[i]->Context()->Sha1() == APlaatsing.Certificaat->Context()->Sha1()) {
            target.Uninstall(target.Items()[i]);
            return;
        }
    }
}

void Installeer(const std::vector<TPlaatsing>& APlan, TclCertificateStoreLocation ALocation)
{
    TclCertificateStore target;
    target.SetStoreLocation(ALocation);
    std::vector<const TPlaatsing*> done;
    try {
        for (const auto& placement : APlan) {
            if (!placement.Store.empty()) {
                target.SetStoreName(placement.Store);
                target.Install(placement.Certificaat);
                done.push_back(&placement);
            }
        }
    } catch (...) {
        for (const auto* placement : done) {
            try {
                NeemTerug(*placement, ALocation);
            } catch (const std::exception&) {
                // The first error is the one to report.
            }
        }
        throw;
    }
}

}  // namespace

int Importeer(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, {"wachtwoord-bestand"}, {"machine", "vertrouw-root"});
    if (options.Positional().size() != 1) {
        throw TCliUsageError("Gebruik: keurvink-cli certificaten importeer BESTAND [--machine] [--vertrouw-root] "
                             "[--wachtwoord-bestand BESTAND]");
    }
    const std::filesystem::path fileName = options.Positional()[0];
    const TclCertificateStoreLocation location = LocatieVan(options);
    TclCertificateStore source;
    TSleutelsVanImport keys(source);
    LeesBestand(source, fileName, options);
    if (source.Items().Count() == 0) {
        AContext.Err << "Het bestand bevat geen certificaten.\n";
        return ExitNegative;
    }
    const std::vector<TPlaatsing> plan = Plan(source, location, options.Has("vertrouw-root"));
    Installeer(plan, location);
    keys.Behoud();

    int installed = 0;
    for (const auto& placement : plan) {
        if (placement.Store.empty()) {
            AContext.Out << placement.Melding << "\n";
            continue;
        }
        ++installed;
        const TSleutel key = SleutelVan(*placement.Certificaat);
        AContext.Out << "Geïmporteerd in " << placement.Store << ": " << Beschrijving(*placement.Certificaat)
                     << (key != TSleutel::Geen ? ", met privésleutel" : "") << ".\n";
        if (placement.Store == "MY" && key == TSleutel::Geen) {
            AContext.Out << "Let op: bij dit certificaat is geen privésleutel; ondertekenen kan er niet mee.\n";
        }
    }
    if (installed == 0) {
        AContext.Err << "Niets geïmporteerd.\n";
        return ExitNegative;
    }
    return ExitOk;
}

}  // namespace keurvink::cli
