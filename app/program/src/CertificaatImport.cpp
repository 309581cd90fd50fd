#include "keurvink/program/CertificaatImport.h"

#include "keurvink/Base64.h"
#include "keurvink/platform/CertChain.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Pfx.h"
#include "keurvink/platform/StoreTransaction.h"
#include "keurvink/program/CertificaatGegevens.h"
#include "keurvink/program/CertificaatSleutel.h"
#include "keurvink/program/CertificaatStores.h"

namespace keurvink {
namespace {

constexpr const char* Footer = "-----END CERTIFICATE-----";

// Whether the file is text in the armoured form: its first line opens an armour.
bool IsArmoured(TByteSpan AContent)
{
    const std::string_view text(reinterpret_cast<const char*>(AContent.data()), AContent.size());
    return text.substr(0, text.find_first_of("\r\n")).find("-----BEGIN") != std::string_view::npos;
}

// A text file may hold several armoured certificates, one after the other.
// Each runs up to its footer line; the last one runs to the end of the file,
// so that text after the last footer (an empty line too) makes it fail as
// the armour rules say.
void ImporteerTekst(TclCertificateStore& ABron, TByteSpan AContent)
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

// The certificates of the PKCS#12 file, linked to key containers that are
// made only when the import is installed.
std::unique_ptr<platform::TPfxImport> LeesPfx(TclCertificateStore& ABron, TByteSpan AContent,
                                              const TWachtwoord& APassword, TclCertificateStoreLocation ALocation)
{
    std::uint32_t flags = platform::PfxExportableKeys | platform::PfxNoPersistKey;
    if (ALocation == TclCertificateStoreLocation::slLocalMachine) {
        flags |= platform::PfxMachineKeyset;
    }
    std::unique_ptr<platform::TPfxImport> imported;
    try {
        imported = platform::PfxImportWithTypedPassword(AContent, APassword.Tekst(), flags);
    } catch (const EclCryptError& error) {
        if (error.ErrorCode() == platform::code::InvalidPassword) {
            throw Exception("Het wachtwoord van het PKCS#12-bestand is onjuist.");
        }
        throw;
    }
    ABron.Open(imported->Store());
    return imported;
}

// A certificate that comes back for a request made here is linked to the
// key container that made the request, so that it arrives with its key.
void KoppelAanSleutels(TclCertificateStore& ABron, TclCertificateStoreLocation ALocation)
{
    ABron.SetStoreLocation(ALocation);
    for (int i = 0; i < ABron.Items().Count(); ++i) {
        ABron.LinkPrivateKey(ABron.Items()[i]);
    }
}

void ImporteerBinair(TclCertificateStore& ABron, TByteSpan AContent)
{
    TMemoryStream stream(TBytes(AContent.begin(), AContent.end()));
    try {
        ABron.ImportFromCER(stream);
    } catch (const EclCryptError& asCertificate) {
        try {
            ABron.ImportFromMessage(TclCryptData(AContent));
        } catch (const EclCryptError& asMessage) {
            if (asMessage.ErrorCode() == platform::code::InvalidMessageType) {
                throw Exception("Het PKCS#7-bestand bevat geen certificaten (" + asMessage.Message() + ").");
            }
            throw Exception("Het bestand is geen certificaat, PKCS#7- of PKCS#12-bestand (" + asCertificate.Message() +
                            ").");
        }
    }
}

}  // namespace

EStaatAlInPersoonlijk::EStaatAlInPersoonlijk(std::string ABeschrijving)
    : Exception("Het certificaat " + ABeschrijving + " staat al in de store " + StoreWeergavenaam("MY") +
                " (MY); verwijder het daar eerst."),
      FCertificaat(std::move(ABeschrijving))
{
}

TCertificaatImport::TCertificaatImport(TclCertificateStoreLocation ALocation) : FLocation(ALocation) {}

TCertificaatImport::~TCertificaatImport() = default;

bool TCertificaatImport::LeesBestand(const std::filesystem::path& AFileName, const TVraagWachtwoord& AVraagWachtwoord)
{
    TclCryptData content;  // a PKCS#12 file may hold unprotected keys: wiped when dropped
    try {
        content = TclCryptData(ReadFileBytes(AFileName, MaxBestandsgrootte));
    } catch (const EInputTooLarge&) {
        throw Exception("Het bestand \"" + AFileName.string() + "\" is groter dan " + SizeText(MaxBestandsgrootte) +
                        "; zo groot is geen certificaat- of PKCS#12-bestand.");
    } catch (const EStreamError& error) {
        throw Exception("Het bestand kan niet worden gelezen: " + error.Message());
    }
    try {
        if (IsArmoured(content.Bytes())) {
            ImporteerTekst(FBron, content.Bytes());
        } else if (platform::PfxIsPfxBlob(content.Bytes())) {
            const std::optional<TWachtwoord> password = AVraagWachtwoord();
            if (!password) {
                return false;
            }
            FPfx = LeesPfx(FBron, content.Bytes(), *password, FLocation);
        } else {
            ImporteerBinair(FBron, content.Bytes());
        }
        if (!FPfx) {
            KoppelAanSleutels(FBron, FLocation);
        }
    } catch (const EBase64Error& error) {
        FBron.Items().Clear();
        throw Exception("Het bestand \"" + AFileName.string() +
                        "\" bevat tekens die niet in Base64-tekst horen: " + error.Message());
    } catch (const EclCryptError& error) {
        FBron.Items().Clear();
        throw Exception("Het bestand \"" + AFileName.string() + "\" kan niet worden geïmporteerd: " + error.Message());
    } catch (...) {
        // Certificates of the blocks before a bad one are not kept either.
        FBron.Items().Clear();
        FPfx.reset();
        throw;
    }
    return true;
}

const std::vector<TPlaatsing>& TCertificaatImport::Plan(const TVertrouwRoot& AVertrouwRoot)
{
    std::vector<TPlaatsing> plan;
    TclCertificateStore target;
    target.SetStoreLocation(FLocation);
    for (int i = 0; i < FBron.Items().Count(); ++i) {
        TclCertificate* certificate = FBron.Items()[i];
        const platform::TCertContext& context = *certificate->Context();
        TPlaatsing placement{certificate, "MY", TPlaatsing::TUitkomst::Plaatsen};
        if (SleutelVan(*certificate) == TSleutel::Geen && platform::IsCertificateAuthority(context)) {
            placement.Store = platform::IsSelfSignedCertificate(context) ? "ROOT" : "CA";
        }
        target.SetStoreName(placement.Store);
        if (target.IsInstalled(certificate)) {
            if (placement.Store == "MY") {
                throw EStaatAlInPersoonlijk(Beschrijving(*certificate));
            }
            placement.Uitkomst = TPlaatsing::TUitkomst::StaatAlInStore;
        }
        plan.push_back(placement);
    }
    for (auto& placement : plan) {
        if (placement.Store == "ROOT" && placement.Uitkomst == TPlaatsing::TUitkomst::Plaatsen &&
            !AVertrouwRoot(*placement.Certificaat)) {
            placement.Uitkomst = TPlaatsing::TUitkomst::RootNietVertrouwd;
        }
    }
    FPlan = std::move(plan);
    return FPlan;
}

void TCertificaatImport::Installeer()
{
    platform::TStoreTransaction transaction(PlatformLocation(FLocation));
    if (FPfx) {
        FPfx->PersistKeys();
    }
    TclCertificateStore target;
    target.SetStoreLocation(FLocation);
    for (const auto& placement : FPlan) {
        if (placement.Uitkomst != TPlaatsing::TUitkomst::Plaatsen) {
            continue;
        }
        target.SetStoreName(placement.Store);
        try {
            target.Install(placement.Certificaat);
        } catch (const EclCryptError& error) {
            if (error.ErrorCode() != platform::code::Exists) {
                throw;
            }
            if (placement.Store == "MY") {
                throw EStaatAlInPersoonlijk(Beschrijving(*placement.Certificaat));
            }
            // A CA certificate shared by several files, just installed by
            // another import: it is there, as this import wants it.
        }
    }
    transaction.Commit();
    if (FPfx) {
        FPfx->Commit();
    }
}

int TCertificaatImport::AantalGeplaatst() const
{
    int count = 0;
    for (const auto& placement : FPlan) {
        count += placement.Uitkomst == TPlaatsing::TUitkomst::Plaatsen ? 1 : 0;
    }
    return count;
}

}  // namespace keurvink
