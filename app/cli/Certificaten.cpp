#include "Certificaten.h"

#include <algorithm>

namespace keurvink::cli {
namespace {

std::string ZonderHoofdletters(std::string AText)
{
    std::transform(AText.begin(), AText.end(), AText.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return AText;
}

// Serial numbers are copied from many places: "0a:1b", "0A 1B" and "0a1b"
// all name the same certificate.
std::string GenormaliseerdSerienummer(const std::string& AText)
{
    std::string serial;
    for (const char c : AText) {
        if (c == ' ' || c == ':') {
            continue;
        }
        serial.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return serial;
}

}  // namespace

TclCertificateStoreLocation LocatieVan(const TCliOptions& AOptions)
{
    return AOptions.Has("machine") ? TclCertificateStoreLocation::slLocalMachine
                                   : TclCertificateStoreLocation::slCurrentUser;
}

TclCertificate& KiesCertificaat(TclCertificateStore& AStore, const TCliOptions& AOptions)
{
    const auto serialOption = AOptions.Value("serienummer");
    if (!serialOption || serialOption->empty()) {
        throw TCliUsageError("Noem het certificaat met --serienummer SERIENUMMER (zie 'certificaten lijst').");
    }
    const std::string serial = GenormaliseerdSerienummer(*serialOption);
    const auto issuer = AOptions.Value("uitgever");
    std::vector<TclCertificate*> matches;
    for (int i = 0; i < AStore.Items().Count(); ++i) {
        TclCertificate* certificate = AStore.Items()[i];
        if (certificate->SerialNumber() == serial &&
            (!issuer || ZonderHoofdletters(certificate->IssuedBy()) == ZonderHoofdletters(*issuer))) {
            matches.push_back(certificate);
        }
    }
    if (matches.empty()) {
        throw TNietGevonden("Geen certificaat met serienummer " + serial +
                            (issuer ? " van uitgever \"" + *issuer + "\"" : std::string()) + " in de store " +
                            AStore.StoreName() + ".");
    }
    if (matches.size() > 1) {
        std::string issuers;
        for (const auto* match : matches) {
            issuers += (issuers.empty() ? "\"" : ", \"") + match->IssuedBy() + "\"";
        }
        throw TCliUsageError("Meer certificaten hebben serienummer " + serial + "; kies er een met --uitgever: " +
                             issuers + ".");
    }
    return *matches.front();
}

}  // namespace keurvink::cli
