/*
 * Judges whether a certificate can be used with Digipoort, on ten separate points that each end in
 * a verdict and a Dutch explanation. Keur fixes one moment, lets Bouw make the certificate chain,
 * and passes the chain, the profile or the certificate itself to one check function per point.
 * Bouw may go online for missing issuers and revocation lists and then rebuilds the chain with
 * what it found; the chain checks afterwards only read that result. A fault that a check finds
 * comes back as a result, not as an exception, so one bad point does not hide the others.
 */
#include "keurvink/program/Keuring.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "keurvink/Exception.h"
#include "keurvink/Strings.h"
#include "keurvink/platform/CertChain.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/CertLocations.h"
#include "keurvink/platform/CertProfile.h"
#include "keurvink/program/CertificaatKeten.h"
#include "keurvink/program/CertificaatSleutel.h"
#include "keurvink/program/Gebruikersmelding.h"
#include "keurvink/program/PkiOverheid.h"

namespace keurvink {
namespace {

namespace trust = platform::trust;

constexpr int WaarschuwingsdagenGeldigheid = 30;
// The refusal text in KeurSleutellengte spells out 2048 itself, so a change here must be made
// there too.
constexpr int MinimumRsaBits = 2048;
// How many missing CAs in a row are fetched from their published address: a
// PKIoverheid chain has at most three below its root.
constexpr int MaxOntbrekendeUitgevers = 4;

constexpr const char* OidSerialNumber = "2.5.4.5";
constexpr const char* OidOrganizationIdentifier = "2.5.4.97";
constexpr const char* TestOinPrefix = "00000099";

// These bits are left to KeurIntrekking. KetenfoutenVan masks them out, so that a missing list
// makes the revocation point unknown without turning the chain point into an error as well.
constexpr std::uint32_t RevocationBits = trust::IsRevoked | trust::RevocationStatusUnknown | trust::IsOfflineRevocation;

std::string NaamVan(const platform::TCertContext& ACertificate)
{
    return platform::GetNameString(ACertificate, platform::NameTypeSimpleDisplay, 0);
}

std::string UitgeverVan(const platform::TCertContext& ACertificate)
{
    return platform::GetNameString(ACertificate, platform::NameTypeSimpleDisplay, platform::NameIssuerFlag);
}

std::string Samen(const std::vector<std::string>& ADelen, const char* AScheiding = "; ")
{
    std::string joined;
    for (const auto& deel : ADelen) {
        // The separator goes in only once something has been joined: "a" and "b" become "a; b", a
        // single part stays bare, and an empty list gives an empty string.
        joined += (joined.empty() ? "" : AScheiding) + deel;
    }
    return joined;
}

// ---- the private key ----

TKeurresultaat KeurSleutel(const TclCertificate& ACertificate)
{
    const auto fout = [](std::string AText) {
        return TKeurresultaat{TKeurpunt::PrivateKey, TKeuroordeel::Error, std::move(AText)};
    };
    // The first three cases end here, each with its own advice. A key that is present, exportable
    // or not, still has to prove itself in the trial signature below.
    switch (SleutelVan(ACertificate)) {
    case TSleutel::Geen:
        return fout("Er hoort geen privésleutel bij dit certificaat op deze computer: importeer het certificaat met "
                    "zijn sleutel (het .pfx- of .p12-bestand van uw leverancier).");
    case TSleutel::Ontbreekt:
        return fout("De privésleutel van dit certificaat (" + ACertificate.PrivateKey() +
                    ") is er niet meer: importeer het certificaat opnieuw met zijn sleutel.");
    case TSleutel::PastNiet:
        return fout("De sleutel die bij dit certificaat staat, hoort er niet bij: importeer het certificaat opnieuw "
                    "met zijn eigen sleutel.");
    case TSleutel::Aanwezig:
    case TSleutel::Exporteerbaar: break;
    }
    // A fresh digest each time: the key must sign now, and the certificate's
    // public key must accept what it signed.
    TBytes data(32);
    // This stays outside the try below: a failing random generator says nothing about the key, so
    // it ends the whole of Keur with an exception instead of giving a verdict on the certificate.
    if (::RAND_bytes(data.data(), static_cast<int>(data.size())) != 1) {
        throw Exception("Keurvink kan geen willekeurige gegevens maken voor de proefhandtekening.");
    }
    // A failure shows itself here as an exception. Signing and verifying share one catch, which is
    // why the text names both causes.
    try {
        const TclCryptData signature = ACertificate.Sign(data, true, false);
        ACertificate.VerifyDetached(data, signature);
    } catch (const std::exception& error) {
        return fout("De privésleutel ondertekent niet, of de handtekening past niet bij het certificaat: " +
                    Gebruikersmelding(error));
    }
    return {TKeurpunt::PrivateKey, TKeuroordeel::Ok,
            "De privésleutel is aanwezig en zet een handtekening die bij het certificaat past."};
}

// ---- the dates ----

TKeurresultaat KeurGeldigheid(const TclCertificate& ACertificate, TDateTime ANu)
{
    const std::string tot = FormatDateTime("dd-mm-yyyy", ACertificate.ValidTo());
    // Both comparisons are strict, so a certificate is still valid at exactly ValidFrom and
    // exactly ValidTo, as in IsGeldigOp.
    if (ANu < ACertificate.ValidFrom()) {
        return {TKeurpunt::Validity, TKeuroordeel::Error,
                "Het certificaat is pas geldig vanaf " + FormatDateTime("dd-mm-yyyy hh:nn", ACertificate.ValidFrom()) +
                    ": controleer de datum en tijd van deze computer, of wacht tot dan."};
    }
    if (ANu > ACertificate.ValidTo()) {
        return {TKeurpunt::Validity, TKeuroordeel::Error,
                "Het certificaat is verlopen op " + tot + ": vraag een nieuw aan bij uw leverancier."};
    }
    // Whole days, rounded up as people count them: 11.9 days left is "over 12 dagen".
    const double rest = ACertificate.ValidTo() - ANu;
    const auto dagen = static_cast<long>(std::ceil(rest));
    // The limit is tested on the unrounded rest, while the text uses the rounded days. With 30.5
    // days left the verdict is Ok with "nog 31 dagen"; 29.2 gives a warning with "over 30 dagen";
    // 0.4 gives "binnen een dag", although dagen is 1 there too.
    if (rest <= WaarschuwingsdagenGeldigheid) {
        const std::string wanneer = rest < 1     ? "binnen een dag"
                                    : dagen == 1 ? "over 1 dag"
                                                 : "over " + std::to_string(dagen) + " dagen";
        return {TKeurpunt::Validity, TKeuroordeel::Warning,
                "Het certificaat verloopt " + wanneer + " (" + tot + "): vraag nu een nieuw aan bij uw leverancier"};
    }
    return {TKeurpunt::Validity, TKeuroordeel::Ok, "Geldig tot " + tot + " (nog " + std::to_string(dagen) + " dagen)."};
}

// ---- the chain ----

struct TKetenBouw {
    // Replaced whenever Bouw rebuilds the chain, which ends the life of references taken from it
    // through Pad.
    platform::TCertChain Keten;
    // Failed downloads of CA certificates and of revocation lists alike. KeurIntrekking quotes
    // them, and Keur hands them on to its caller.
    std::vector<std::string> Meldingen;
    std::vector<std::string> OpgehaaldeCrls;  // addresses of fetched lists that were read
};

const platform::TSimpleChain& Pad(const platform::TCertChain& AKeten)
{
    // The checks judge the first chain only. AKeten must hold at least one, because front() on an
    // empty vector is undefined, and it must outlive the reference returned here.
    return AKeten.Chains.front();
}

// Whether the chain ends in a root: a member issued by itself, not a
// certificate whose issuer is missing.
bool HeeftWortel(const platform::TSimpleChain& APad)
{
    // This says nothing about trust: a home-made root passes as well, and it is KeurKeten that
    // reports it, through IsUntrustedRoot.
    return !(APad.ErrorStatus & trust::IsPartialChain) && !APad.Elements.empty() &&
           (APad.Elements.back().InfoStatus & trust::IsSelfSigned);
}

// The members below the root: those whose issuer could have revoked them
// and whose own issuer's signature counts.
std::size_t LedenOnderDeWortel(const platform::TSimpleChain& APad)
{
    // Four members ending in a root give 3. Two members without a root give 2, because the top one
    // is then no root and needs checking too. A lone self-signed certificate gives 1, so its
    // signature hash is still looked at.
    return HeeftWortel(APad) && APad.Elements.size() > 1 ? APad.Elements.size() - 1 : APad.Elements.size();
}

// Works in up to three stages: build with what is at hand, climb by fetching missing issuers, then
// fetch the revocation lists and build once more. Whatever is fetched is gathered in the
// parameters, since each build starts again from the certificate and those parameters. A failed
// download is noted in Meldingen and not thrown. At most six builds take place: the first, four
// for issuers and one for the lists.
TKetenBouw Bouw(const TclCertificate& ACertificate, const TPkiOverheid& APki, const TKeuropties& AOpties,
                TDateTime ANu)
{
    TKetenBouw bouw;
    platform::TChainParameters parameters;
    parameters.AdditionalTrusted = APki.Wortels();
    parameters.Strict = true;
    // The root is left out of the revocation check here, and LedenOnderDeWortel leaves it out
    // again when the outcome is read; the two belong together.
    parameters.Flags = platform::ChainRevocationCheckChainExcludeRoot;
    // The whole check judges one moment: the chain's dates and the lists'
    // with the certificate's own.
    parameters.VerificationTime = DateTimeToUnixMs(LocalToUtcWithCurrentBias(ANu)) / 1000;
    bouw.Keten = platform::GetCertificateChain(ACertificate.Context(), parameters);
    // Without leave to go online, or without a function to fetch with, the first chain is final. A
    // missing issuer then ends as a chain error and a missing list as an unknown revocation.
    if (!AOpties.Online || !AOpties.Ophalen) {
        return bouw;
    }

    // A missing issuer may be published where the certificate says.
    std::set<std::string> gevraagd;
    // Each round asks the current top member for its issuer and rebuilds, so the next round starts
    // from the new top. The climb ends when the chain is no longer partial, after four rounds, or
    // when a round fetches nothing.
    for (int ronde = 0; ronde < MaxOntbrekendeUitgevers && (Pad(bouw.Keten).ErrorStatus & trust::IsPartialChain); ++ronde) {
        // This refers into bouw.Keten and dangles after the rebuild at the end of the round, so it
        // must not be used beyond that point.
        const auto& top = *Pad(bouw.Keten).Elements.back().Certificate;
        bool gevonden = false;
        for (const auto& adres : platform::CaIssuersUrls(top)) {
            // An address is asked once over all rounds. If a fetched answer did not lengthen the
            // chain, the same top returns; the next round then moves on to its remaining
            // addresses, and stops when there are none, instead of downloading the same answer
            // again.
            if (!gevraagd.insert(adres).second) {
                continue;
            }
            try {
                // A failed download and an unreadable answer both end in the catch below, after
                // which the next address gets its turn.
                const platform::HCertStore published = platform::ReadCaIssuersResponse(AOpties.Ophalen(adres));
                if (!parameters.AdditionalStore) {
                    parameters.AdditionalStore = platform::OpenMemoryStore();
                }
                for (const auto& certificate : published->Enumerate()) {
                    // The store is kept from round to round, so a rebuild also sees the issuers
                    // found earlier. UseExisting keeps the copy already there when the same
                    // certificate arrives twice.
                    parameters.AdditionalStore->Add(*certificate, platform::TAddDisposition::UseExisting);
                }
                gevonden = true;
                break;
            } catch (const std::exception& error) {
                bouw.Meldingen.push_back("Het CA-certificaat van " + adres + " kon niet worden opgehaald: " +
                                         ErrorMessage(error));
            }
        }
        if (!gevonden) {
            break;
        }
        bouw.Keten = platform::GetCertificateChain(ACertificate.Context(), parameters);
    }

    // The revocation lists of every member below the root, from where each
    // member says its issuer publishes them.
    const auto& pad = Pad(bouw.Keten);
    for (std::size_t i = 0; i < LedenOnderDeWortel(pad); ++i) {
        // One list per member is enough: the first address that answers ends this loop, and the
        // later ones serve only as a fallback.
        for (const auto& adres : platform::CrlDistributionPointUrls(*pad.Elements[i].Certificate)) {
            try {
                parameters.AdditionalCrls.push_back(AOpties.Ophalen(adres));
                bouw.OpgehaaldeCrls.push_back(adres);
                break;
            } catch (const std::exception& error) {
                bouw.Meldingen.push_back("De intrekkingslijst (CRL) van " + adres + " kon niet worden opgehaald: " +
                                         ErrorMessage(error));
            }
        }
    }
    // The lists have no effect until a build has seen them, hence this last one. It replaces the
    // chain that pad refers into, so pad is not to be used after it. Without any list the chain
    // stands as it is.
    if (!parameters.AdditionalCrls.empty()) {
        bouw.Keten = platform::GetCertificateChain(ACertificate.Context(), parameters);
    }
    return bouw;
}

// The conditions that make a chain unusable: everything but revocation
// (its own check) and the certificate's own dates (Validity's).
std::uint32_t KetenfoutenVan(const platform::TSimpleChain& APad, std::size_t AIndex)
{
    // For the certificate itself, IsNotTimeValid together with RevocationStatusUnknown leaves 0,
    // so the chain point stays clear. An expired CA keeps its IsNotTimeValid, because
    // KeurGeldigheid looks at the dates of the certificate alone and would not report it.
    std::uint32_t bits = APad.Elements[AIndex].ErrorStatus & ~RevocationBits;
    if (AIndex == 0) {
        bits &= ~trust::IsNotTimeValid;
    }
    return bits;
}

std::string PadTekst(const platform::TSimpleChain& APad)
{
    std::vector<std::string> namen;
    for (const auto& element : APad.Elements) {
        namen.push_back(NaamVan(*element.Certificate));
    }
    // Reads from the certificate upwards, as in "certificaat < CA < root".
    return Samen(namen, " < ");
}

TKeurresultaat KeurKeten(const platform::TSimpleChain& APad)
{
    std::vector<std::string> fouten;
    bool nietVertrouwd = false;
    for (std::size_t i = 0; i < APad.Elements.size(); ++i) {
        const std::uint32_t bits = KetenfoutenVan(APad, i);
        if (bits != 0) {
            const std::string wie = i == 0 ? "het certificaat" : NaamVan(*APad.Elements[i].Certificate);
            fouten.push_back(wie + ": " + StatusZin(bits));
            // Remembered apart from the texts, because it decides below which advice the user
            // gets.
            nietVertrouwd = nietVertrouwd || (bits & trust::IsUntrustedRoot);
        }
    }
    const bool volledig = !(APad.ErrorStatus & trust::IsPartialChain);
    // Both conditions are needed: a chain can be partial while none of its members carries an
    // error bit of its own.
    if (volledig && fouten.empty()) {
        return {TKeurpunt::Chain, TKeuroordeel::Ok, "De keten is in orde: " + PadTekst(APad) + "."};
    }
    std::string wat;
    // One advice is given, by precedence: missing issuer, self-signed certificate, untrusted root,
    // anything else. The self-signed case must come before the general one for roots, because it
    // meets that condition too and would otherwise get the wrong advice.
    if (!volledig) {
        const auto& top = *APad.Elements.back().Certificate;
        // Goes in front of the faults of the members. The name comes from the issuer field of the
        // top member, since there is no certificate of the issuer itself to read it from.
        fouten.insert(fouten.begin(), "de uitgever van " + NaamVan(top) + " (" + UitgeverVan(top) + ") ontbreekt");
        wat = "importeer de CA-certificaten van uw leverancier in het certificaatarchief (of laat Keurvink ze "
              "online ophalen)";
    } else if (nietVertrouwd && APad.Elements.size() == 1) {
        wat = "het certificaat is door zichzelf uitgegeven; Digipoort vertrouwt alleen certificaten van een "
              "PKIoverheid-leverancier";
    } else if (nietVertrouwd) {
        wat = "de root wordt op deze computer niet vertrouwd; Digipoort vertrouwt alleen PKIoverheid";
    } else {
        wat = "de keten klopt niet; vraag uw leverancier om de juiste CA-certificaten of een nieuw certificaat";
    }
    return {TKeurpunt::Chain, TKeuroordeel::Error, "De keten is niet in orde (" + Samen(fouten) + "): " + wat + "."};
}

TKeurresultaat KeurWortel(const platform::TSimpleChain& APad, const TPkiOverheid& APki, const TclCertificate& ACertificate)
{
    // Unknown and not Error: while an issuer is missing, nothing is proven about the root the
    // chain would end in.
    if (!HeeftWortel(APad)) {
        return {TKeurpunt::PkiOverheidRoot, TKeuroordeel::Unknown,
                "De keten reikt niet tot een root, dus niet te zeggen of die van PKIoverheid is (zie Keten)."};
    }
    const auto& wortel = *APad.Elements.back().Certificate;
    const std::string naam = NaamVan(wortel);
    // A known root at the end is not proof enough, because anyone can write the name of an
    // existing CA in the issuer field. Only signatures that hold all the way up tie the
    // certificate to that root, so one bad signature is enough to withhold the Ok.
    const bool handtekeningenKloppen = std::none_of(APad.Elements.begin(), APad.Elements.end(), [](const auto& AElement) {
        return (AElement.ErrorStatus & trust::IsNotSignatureValid) != 0;
    });
    if (APki.IsPkiOverheidWortel(wortel) && handtekeningenKloppen) {
        return {TKeurpunt::PkiOverheidRoot, TKeuroordeel::Ok, "De root is " + naam + ", een PKIoverheid-root."};
    }
    if (APki.IsPkiOverheidWortel(wortel)) {
        return {TKeurpunt::PkiOverheidRoot, TKeuroordeel::Error,
                "De keten eindigt bij " + naam +
                    ", maar de handtekeningen daarheen kloppen niet: het certificaat is niet door PKIoverheid "
                    "uitgegeven (het kan vervalst zijn). Vraag een PKIoverheid-servicescertificaat aan bij een "
                    "PKIoverheid-leverancier."};
    }
    return {TKeurpunt::PkiOverheidRoot, TKeuroordeel::Error,
            "Het certificaat hoort niet bij PKIoverheid: het is uitgegeven door " + ACertificate.IssuedBy() +
                " onder de root " + naam +
                ". Digipoort neemt alleen PKIoverheid-certificaten aan: vraag een PKIoverheid-servicescertificaat "
                "aan bij een PKIoverheid-leverancier."};
}

TKeurresultaat KeurHandtekeningalgoritme(const platform::TSimpleChain& APad)
{
    std::vector<std::string> zwak;
    std::string eigen;
    for (std::size_t i = 0; i < LedenOnderDeWortel(APad); ++i) {
        const auto profile = platform::ReadCertProfile(*APad.Elements[i].Certificate);
        if (i == 0) {
            eigen = profile.SignatureAlgorithm;
        }
        // The hash decides; the name of the algorithm only goes into the text. All weak members
        // are collected before the verdict, so the user sees them together, and a single one is
        // enough for an error.
        if (platform::IsBrokenSignatureHash(profile.SignatureHash)) {
            const std::string wie = i == 0 ? "het certificaat" : "de CA " + NaamVan(*APad.Elements[i].Certificate);
            zwak.push_back(wie + " is ondertekend met " + profile.SignatureHash + " (" + profile.SignatureAlgorithm + ")");
        }
    }
    if (!zwak.empty()) {
        return {TKeurpunt::SignatureAlgorithm, TKeuroordeel::Error,
                Samen(zwak) +
                    ": zulke handtekeningen zijn na te maken en Digipoort weigert ze. Vraag uw leverancier om een "
                    "nieuw certificaat."};
    }
    return {TKeurpunt::SignatureAlgorithm, TKeuroordeel::Ok,
            "Ondertekend met " + eigen + "; ook de CA's met een veilige hash."};
}

TKeurresultaat KeurIntrekking(const TKetenBouw& ABouw, const TKeuropties& AOpties)
{
    const auto& pad = Pad(ABouw.Keten);
    std::vector<std::string> ingetrokken;
    std::vector<std::string> onbekend;
    for (std::size_t i = 0; i < LedenOnderDeWortel(pad); ++i) {
        const std::uint32_t bits = pad.Elements[i].ErrorStatus;
        const std::string wie = i == 0 ? "het certificaat" : "de CA " + NaamVan(*pad.Elements[i].Certificate);
        // A member with both a revoked and an unknown bit is listed as revoked only.
        if (bits & trust::IsRevoked) {
            ingetrokken.push_back(wie);
        } else if (bits & (trust::RevocationStatusUnknown | trust::IsOfflineRevocation)) {
            onbekend.push_back(wie);
        }
    }
    // Tested before the lists are weighed: a self-signed certificate has no issuer above it that
    // could publish a list, so the advice further down to fetch or import one would be of no use.
    if (pad.Elements.size() == 1 && (pad.Elements.front().InfoStatus & trust::IsSelfSigned)) {
        return {TKeurpunt::Revocation, TKeuroordeel::Unknown,
                "Het certificaat is door zichzelf uitgegeven: niemand publiceert een intrekkingslijst voor het."};
    }
    // Without a root there may be CAs that the loop above has not seen. Clean members then prove
    // too little, and this entry keeps the chain from reaching the Ok at the end.
    if (!HeeftWortel(pad) && onbekend.empty()) {
        onbekend.push_back("de keten, die niet tot een root reikt");
    }
    // Revoked outranks unknown: one proven revocation settles the matter, whatever is still
    // unclear about the other members.
    if (!ingetrokken.empty()) {
        return {TKeurpunt::Revocation, TKeuroordeel::Error,
                "Ingetrokken volgens de intrekkingslijst: " + Samen(ingetrokken, ", ") +
                    ". Digipoort weigert een ingetrokken certificaat: vraag een nieuw aan bij uw leverancier."};
    }
    if (!onbekend.empty()) {
        std::string tekst = "Geen geldige intrekkingslijst (CRL) bij de hand voor " + Samen(onbekend, ", ") + ".";
        tekst += AOpties.Online
                     ? " De lijst kon niet online worden opgehaald" +
                           (ABouw.Meldingen.empty() ? std::string(".") : " (" + Samen(ABouw.Meldingen) + ").")
                     : " Laat Keurvink de lijsten online ophalen, of importeer ze in het certificaatarchief.";
        return {TKeurpunt::Revocation, TKeuroordeel::Unknown, std::move(tekst)};
    }
    return {TKeurpunt::Revocation, TKeuroordeel::Ok,
            "Niet ingetrokken volgens de intrekkingslijsten van de keten" +
                (ABouw.OpgehaaldeCrls.empty() ? std::string(".") : " (online opgehaald).")};
}

// ---- what the certificate says of itself ----

TKeurresultaat KeurBeleid(const platform::TCertProfile& AProfile, const TPkiOverheid& APki)
{
    for (const auto& oid : AProfile.Policies) {
        // One known policy is enough. The first match decides, and other policies beside it are
        // not held against the certificate.
        if (std::find(APki.DienstOids().begin(), APki.DienstOids().end(), oid) != APki.DienstOids().end()) {
            return {TKeurpunt::ServicesPolicy, TKeuroordeel::Ok, "PKIoverheid-beleid voor services: " + oid + "."};
        }
    }
    // Only a warning, so Gereed can still be true: the known OIDs can be extended in the settings,
    // and a policy missing there may still be the right one.
    return {TKeurpunt::ServicesPolicy, TKeuroordeel::Warning,
            "Het certificaat draagt geen PKIoverheid-beleid voor services dat Keurvink kent" +
                (AProfile.Policies.empty() ? std::string() : " (wel: " + Samen(AProfile.Policies, ", ") + ")") +
                "; misschien is het een persoonsgebonden certificaat. Digipoort vraagt een servicescertificaat: "
                "vraag uw leverancier welk certificaat u hebt. Is het beleid wel juist, zet de OID dan in de "
                "instelling PKIoverheidDienstOids."};
}

TKeurresultaat KeurSleutelgebruik(const platform::TCertProfile& AProfile)
{
    std::vector<std::string> fouten;
    // A damaged extension is a fault in itself. Without this, a usage that could not be read might
    // pass for one that sets no limits.
    if (AProfile.MalformedExtension) {
        fouten.push_back("een extensie over het gebruik van het certificaat is beschadigd");
    }
    if (AProfile.CertificateAuthority) {
        fouten.push_back("het is een CA-certificaat (basicConstraints CA:TRUE), geen certificaat voor een dienst");
    }
    // An absent keyUsage sets no limits, so only one that is present and lacks digitalSignature is
    // a fault. The same goes for extendedKeyUsage below. Faults are collected, so several can
    // appear in one text.
    if (AProfile.KeyUsage && !(*AProfile.KeyUsage & platform::KeyUsageDigitalSignature)) {
        fouten.push_back("het mag niet ondertekenen (keyUsage zonder digitalSignature)");
    }
    if (AProfile.ExtendedKeyUsage &&
        std::find(AProfile.ExtendedKeyUsage->begin(), AProfile.ExtendedKeyUsage->end(),
                  platform::OidClientAuthentication) == AProfile.ExtendedKeyUsage->end()) {
        fouten.push_back("het is niet voor clientauthenticatie bestemd (extendedKeyUsage zonder clientAuth), dus "
                         "Digipoort weigert het in de TLS-verbinding");
    }
    if (!fouten.empty()) {
        return {TKeurpunt::KeyUsage, TKeuroordeel::Error,
                "Het certificaat is niet voor Digipoort bedoeld: " + Samen(fouten) +
                    ". Vraag een PKIoverheid-servicescertificaat aan met digitalSignature en clientAuth."};
    }
    return {TKeurpunt::KeyUsage, TKeuroordeel::Ok, "Mag ondertekenen en is bruikbaar voor clientauthenticatie."};
}

TKeurresultaat KeurOin(const TclCertificate& ACertificate)
{
    std::string oin;
    std::string kvk;
    for (const auto& rdn : platform::DecodeSubjectName(*ACertificate.Context())) {
        for (const auto& attribute : rdn) {
            const std::string value = StringOfBytes(attribute.Value);
            const bool digits = std::all_of(value.begin(), value.end(), AsciiIsDigit);
            // Only the exact shape counts: a serialNumber of another length, or with a letter in
            // it, is passed over. For the organizationIdentifier the prefix takes 6 characters and
            // the digits 8, as in NTRNL-12345678, which makes 14. The prefix is tested before the
            // iterator is moved past it. If several attributes fit, the last one wins.
            if (attribute.Oid == OidSerialNumber && value.size() == 20 && digits) {
                oin = value;
            } else if (attribute.Oid == OidOrganizationIdentifier && value.size() == 14 && value.starts_with("NTRNL-") &&
                       std::all_of(value.begin() + 6, value.end(), AsciiIsDigit)) {
                kvk = value;
            }
        }
    }
    // Comes before the other outcomes, so that a test OIN gives its warning even when an NTRNL
    // number was found as well.
    if (!oin.empty() && oin.starts_with(TestOinPrefix)) {
        return {TKeurpunt::Oin, TKeuroordeel::Warning,
                "Het OIN " + oin +
                    " is een test-OIN: Digipoort neemt het alleen in een testomgeving aan. Gebruik voor echte "
                    "berichten een certificaat met het OIN van uw organisatie."};
    }
    if (!oin.empty()) {
        return {TKeurpunt::Oin, TKeuroordeel::Ok, "OIN " + oin + (kvk.empty() ? "" : ", " + kvk) + "."};
    }
    // Without an OIN, an NTRNL number alone is also enough for an Ok.
    if (!kvk.empty()) {
        return {TKeurpunt::Oin, TKeuroordeel::Ok, "Organisatie-identificatie " + kvk + "."};
    }
    return {TKeurpunt::Oin, TKeuroordeel::Error,
            "Het certificaat noemt geen OIN (serialNumber van 20 cijfers) en geen organizationIdentifier NTRNL-...: "
            "Digipoort herkent uw organisatie er niet aan. Vraag uw leverancier om een servicescertificaat met OIN."};
}

TKeurresultaat KeurSleutellengte(const platform::TCertProfile& AProfile)
{
    const std::string sleutel = (AProfile.KeyType.empty() ? std::string("onbekende") : AProfile.KeyType) + "-sleutel van " +
                                std::to_string(AProfile.KeyBits) + " bits";
    // The type goes before the length: a 256-bit elliptic curve key must be refused for its type,
    // and not with the advice to take more bits.
    if (!AProfile.RsaKey) {
        return {TKeurpunt::KeyLength, TKeuroordeel::Error,
                "Het certificaat heeft een " + sleutel +
                    "; Digipoort neemt alleen RSA-sleutels aan. Vraag een certificaat met een RSA-sleutel aan."};
    }
    // 2048 bits passes, 2047 does not.
    if (AProfile.KeyBits < MinimumRsaBits) {
        return {TKeurpunt::KeyLength, TKeuroordeel::Error,
                "Het certificaat heeft een " + sleutel +
                    "; Digipoort vraagt minstens 2048 bits. Vraag een nieuw certificaat aan."};
    }
    return {TKeurpunt::KeyLength, TKeuroordeel::Ok, "Een " + sleutel + "."};
}

}  // namespace

bool TKeuring::Gereed() const
{
    // Warning and Unknown do not stand in the way, so a certificate whose revocation could not be
    // checked still counts as ready. An empty Resultaten also gives true; the answer has meaning
    // only after Keur has filled it.
    return std::none_of(Resultaten.begin(), Resultaten.end(),
                        [](const TKeurresultaat& AResult) { return AResult.Oordeel == TKeuroordeel::Error; });
}

const TKeurresultaat& TKeuring::operator[](TKeurpunt APunt) const
{
    // Searches by point and not by position, so the order of Resultaten is free. The reference
    // returned lives no longer than this TKeuring.
    const auto found = std::find_if(Resultaten.begin(), Resultaten.end(),
                                    [APunt](const TKeurresultaat& AResult) { return AResult.Punt == APunt; });
    if (found == Resultaten.end()) {
        throw Exception(std::string("De keuring heeft geen uitkomst voor ") + Naam(APunt) + ".");
    }
    return *found;
}

TKeuring Keur(const TclCertificate& ACertificate, const TKeuropties& AOpties)
{
    const TPkiOverheid pki = TPkiOverheid::Laad();
    const platform::TCertProfile profile = platform::ReadCertProfile(*ACertificate.Context());
    // The clock is read once, so that KeurGeldigheid and the chain judge the same moment.
    // AOpties.Nu takes its place when set, which makes a check at a chosen time possible.
    const TDateTime nu = AOpties.Nu ? AOpties.Nu() : Now();
    const TKetenBouw bouw = Bouw(ACertificate, pki, AOpties, nu);
    const auto& pad = Pad(bouw.Keten);

    TKeuring keuring;
    // A braced list is evaluated from left to right, so the key is tried first. An exception from
    // one of these calls ends the check without any TKeuring. A new point needs a line here, or
    // operator[] throws when asked for it.
    keuring.Resultaten = {
        KeurSleutel(ACertificate),
        KeurGeldigheid(ACertificate, nu),
        KeurKeten(pad),
        KeurWortel(pad, pki, ACertificate),
        KeurBeleid(profile, pki),
        KeurSleutelgebruik(profile),
        KeurOin(ACertificate),
        KeurSleutellengte(profile),
        KeurHandtekeningalgoritme(pad),
        KeurIntrekking(bouw, AOpties),
    };
    keuring.Meldingen = bouw.Meldingen;
    return keuring;
}

const char* Naam(TKeurpunt APunt)
{
    // There is no default label, so a compiler can warn when a new point is not handled. The empty
    // string below is for a value outside the enumeration.
    switch (APunt) {
    case TKeurpunt::PrivateKey: return "PrivateKey";
    case TKeurpunt::Validity: return "Validity";
    case TKeurpunt::Chain: return "Chain";
    case TKeurpunt::PkiOverheidRoot: return "PkiOverheidRoot";
    case TKeurpunt::ServicesPolicy: return "ServicesPolicy";
    case TKeurpunt::KeyUsage: return "KeyUsage";
    case TKeurpunt::Oin: return "Oin";
    case TKeurpunt::KeyLength: return "KeyLength";
    case TKeurpunt::SignatureAlgorithm: return "SignatureAlgorithm";
    case TKeurpunt::Revocation: return "Revocation";
    }
    return "";
}

const char* Naam(TKeuroordeel AOordeel)
{
    switch (AOordeel) {
    case TKeuroordeel::Ok: return "ok";
    case TKeuroordeel::Warning: return "warning";
    case TKeuroordeel::Error: return "error";
    case TKeuroordeel::Unknown: return "unknown";
    }
    return "";
}

std::string Omschrijving(TKeurpunt APunt)
{
    // The Dutch wording for the user, beside the fixed English names of Naam; a new point needs an
    // entry in both.
    switch (APunt) {
    case TKeurpunt::PrivateKey: return "Privésleutel";
    case TKeurpunt::Validity: return "Geldigheid";
    case TKeurpunt::Chain: return "Keten";
    case TKeurpunt::PkiOverheidRoot: return "PKIoverheid-root";
    case TKeurpunt::ServicesPolicy: return "Servicesbeleid";
    case TKeurpunt::KeyUsage: return "Gebruik";
    case TKeurpunt::Oin: return "OIN";
    case TKeurpunt::KeyLength: return "Sleutellengte";
    case TKeurpunt::SignatureAlgorithm: return "Handtekeningalgoritme";
    case TKeurpunt::Revocation: return "Intrekking";
    }
    return "";
}

std::string Omschrijving(TKeuroordeel AOordeel)
{
    switch (AOordeel) {
    case TKeuroordeel::Ok: return "in orde";
    case TKeuroordeel::Warning: return "waarschuwing";
    case TKeuroordeel::Error: return "fout";
    case TKeuroordeel::Unknown: return "onbekend";
    }
    return "";
}

std::string KeurRegel(const TKeurresultaat& AResultaat)
{
    // A 2048-bit key of type RSA gives "Sleutellengte: in orde. Een RSA-sleutel van 2048 bits."
    return Omschrijving(AResultaat.Punt) + ": " + Omschrijving(AResultaat.Oordeel) + ". " + AResultaat.Toelichting;
}

}  // namespace keurvink
