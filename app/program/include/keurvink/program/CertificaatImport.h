#pragma once
// Bringing the certificates of a file into the system stores: a PKCS#12
// file with its private key, a PKCS#7 file, or certificates in DER or
// armoured form. The certificate with its key, and any other end-entity
// certificate, goes to MY; other CA certificates go to CA; a self-signed
// root goes to ROOT only when the user trusts it. The import is all or
// nothing: reading the file stores nothing (a PKCS#12 file's keys wait in
// memory), and Installeer writes the key containers and the certificates in
// one transaction, so that a failure, another process importing at the same
// time or a process killed half way leaves the stores as they were.
// Revocation lists (CRLs, DER or PEM, alone or in PEM text beside
// certificates) go to the lists at hand of the location, where the chain
// check finds them, each only when it is newer than the list of its kind
// there.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "keurvink/Exception.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/RevocationLists.h"
#include "keurvink/program/Wachtwoord.h"

namespace keurvink::platform {
class TPfxImport;
}

namespace keurvink {

// Where one certificate of the file belongs, and whether it goes there.
struct TPlaatsing {
    enum class TUitkomst {
        Plaatsen,           // goes into Store
        RootNietVertrouwd,  // a root the user did not trust: stays out
        StaatAlInStore      // Store holds it already: stays out
    };
    TclCertificate* Certificaat = nullptr;  // borrowed: the import owns it
    std::string Store;                      // MY, CA or ROOT
    TUitkomst Uitkomst = TUitkomst::Plaatsen;
    bool MetSleutel = false;                // linked to its private key
};

// The personal store already holds a certificate of the file. It must be
// removed first: a second copy would hide which key is meant.
class EStaatAlInPersoonlijk : public Exception {
public:
    explicit EStaatAlInPersoonlijk(std::string ABeschrijving);
    const std::string& Certificaat() const noexcept { return FCertificaat; }

private:
    std::string FCertificaat;
};

class TCertificaatImport {
public:
    // Asked once, for a PKCS#12 file only; nullopt when the user declines.
    using TVraagWachtwoord = std::function<std::optional<TWachtwoord>()>;
    // Asked for each self-signed root that would go to ROOT: may it be trusted?
    using TVertrouwRoot = std::function<bool(const TclCertificate& ARoot)>;

    explicit TCertificaatImport(TclCertificateStoreLocation ALocation);
    ~TCertificaatImport();
    TCertificaatImport(const TCertificaatImport&) = delete;
    TCertificaatImport& operator=(const TCertificaatImport&) = delete;

    // The most bytes a file may have; a revocation list file may have more.
    static constexpr std::size_t MaxBestandsgrootte = DefaultInputLimit;
    static constexpr std::size_t MaxLijstgrootte = platform::MaxCrlFileSize;

    // Reads the certificates and revocation lists of the file; the
    // certificates of a PKCS#12 file are linked to new key containers that
    // Installeer makes, any other certificate to the key container at the
    // location that holds its key (the one that made its request), if one
    // does. False (and nothing read) when the user declined the password.
    // Raises Exception with a Dutch message when the file cannot be read or
    // is larger than MaxBestandsgrootte (MaxLijstgrootte for revocation
    // lists), the password is wrong or the content is neither certificates
    // nor revocation lists; nothing is then kept.
    // PEM text is read as the openssl tool reads it: every CERTIFICATE block
    // (or else every PKCS7 block) and every X509 CRL block, whatever text
    // stands around them.
    bool LeesBestand(const std::filesystem::path& AFileName, const TVraagWachtwoord& AVraagWachtwoord);
    // The same for what arrives on standard input (the tool's "-").
    bool LeesStandaardinvoer(const TVraagWachtwoord& AVraagWachtwoord);

    // The certificates and revocation lists read, in the file's order.
    TclCertificateList& Certificaten() noexcept { return FBron.Items(); }
    const std::vector<platform::TRevocationList>& Lijsten() const noexcept { return FLijsten; }

    // Decides where each certificate goes: first for all of them, so that a
    // conflict with MY (EStaatAlInPersoonlijk) raises before the user is
    // asked anything; then AVertrouwRoot for each root that ROOT does not
    // hold yet. It decides too what each revocation list will do (LijstPlan).
    const std::vector<TPlaatsing>& Plan(const TVertrouwRoot& AVertrouwRoot);
    const std::vector<platform::TCrlImportResult>& LijstPlan() const noexcept { return FLijstPlan; }

    // Makes the key containers and installs every certificate the plan
    // places, in one transaction; the checks of the plan are made again
    // inside it. A CA or root certificate that another process installed in
    // the meantime is left as it is; one in MY raises EStaatAlInPersoonlijk.
    // On any error nothing is kept and the error goes on. Then it stores the
    // revocation lists; LijstPlan then says what each did.
    void Installeer();

    // The number of certificates and revocation lists the plan places.
    int AantalGeplaatst() const;

private:
    // AHerkomst names the input in messages: "het bestand "..."".
    bool Lees(const TclCryptData& AContent, const std::string& AHerkomst, const TVraagWachtwoord& AVraagWachtwoord);

    TclCertificateStore FBron;
    TclCertificateStoreLocation FLocation;
    std::unique_ptr<platform::TPfxImport> FPfx;  // the keys of a PKCS#12 file
    std::vector<TPlaatsing> FPlan;
    std::vector<platform::TRevocationList> FLijsten;
    std::vector<platform::TCrlImportResult> FLijstPlan;
};

// The first certificate of a certificate file the user names: PEM text (read
// as the openssl tool reads it) or DER. It is appended to AStore's Items.
// Raises Exception when the file cannot be read or holds no certificate.
TclCertificate& LeesCertificaatbestand(TclCertificateStore& AStore, const std::filesystem::path& AFileName);

}  // namespace keurvink
