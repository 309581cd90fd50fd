/*
 * Picks one certificate from the finder for a command. The finder is initialised with both option
 * values first, and three routes follow: without a serial number the certificate must be the only
 * one, with serial number and issuer the finder's own match decides, and with a serial number
 * alone the list is searched for a single hit. Any other result throws, so a caller need not
 * handle "not found" itself.
 */
#include "CertificateChoice.h"

namespace keurvink::cli {

TclCertificate* ChooseCertificate(TGeldigeCertificaten& AFinder, const TCliOptions& AOptions)
{
    const auto serial = AOptions.Value("serienummer");
    const auto issuer = AOptions.Value("uitgever");
    AFinder.Init(false, issuer.value_or(""), serial.value_or(""));
    if (!serial) {
        if (issuer) {
            throw TCliUsageError("--uitgever werkt alleen samen met --serienummer.");
        }
        if (AFinder.Count() == 1) {
            return AFinder[0];
        }
        throw TCliNoCertificate(AFinder.Count() == 0
                                    ? "Geen geldig certificaat gevonden in het persoonlijke certificaatarchief."
                                    : "Er zijn " + std::to_string(AFinder.Count()) +
                                          " geldige certificaten; kies er een met --serienummer "
                                          "(en zo nodig --uitgever).");
    }
    if (issuer) {
        if (AFinder.TeGebruikenCertificaat() < 0) {
            throw TCliNoCertificate("Geen geldig certificaat met serienummer " + *serial + " van uitgever " + *issuer +
                                    ".");
        }
        return AFinder[AFinder.TeGebruikenCertificaat()];
    }
    TclCertificate* found = nullptr;
    // The loop runs on after a hit, since different issuers can give out the same serial number. A
    // second hit throws instead of silently using the first.
    for (int i = 0; i < AFinder.Count(); ++i) {
        if (AFinder[i]->SerialNumber() == *serial) {
            if (found != nullptr) {
                throw TCliNoCertificate("Meer dan een geldig certificaat heeft serienummer " + *serial +
                                        "; geef ook --uitgever.");
            }
            found = AFinder[i];
        }
    }
    if (found == nullptr) {
        throw TCliNoCertificate("Geen geldig certificaat met serienummer " + *serial + ".");
    }
    return found;
}

}  // namespace keurvink::cli
