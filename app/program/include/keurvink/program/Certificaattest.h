#pragma once
// The certificate test: a dummy Digipoort delivery request, built in memory
// and signed with the chosen certificate. Nothing is sent; a signed request
// proves that the certificate's private key is present and usable.
#include <string>

#include "keurvink/cert/clCertificate.h"
#include "keurvink/program/GeldigeCertificaten.h"

namespace keurvink {

class TclSoapMessage;

// The dummy request: nine lines joined by CR LF, 348 characters. Its body
// carries wsu:Id="IdBody", the one reference that is signed.
extern const std::string DummyAanleverRequest;

// "http://" + DigipoortActionHost + the path of the delivery service's
// aanleverenRequest. Raises Exception (Dutch) when the setting is missing.
std::string DigipoortSoapAction();

// Builds the dummy request into AMessage with the SOAP action, names "Id"
// as the identifier attribute and "IdBody" as the one reference, signs
// with the certificate that AOnGetCertificate supplies (attached for the
// signing only), checks the signature as a receiver does (strictly, against
// that certificate), and serialises the signed request (RequestSource).
// Raises the message's errors, the missing setting's, and a Dutch error
// when the signature does not pass the check.
void OndertekenTestbericht(TclSoapMessage& AMessage, const TclGetCertificateEvent& AOnGetCertificate);

// Verifies a signed message strictly against the certificate that
// AOnGetCertificate supplies; AMessage is not changed. Raises Exception with
// the reason when the signature does not pass.
void ControleerTestbericht(const TclSoapMessage& AMessage, const TclGetCertificateEvent& AOnGetCertificate);

// The lines of the test memo.
inline const std::string CertificaatWerkt = "Het certificaat werkt!";
inline const std::string GeenGeldigCertificaat = "Geen geldig certificaat aanwezig of gekozen.";
// The line for an error; its message may span several lines.
std::string TestProbleem(const std::string& AFoutmelding);
// The line when the test could not run at all (a setting is missing or
// wrong): it says nothing about the certificate.
std::string NietGetest(const std::string& AFoutmelding);

enum class TTestUitkomst {
    Gelukt,
    GeenCertificaat,  // the chosen certificate is not (or no longer) valid in the personal store
    Probleem,         // the certificate did not sign: its key is missing or unusable, or signing failed
    NietGetest        // the test could not run: the personal store cannot be read, or a setting is wrong
};

struct TTestresultaat {
    TTestUitkomst Uitkomst;
    std::string Regel;  // the memo text; an error's message may add lines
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
                               const TclGetCertificateEvent& AOnGetCertificate);

// The signing part of the test, for a certificate already chosen: checks
// the setting DigipoortActionHost (NietGetest when it is wrong), then
// OndertekenTestbericht into AMessage (Probleem with the error in Dutch
// when it fails). Raises nothing.
TTestresultaat TestBericht(TclSoapMessage& AMessage, const TclGetCertificateEvent& AOnGetCertificate);

}  // namespace keurvink
