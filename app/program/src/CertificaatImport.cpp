#include "keurvink/program/CertificaatImport.h"

#include <map>

#include "keurvink/Strings.h"
#include "keurvink/platform/CertChain.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/CertStore.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Pem.h"
#include "keurvink/platform/Pfx.h"
#include "keurvink/platform/StoreTransaction.h"
#include "keurvink/program/CertificaatGegevens.h"
#include "keurvink/program/CertificaatSleutel.h"
#include "keurvink/program/CertificaatStores.h"
#include "keurvink/program/Intrekkingslijsten.h"

namespace keurvink {
namespace {

// "het bestand ..." at the start of a sentence.
std::string HoofdletterEerst(std::string AText)
{
    if (!AText.empty()) {
        AText[0] = AsciiToUpper(AText[0]);
    }
    return AText;
}

[[noreturn]] void TeGroot(const std::string& AHerkomst)
{
    throw Exception(HoofdletterEerst(AHerkomst) + " is groter dan " + SizeText(TCertificaatImport::MaxBestandsgrootte) +
                    "; zo groot is geen certificaat- of PKCS#12-bestand, en een intrekkingslijst (CRL) is het ook "
                    "niet (die mag " + SizeText(TCertificaatImport::MaxLijstgrootte) + " zijn).");
}

// A DER certificate, appended as it is: binary input has no armour to
// recognise.
TclCertificate* VoegToe(TclCertificateStore& ABron, TByteSpan ADer)
{
    return ABron.Items().Add(std::make_unique<TclCertificate>(ADer.data(), static_cast<int>(ADer.size())));
}

void ImporteerBericht(TclCertificateStore& ABron, TByteSpan AMessage)
{
    try {
        ABron.ImportFromMessage(TclCryptData(AMessage));
    } catch (const EclCryptError& error) {
        if (error.ErrorCode() == platform::code::InvalidMessageType) {
            throw Exception("Het PKCS#7-bestand bevat geen certificaten (" + error.Message() + ").");
        }
        throw;
    }
}

// PEM text, read as the openssl tool reads it: the certificate of every
// CERTIFICATE block, or else the certificates of every PKCS#7 block (a .p7b
// file in text form). Comment lines, blank lines and other text around the
// blocks, and blocks of other kinds (a private key), are passed over.
void ImporteerTekst(TclCertificateStore& ABron, TByteSpan AContent, const std::string& AHerkomst)
{
    std::vector<TBytes> certificates;
    std::vector<TBytes> messages;
    try {
        certificates = platform::ReadPemBlocks(AContent, platform::TPemKind::Certificate);
        if (certificates.empty()) {
            messages = platform::ReadPemBlocks(AContent, platform::TPemKind::Message);
        }
    } catch (const EclCryptError& error) {
        throw Exception(HoofdletterEerst(AHerkomst) + " bevat PEM-tekst die niet te lezen is; controleer of het bestand "
                        "heel is (" + error.Message() + ").");
    }
    for (const TBytes& der : certificates) {
        VoegToe(ABron, der);
    }
    for (const TBytes& message : messages) {
        ImporteerBericht(ABron, message);
    }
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
    // One look at the key containers for every certificate of the file.
    const platform::TStoreSnapshot snapshot(PlatformLocation(ALocation));
    for (int i = 0; i < ABron.Items().Count(); ++i) {
        ABron.LinkPrivateKey(ABron.Items()[i]);
    }
}

void ImporteerBinair(TclCertificateStore& ABron, TByteSpan AContent, const std::string& AHerkomst)
{
    try {
        VoegToe(ABron, AContent);
    } catch (const EclCryptError& asCertificate) {
        try {
            ImporteerBericht(ABron, AContent);
        } catch (const EclCryptError&) {
            throw Exception(HoofdletterEerst(AHerkomst) +
                            " is geen certificaat, PKCS#7- of PKCS#12-bestand en geen intrekkingslijst (" +
                            asCertificate.Message() + ").");
        }
    }
}

// The system stores an import places into, each opened once: opening one
// for each certificate would cost a file of thousands more than the rest of
// the import. For the plan they are only looked into, so that planning
// writes nothing (a store not made yet holds nothing); the installation
// makes those that are not there yet, in its own transaction.
class TDoelStores {
public:
    enum class TOpenen { OmTeLezen, OmTePlaatsen };

    TDoelStores(TclCertificateStoreLocation ALocation, TOpenen AOpenen)
    {
        for (const char* name : {"MY", "CA", "ROOT"}) {
            FStores.emplace(name, AOpenen == TOpenen::OmTePlaatsen
                                      ? platform::OpenSystemStore(name, PlatformLocation(ALocation))
                                      : platform::OpenExistingSystemStore(name, PlatformLocation(ALocation)));
        }
    }

    // Whether the store holds a certificate with the same issuer and serial
    // number.
    bool Bevat(const std::string& AStore, const TclCertificate& ACertificate) const
    {
        const platform::HCertStore& store = FStores.at(AStore);
        const platform::TCertContext& context = *ACertificate.Context();
        return store && store->FindByIssuerAndSerial(platform::IssuerNameDer(context),
                                                     platform::SerialNumberDer(context)) != nullptr;
    }

    // Raises EclCryptError (code::Exists when the store holds it already).
    // Only for stores opened OmTePlaatsen.
    void Plaats(const std::string& AStore, const TclCertificate& ACertificate) const
    {
        FStores.at(AStore)->Add(*ACertificate.Context(), platform::TAddDisposition::New);
    }

private:
    std::map<std::string, platform::HCertStore> FStores;
};

// The revocation lists of the content; none when it holds none.
std::vector<platform::TRevocationList> LeesLijsten(TByteSpan AContent, const std::string& AHerkomst)
{
    try {
        return TclCertificateStore::ReadRevocationLists(AContent);
    } catch (const EclCryptError& error) {
        throw Exception(HoofdletterEerst(AHerkomst) + " bevat een intrekkingslijst die niet te lezen is; controleer of "
                        "het bestand heel is (" + error.Message() + ").");
    }
}

}  // namespace

TclCertificate& LeesCertificaatbestand(TclCertificateStore& AStore, const std::filesystem::path& AFileName)
{
    const TBytes content = ReadFileBytes(AFileName, TCertificaatImport::MaxBestandsgrootte);
    if (!platform::IsPemText(content)) {
        return *VoegToe(AStore, content);
    }
    const std::vector<TBytes> certificates = platform::ReadPemBlocks(content, platform::TPemKind::Certificate);
    if (certificates.empty()) {
        throw Exception("er staat geen regel \"-----BEGIN CERTIFICATE-----\" in");
    }
    return *VoegToe(AStore, certificates.front());
}

EStaatAlInPersoonlijk::EStaatAlInPersoonlijk(std::string ABeschrijving)
    : Exception("Het certificaat " + ABeschrijving + " staat al in de store " + StoreWeergavenaam("MY") +
                " (MY); verwijder het daar eerst."),
      FCertificaat(std::move(ABeschrijving))
{
}

TCertificaatImport::TCertificaatImport(TclCertificateStoreLocation ALocation) : FLocation(ALocation)
{
    // The location takes the revocation lists too.
    FBron.SetStoreLocation(ALocation);
}

TCertificaatImport::~TCertificaatImport() = default;

bool TCertificaatImport::LeesBestand(const std::filesystem::path& AFileName, const TVraagWachtwoord& AVraagWachtwoord)
{
    const std::string herkomst = "het bestand \"" + AFileName.string() + "\"";
    TclCryptData content;  // a PKCS#12 file may hold unprotected keys: wiped when dropped
    try {
        content = TclCryptData(ReadFileBytes(AFileName, MaxLijstgrootte));
    } catch (const EInputTooLarge&) {
        TeGroot(herkomst);
    } catch (const EStreamError& error) {
        throw Exception("Het bestand kan niet worden gelezen: " + error.Message());
    }
    return Lees(content, herkomst, AVraagWachtwoord);
}

bool TCertificaatImport::LeesStandaardinvoer(const TVraagWachtwoord& AVraagWachtwoord)
{
    const std::string herkomst = "de standaardinvoer";
    TclCryptData content;
    try {
        content = TclCryptData(ReadStandardInput(MaxLijstgrootte));
    } catch (const EInputTooLarge&) {
        TeGroot(herkomst);
    } catch (const EStreamError& error) {
        throw Exception("De standaardinvoer kan niet worden gelezen: " + error.Message());
    }
    return Lees(content, herkomst, AVraagWachtwoord);
}

bool TCertificaatImport::Lees(const TclCryptData& AContent, const std::string& AHerkomst,
                              const TVraagWachtwoord& AVraagWachtwoord)
{
    try {
        const bool pem = platform::IsPemText(AContent.Bytes());
        if (pem) {
            // The certificates first: a damaged block of any kind stops
            // both readers, and this one names it as PEM text.
            ImporteerTekst(FBron, AContent.Bytes(), AHerkomst);
        }
        FLijsten = LeesLijsten(AContent.Bytes(), AHerkomst);
        if (FLijsten.empty() && AContent.Bytes().size() > MaxBestandsgrootte) {
            TeGroot(AHerkomst);
        }
        if (pem || !FLijsten.empty()) {
            // Read; a revocation list file holds nothing else.
        } else if (platform::PfxIsPfxBlob(AContent.Bytes())) {
            const std::optional<TWachtwoord> password = AVraagWachtwoord();
            if (!password) {
                return false;
            }
            FPfx = LeesPfx(FBron, AContent.Bytes(), *password, FLocation);
        } else {
            ImporteerBinair(FBron, AContent.Bytes(), AHerkomst);
        }
        if (!FPfx) {
            KoppelAanSleutels(FBron, FLocation);
        }
    } catch (const EclCryptError& error) {
        FBron.Items().Clear();
        FLijsten.clear();
        throw Exception(HoofdletterEerst(AHerkomst) + " kan niet worden geïmporteerd: " + error.Message());
    } catch (...) {
        // Certificates of the blocks before a bad one are not kept either.
        FBron.Items().Clear();
        FLijsten.clear();
        FPfx.reset();
        throw;
    }
    return true;
}

const std::vector<TPlaatsing>& TCertificaatImport::Plan(const TVertrouwRoot& AVertrouwRoot)
{
    std::vector<TPlaatsing> plan;
    {
        // One look at the stores for every certificate of the file, so that
        // the file is not locked for each look-up on its own.
        const platform::TStoreSnapshot snapshot(PlatformLocation(FLocation));
        const TDoelStores targets(FLocation, TDoelStores::TOpenen::OmTeLezen);
        // The CA certificates, by their place in the plan: those that signed
        // themselves go to ROOT, the others to CA.
        std::vector<std::size_t> authorities;
        std::vector<const platform::TCertContext*> authorityContexts;
        for (int i = 0; i < FBron.Items().Count(); ++i) {
            TclCertificate* certificate = FBron.Items()[i];
            const platform::TCertContext& context = *certificate->Context();
            // The key of a PKCS#12 file is not stored yet: its link is what counts.
            TPlaatsing placement{certificate, "MY", TPlaatsing::TUitkomst::Plaatsen,
                                 IsGekoppeldAanSleutel(*certificate)};
            if (!placement.MetSleutel && platform::IsCertificateAuthority(context)) {
                placement.Store = "CA";
                authorities.push_back(plan.size());
                authorityContexts.push_back(&context);
            }
            plan.push_back(placement);
        }
        const std::vector<bool> selfSigned = platform::AreSelfSignedCertificates(authorityContexts);
        for (std::size_t i = 0; i < authorities.size(); ++i) {
            if (selfSigned[i]) {
                plan[authorities[i]].Store = "ROOT";
            }
        }
        for (auto& placement : plan) {
            if (targets.Bevat(placement.Store, *placement.Certificaat)) {
                if (placement.Store == "MY") {
                    throw EStaatAlInPersoonlijk(Beschrijving(*placement.Certificaat));
                }
                placement.Uitkomst = TPlaatsing::TUitkomst::StaatAlInStore;
            }
        }
    }
    for (auto& placement : plan) {
        if (placement.Store == "ROOT" && placement.Uitkomst == TPlaatsing::TUitkomst::Plaatsen &&
            !AVertrouwRoot(*placement.Certificaat)) {
            placement.Uitkomst = TPlaatsing::TUitkomst::RootNietVertrouwd;
        }
    }
    FLijstPlan = FLijsten.empty() ? std::vector<platform::TCrlImportResult>() : FBron.PlanRevocationLists(FLijsten);
    FPlan = std::move(plan);
    return FPlan;
}

void TCertificaatImport::Installeer()
{
    platform::TStoreTransaction transaction(PlatformLocation(FLocation));
    if (FPfx) {
        FPfx->PersistKeys();
    }
    const TDoelStores targets(FLocation, TDoelStores::TOpenen::OmTePlaatsen);
    for (const auto& placement : FPlan) {
        if (placement.Uitkomst != TPlaatsing::TUitkomst::Plaatsen) {
            continue;
        }
        try {
            targets.Plaats(placement.Store, *placement.Certificaat);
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
    if (!FLijsten.empty()) {
        FLijstPlan = FBron.ImportRevocationLists(FLijsten);
    }
}

int TCertificaatImport::AantalGeplaatst() const
{
    int count = 0;
    for (const auto& placement : FPlan) {
        count += placement.Uitkomst == TPlaatsing::TUitkomst::Plaatsen ? 1 : 0;
    }
    for (const auto& result : FLijstPlan) {
        count += IsLijstGeplaatst(result) ? 1 : 0;
    }
    return count;
}

}  // namespace keurvink
