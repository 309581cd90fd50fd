/*
 * Narrows a list of certificates down to the one a user means. GenoemdeCertificaten filters by
 * serial number and then by issuer, and KiesCertificaat turns the outcome into a single
 * certificate or an error that describes the search. KiesGeldigCertificaat runs the same choice on
 * the finder's certificates, after filling it. The lists hold plain pointers and own nothing, so
 * the source of the certificates must outlive the result.
 */
#include "CertificaatKeuze.h"

#include <algorithm>

#include "keurvink/Exception.h"
#include "keurvink/Strings.h"
#include "keurvink/program/CertificaatGegevens.h"

namespace keurvink::cli {
namespace {

// The result is a view into AText and is valid only as long as that text. For "  ab " the first is
// 2 and the last 3, so the length is 3 - 2 + 1 = 2.
std::string_view ZonderRandspaties(std::string_view AText)
{
    const auto first = AText.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return AText.substr(first, AText.find_last_not_of(" \t") - first + 1);
}

// Folds ASCII letters only. An empty APart is found in every text, so the caller has to rule that
// out.
bool BevatZonderHoofdletters(std::string_view AText, std::string_view APart)
{
    return AsciiLowerCase(AText).find(AsciiLowerCase(APart)) != std::string::npos;
}

// Each piece starts with a space so it can follow the noun in a message directly; without options
// the text is empty.
std::string Criteria(const TCliOptions& AOptions)
{
    std::string text;
    if (const auto serial = AOptions.Value("serienummer")) {
        text += " met serienummer " + *serial;
    }
    if (const auto issuer = AOptions.Value("uitgever")) {
        text += " van uitgever \"" + *issuer + "\"";
    }
    return text;
}

std::string Opsomming(const std::vector<TclCertificate*>& ACertificates)
{
    std::string list;
    for (const TclCertificate* certificate : ACertificates) {
        list += "\n  " + Beschrijving(*certificate) + ", uitgegeven door " + certificate->IssuedBy();
    }
    return list;
}

}  // namespace

const TZoekplek PersoonlijkArchief{"geldig certificaat", "geldige certificaten",
                                   "in het persoonlijke certificaatarchief",
                                   "'keurvink-cli zoek' toont de geldige certificaten."};

std::string GenormaliseerdSerienummer(std::string_view ASerial)
{
    std::string serial;
    for (const char c : ASerial) {
        // Zeros are dropped only while nothing has been kept yet: "0A:10" becomes "A10", with its
        // inner zero in place.
        if (c == ' ' || c == ':' || (c == '0' && serial.empty())) {
            continue;
        }
        serial.push_back(AsciiToUpper(c));
    }
    // A serial of zeros alone would end up empty; it becomes "0", so that "00" and "0" compare
    // equal and differ from an empty text.
    return serial.empty() && !ASerial.empty() ? "0" : serial;
}

bool IsCertificaatGenoemd(const TCliOptions& AOptions)
{
    return AOptions.Has("serienummer") || AOptions.Has("uitgever");
}

bool IsVerzamelcertificaatGevraagd(const TCliOptions& AOptions)
{
    // The conflict is tested before the answer is given, so a caller cannot get true while a
    // certificate is also named.
    if (AOptions.Has("verzamelcertificaat") && IsCertificaatGenoemd(AOptions)) {
        throw TCliUsageError(
            "--verzamelcertificaat gaat niet samen met --serienummer of --uitgever: er is vandaag maar een "
            "verzamelcertificaat.");
    }
    return AOptions.Has("verzamelcertificaat");
}

std::vector<TclCertificate*> GenoemdeCertificaten(const std::vector<TclCertificate*>& ACandidates,
                                                  const TCliOptions& AOptions)
{
    std::vector<TclCertificate*> found = ACandidates;
    if (const auto serial = AOptions.Value("serienummer")) {
        // Both sides are normalised, as the store's notation may differ from the user's as well.
        const std::string wanted = GenormaliseerdSerienummer(*serial);
        std::erase_if(found, [&](const TclCertificate* ACertificate) {
            return GenormaliseerdSerienummer(ACertificate->SerialNumber()) != wanted;
        });
    }
    if (const auto issuerOption = AOptions.Value("uitgever")) {
        const std::string issuer(ZonderRandspaties(*issuerOption));
        std::vector<TclCertificate*> whole;
        std::copy_if(found.begin(), found.end(), std::back_inserter(whole),
                     [&](const TclCertificate* ACertificate) { return AsciiSameText(ACertificate->IssuedBy(), issuer); });
        // A whole match wins over partial ones. With issuers "Alfa CA" and "Alfa CA 2", asking for
        // "Alfa CA" gives only the first, though it is part of both; "alfa" gives both.
        if (!whole.empty()) {
            return whole;
        }
        std::erase_if(found, [&](const TclCertificate* ACertificate) {
            // An issuer of only blanks is empty after trimming and would fit every name; here it
            // fits none.
            return issuer.empty() || !BevatZonderHoofdletters(ACertificate->IssuedBy(), issuer);
        });
    }
    return found;
}

TclCertificate& KiesCertificaat(const std::vector<TclCertificate*>& ACandidates, const TCliOptions& AOptions,
                                const TZoekplek& APlek)
{
    const std::vector<TclCertificate*> found = GenoemdeCertificaten(ACandidates, AOptions);
    if (found.size() == 1) {
        return *found.front();
    }
    if (found.empty()) {
        throw TCliNegative("Geen " + APlek.Wat + Criteria(AOptions) + " " + APlek.Waar + ". " + APlek.Hint);
    }
    // Without naming options the user is told to start with a serial number; with them, to be more
    // precise. Both messages list the candidates found.
    if (!IsCertificaatGenoemd(AOptions)) {
        throw TCliUsageError("Er zijn " + std::to_string(found.size()) + " " + APlek.Meervoud + " " + APlek.Waar +
                             "; kies er een met --serienummer (en zo nodig --uitgever):" + Opsomming(found));
    }
    throw TCliUsageError("Meer dan een " + APlek.Wat + Criteria(AOptions) + " " + APlek.Waar +
                         "; maak de keuze nauwkeuriger met --serienummer en --uitgever:" + Opsomming(found));
}

void LeesGeldigeCertificaten(TGeldigeCertificaten& AFinder)
{
    try {
        AFinder.Init(false, "", "");
    } catch (const std::exception& error) {
        throw Exception(
            "Het persoonlijke certificaatarchief kan niet worden gelezen. Zet een reservekopie terug of mail de "
            "helpdesk deze melding.\r\n" +
            ErrorMessage(error));
    }
}

std::vector<TclCertificate*> Lijst(const TGeldigeCertificaten& AFinder)
{
    std::vector<TclCertificate*> list;
    for (int i = 0; i < AFinder.Count(); ++i) {
        list.push_back(AFinder[i]);
    }
    return list;
}

TclCertificate& KiesGeldigCertificaat(TGeldigeCertificaten& AFinder, const TCliOptions& AOptions)
{
    // The finder has to be initialised before Lijst reads it. The reference returned points at one
    // of its certificates, so AFinder must stay alive while it is used.
    LeesGeldigeCertificaten(AFinder);
    return KiesCertificaat(Lijst(AFinder), AOptions, PersoonlijkArchief);
}

}  // namespace keurvink::cli
