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
// signing only), and serialises the signed request (RequestSource). Raises
// the message's errors, and the missing setting's.
void OndertekenTestbericht(TclSoapMessage& AMessage, const TclGetCertificateEvent& AOnGetCertificate);

// The lines of the test memo.
inline const std::string CertificaatWerkt = "Het certificaat werkt!";
inline const std::string GeenGeldigCertificaat = "Geen geldig certificaat aanwezig of gekozen.";
// The line for an error; its message may span several lines.
std::string TestProbleem(const std::string& AFoutmelding);

enum class TTestUitkomst { Gelukt, GeenCertificaat, Probleem };

struct TTestresultaat {
    TTestUitkomst Uitkomst;
    std::string Regel;  // the memo text; an error's message may add lines
};

// The whole test on a finder that the caller owns and releases afterwards:
// AFinder.Init(false, AUitgegevenDoor, ASerienummer) reads the personal
// store afresh and designates the chosen certificate if it is still valid;
// without one the outcome is GeenCertificaat, otherwise the dummy request
// is signed with the certificate AOnGetCertificate supplies. Raises
// nothing: every error, the finder's included, is the outcome Probleem.
TTestresultaat TestCertificaat(TGeldigeCertificaten& AFinder, const std::string& AUitgegevenDoor,
                               const std::string& ASerienummer, const TclGetCertificateEvent& AOnGetCertificate);

}  // namespace keurvink
