#pragma once
// Bringing the certificates of a file into the system stores: a PKCS#12
// file with its private key, a PKCS#7 file, or certificates in DER or
// armoured form. The certificate with its key, and any other end-entity
// certificate, goes to MY; other CA certificates go to CA; a self-signed
// root goes to ROOT only when the user trusts it. The import is all or
// nothing: a failed step takes back what the earlier ones did, key
// containers included, and an import that is never installed leaves no key
// container behind.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "keurvink/Exception.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/program/Wachtwoord.h"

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
    // Removes the key containers of the file again unless Installeer succeeded.
    ~TCertificaatImport();
    TCertificaatImport(const TCertificaatImport&) = delete;
    TCertificaatImport& operator=(const TCertificaatImport&) = delete;

    // Reads the certificates of the file; the private keys of a PKCS#12 file
    // go into new key containers. False (and nothing read) when the user
    // declined the password. Raises Exception with a Dutch message when the
    // file cannot be read, the password is wrong or the content is no
    // certificate; nothing is then kept.
    bool LeesBestand(const std::filesystem::path& AFileName, const TVraagWachtwoord& AVraagWachtwoord);

    // The certificates read, in the file's order.
    TclCertificateList& Certificaten() noexcept { return FBron.Items(); }

    // Decides where each certificate goes: first for all of them, so that a
    // conflict with MY (EStaatAlInPersoonlijk) raises before the user is
    // asked anything; then AVertrouwRoot for each root that ROOT does not
    // hold yet.
    const std::vector<TPlaatsing>& Plan(const TVertrouwRoot& AVertrouwRoot);

    // Installs every certificate the plan places, and keeps the key
    // containers. When one fails, those already installed are removed again
    // and the error goes on.
    void Installeer();

    // The number of certificates the plan places.
    int AantalGeplaatst() const;

private:
    TclCertificateStore FBron;
    TclCertificateStoreLocation FLocation;
    std::vector<TPlaatsing> FPlan;
    bool FGeinstalleerd = false;
};

}  // namespace keurvink
