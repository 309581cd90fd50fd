#pragma once
// The certificate test: the pre-flight check of the chosen certificate, and
// the message Digipoort expects, built in memory and signed with it.
// Nothing is sent; a signed message that passes a receiver's strict check
// proves that the private key is present and usable, and the check says
// whether Digipoort would take the certificate.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "keurvink/cert/clCertificate.h"
#include "keurvink/program/GeldigeCertificaten.h"
#include "keurvink/program/Keuring.h"

namespace keurvink {

class TclSoapMessage;

// Digipoort's delivery service in its preproduction environment: where the
// test message is addressed unless the caller names another address.
inline const std::string DigipoortPreproductieAdres =
    "https://wus.preproductie.digipoort.logius.nl/wus/2.0/aanleverservice/1.2";

// "http://" + DigipoortActionHost + the path of the delivery service's
// aanleverenRequest. Raises Exception (Dutch) when the setting is missing.
std::string DigipoortSoapAction();

enum class TDigipoortHash { Sha1, Sha256 };

// The setting DigipoortHash: "sha1" (the default, the published policy) or
// "sha256". Raises Exception (Dutch) for any other value.
TDigipoortHash DigipoortHash();
// "sha1" or "sha256" as the setting and the option write it; nullopt for
// anything else.
std::optional<TDigipoortHash> DigipoortHashVan(const std::string& AText);
// "RSA-SHA1" or "RSA-SHA256", as the result line names it.
std::string HandtekeningNaam(TDigipoortHash AHash);

// What makes one test message differ from the next.
struct TTestberichtVelden {
    std::string Aan = DigipoortPreproductieAdres;  // wsa:To
    std::string Actie;                             // wsa:Action, also the SOAPAction
    std::string BerichtId;                         // wsa:MessageID
    std::int64_t Aangemaakt = 0;                   // wsu:Created, UTC seconds since 1970
    std::string Aanleverkenmerk;
};

// Fresh fields: a new MessageID ("urn:uuid:" and a random UUID), the
// current time, a new aanleverkenmerk. Raises Exception (Dutch) when the
// setting DigipoortActionHost is wrong.
TTestberichtVelden NieuweTestberichtVelden(const std::string& AAan = DigipoortPreproductieAdres);

// The envelope as Digipoort expects it, before signing: SOAP 1.1; the
// WS-Addressing headers To, Action and MessageID and a wsse:Security
// header (mustUnderstand="1") holding a wsu:Timestamp (Expires five minutes
// after Created), each with a wsu:Id; a Body with a wsu:Id that carries an
// aanleverRequest of the koppelvlakservices 1.2 namespace with a harmless
// test content. Lines end in CR LF.
std::string DigipoortTestbericht(const TTestberichtVelden& AVelden);

// The identifiers of what the test message signs: the Body, the Timestamp
// and the three WS-Addressing headers.
extern const std::vector<std::string> TestberichtReferenties;

// Builds the test message into AMessage, signs it with the certificate that
// AOnGetCertificate supplies (attached for the signing only) with the hash
// asked for, the certificate as a BinarySecurityToken, checks the signature
// as a receiver does (strictly, against that certificate), and serialises
// the signed request (RequestSource). Raises the message's errors and a
// Dutch error when the signature does not pass the check.
void OndertekenTestbericht(TclSoapMessage& AMessage, const TclGetCertificateEvent& AOnGetCertificate,
                           const TTestberichtVelden& AVelden, TDigipoortHash AHash);

// Verifies a signed message strictly against the certificate that
// AOnGetCertificate supplies; AMessage is not changed. Raises Exception with
// the reason when the signature does not pass.
void ControleerTestbericht(const TclSoapMessage& AMessage, const TclGetCertificateEvent& AOnGetCertificate);

// The lines of the test memo.
inline const std::string CertificaatWerkt = "Het certificaat werkt!";
inline const std::string GeenGeldigCertificaat = "Geen geldig certificaat aanwezig of gekozen.";
// "Het certificaat werkt! (ondertekend met RSA-SHA1)".
std::string CertificaatWerktMet(TDigipoortHash AHash);
// The line for an error; its message may span several lines.
std::string TestProbleem(const std::string& AFoutmelding);
// The line when the test could not run at all (a setting is missing or
// wrong): it says nothing about the certificate.
std::string NietGetest(const std::string& AFoutmelding);
// The line when the key signs but the check finds errors.
std::string NietGeschikt(int AAantalFouten);

enum class TTestUitkomst {
    Gelukt,           // signed, and no check is an error (warnings allowed)
    GeenCertificaat,  // the chosen certificate is not (or no longer) valid in the personal store
    Probleem,         // the certificate did not sign: its key is missing or unusable, or signing failed
    Afgekeurd,        // it signed, but Digipoort would refuse it: a check is an error
    NietGetest        // the test could not run: the personal store cannot be read, or a setting is wrong
};

struct TTestresultaat {
    TTestUitkomst Uitkomst;
    std::string Regel;  // the memo's first line; an error's message may add lines
    // The check, when it ran; its warnings and errors follow Regel in the memo.
    std::optional<TKeuring> Keuring;
    // The lines of the warnings and errors, each with its outcome, in the
    // order of the checks.
    std::vector<TKeurresultaat> Meldingen() const;
};

struct TTestopties {
    // nullopt: the setting DigipoortHash.
    std::optional<TDigipoortHash> Hash;
    std::string Aan = DigipoortPreproductieAdres;
    // The check's moment (the window's clock, fixed in tests).
    NowFunction Nu = &keurvink::Now;
};

// The whole test on a finder that the caller owns and releases afterwards:
// AFinder.Init(AVerzamelcertificaatGebruiken, AUitgegevenDoor, ASerienummer)
// reads the personal store afresh and designates the chosen certificate if
// it is still valid (or designates today's collective certificate); without
// one the outcome is GeenCertificaat, otherwise TestBericht. Raises nothing:
// a finder that fails (a store that cannot be read, a collective
// certificate that cannot be had) is NietGetest with the memo line
// TestProbleem and the finder's message.
TTestresultaat TestCertificaat(TGeldigeCertificaten& AFinder, bool AVerzamelcertificaatGebruiken,
                               const std::string& AUitgegevenDoor, const std::string& ASerienummer,
                               const TclGetCertificateEvent& AOnGetCertificate, const TTestopties& AOpties = {});

// The test of a certificate already chosen: checks the settings
// DigipoortActionHost and DigipoortHash (NietGetest when one is wrong),
// runs the pre-flight check of ACertificate (NietGetest when Keurvink's
// data is missing), then OndertekenTestbericht into AMessage with the
// certificate AOnGetCertificate supplies (Probleem with the error in Dutch
// when it fails). Gelukt only when it signed and no check is an error.
// Raises nothing.
TTestresultaat TestBericht(TclSoapMessage& AMessage, const TclCertificate& ACertificate,
                           const TclGetCertificateEvent& AOnGetCertificate, const TTestopties& AOpties = {});

}  // namespace keurvink
