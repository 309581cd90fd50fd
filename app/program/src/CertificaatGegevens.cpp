/*
 * Turns a certificate into the Dutch texts shown to the user: a short description, its validity,
 * its purposes, its fingerprints and a full list of labelled fields. Certificaatvelden builds that
 * list from the certificate's own properties and from the helpers here, which put a placeholder or
 * a shorter text where a value is absent or cannot be read. The certificate is only read, and the
 * moment to judge validity by comes from the caller.
 */
#include "keurvink/program/CertificaatGegevens.h"

#include <cstdio>
#include <map>
#include <vector>

#include "keurvink/Exception.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/Keys.h"
#include "keurvink/program/CertificaatSleutel.h"

namespace keurvink {
namespace {

const std::string Geen = "(geen)";

std::string OfGeen(const std::string& AText)
{
    return AText.empty() ? Geen : AText;
}

std::string Datum(TDateTime AValue)
{
    // In this format mm is the month and nn the minutes.
    return FormatDateTime("dd-mm-yyyy hh:nn:ss", AValue);
}

// "sha256WithRSAEncryption (1.2.840.113549.1.1.11)"; the OID alone when the
// platform knows no name for it.
std::string AlgoritmeTekst(const std::string& AName, const std::string& AOid)
{
    // The comparison with AOid keeps a name that is merely the OID from being shown twice.
    return AName.empty() || AName == AOid ? AOid : AName + " (" + AOid + ")";
}

std::string Versie(TclCertificateVersion AVersion)
{
    switch (AVersion) {
    case TclCertificateVersion::cvVersion1: return "V1";
    case TclCertificateVersion::cvVersion2: return "V2";
    case TclCertificateVersion::cvVersion3: return "V3";
    }
    // Reached only by a value outside the three enumerators, which then shows as an empty text.
    return {};
}

std::string OpenbareSleutel(const TclCertificate& ACertificate)
{
    std::string text = AlgoritmeTekst(ACertificate.PublicKeyAlgorithmName(), ACertificate.PublicKeyAlgorithm());
    try {
        // The size is added only once the import has succeeded, so a failure leaves the algorithm
        // text whole, without a half-written size.
        const auto key = platform::ImportPublicKeyInfo(platform::PublicKeyInfoDer(*ACertificate.Context()));
        text += ", " + std::to_string(key->BitLength()) + " bits";
    } catch (const EclCryptError&) {
        // A key the platform cannot read: its algorithm says enough.
    }
    return text;
}

// The OIDs of a usage text ("1.3.6.1.5.5.7.3.2,1.3.6.1.5.5.7.3.4"; commas
// or semicolons between them, blanks ignored).
std::vector<std::string> OidsVan(const std::string& AUsage)
{
    // The list starts with one empty entry so that back() is valid for the first character.
    std::vector<std::string> oids(1);
    for (const char c : AUsage) {
        if (c == ',' || c == ';') {
            oids.emplace_back();
        } else if (c != ' ') {
            oids.back().push_back(c);
        }
    }
    // Doubled or trailing separators and an empty usage text leave empty entries: "a,,b;" splits
    // into "a", "", "b", "" and comes out as "a" and "b".
    std::erase_if(oids, [](const std::string& AOid) { return AOid.empty(); });
    return oids;
}

// Each OID of a usage text by OpenSSL's name for it, with the OID after it.
std::string GebruikMetNamen(const std::string& AUsage)
{
    std::string joined;
    for (const std::string& oid : OidsVan(AUsage)) {
        joined += (joined.empty() ? "" : ", ") + AlgoritmeTekst(platform::FindOidName(oid), oid);
    }
    // An empty usage text gives "(geen)" here, whereas Doeleinden turns the same text into
    // "<Alle>".
    return OfGeen(joined);
}

// A name text with "OID.2.5.4.97=" keys written by the names OpenSSL knows
// ("organizationIdentifier="); values, quoted or not, stay as they are.
std::string MetOidNamen(const std::string& AName)
{
    std::string out;
    bool quoted = false;
    // True only where a key can begin: at the start of the text and after an unquoted separator
    // with its blank. An "OID." inside a value is therefore left alone.
    bool atKey = true;
    // The loop header does not advance i; the body does, by one per copied character or by a jump
    // to the equals sign.
    for (std::size_t i = 0; i < AName.size();) {
        if (atKey && AName.compare(i, 4, "OID.") == 0) {
            const std::size_t equals = AName.find('=', i);
            const std::string oid = AName.substr(i + 4, equals == std::string::npos ? std::string::npos : equals - i - 4);
            const std::string name = platform::FindOidName(oid);
            if (!name.empty() && equals != std::string::npos) {
                out += name;
                // Continues at the equals sign, which the code below copies, so only the key is
                // replaced. An OID without a known name is copied unchanged.
                i = equals;
            }
        }
        atKey = false;
        const char c = AName[i];
        out.push_back(c);
        ++i;
        if (c == '"') {
            // A doubled quote inside a quoted value flips this twice and so leaves the state as it
            // was.
            quoted = !quoted;
        } else if (!quoted && (c == ',' || c == '+') && i < AName.size() && AName[i] == ' ') {
            out.push_back(' ');
            ++i;
            atKey = true;
        }
    }
    return out;
}

// Formats the issuer from the encoded name in the certificate. A name that cannot be read becomes
// "(geen)", so that one bad field does not stop the whole list.
std::string Verlener(const TclCertificate& ACertificate)
{
    try {
        return MetOidNamen(platform::NameToString(platform::IssuerNameDer(*ACertificate.Context()),
                                                  platform::NameStrX500 | platform::NameStrNoPlusFlag));
    } catch (const EclCryptError&) {
        return Geen;
    }
}

}  // namespace

// The serial number tells apart certificates issued to the same holder, such as an old one and its
// renewal.
std::string Beschrijving(const TclCertificate& ACertificate)
{
    return ACertificate.IssuedTo() + " (serienummer " + ACertificate.SerialNumber() + ")";
}

// Both bounds count as valid: at exactly ValidFrom or ValidTo the result is still "geldig".
std::string Geldigheid(const TclCertificate& ACertificate, TDateTime ANow)
{
    if (ANow < ACertificate.ValidFrom()) {
        return "nog niet geldig";
    }
    return ANow > ACertificate.ValidTo() ? "verlopen" : "geldig";
}

// Each OID is looked up in the table first, then by the platform's name, and is shown as it stands
// when neither knows it. "1.3.6.1.5.5.7.3.2,1.3.6.1.5.5.7.3.4" gives "Clientverificatie,
// Beveiligde e-mail". A text without OIDs means no restriction and gives "<Alle>".
std::string Doeleinden(const std::string& AUsage)
{
    // The names a Dutch desktop gives these purposes.
    static const std::map<std::string, std::string> names = {
        {"1.3.6.1.5.5.7.3.1", "Serververificatie"},
        {"1.3.6.1.5.5.7.3.2", "Clientverificatie"},
        {"1.3.6.1.5.5.7.3.3", "Programmacode ondertekenen"},
        {"1.3.6.1.5.5.7.3.4", "Beveiligde e-mail"},
        {"1.3.6.1.5.5.7.3.8", "Tijdstempels"},
        {"1.3.6.1.5.5.7.3.9", "OCSP-ondertekening"},
        {"1.3.6.1.4.1.311.10.3.4", "Versleuteld bestandssysteem"},
        {"1.3.6.1.4.1.311.10.3.12", "Documentondertekening"},
        {"1.3.6.1.4.1.311.20.2.2", "Aanmelding met smartcard"},
        {"2.5.29.37.0", "Alle toepassingen"},
    };
    std::string joined;
    for (const std::string& oid : OidsVan(AUsage)) {
        std::string name;
        if (const auto it = names.find(oid); it != names.end()) {
            name = it->second;
        } else {
            name = platform::FindOidName(oid);
        }
        joined += (joined.empty() ? "" : ", ") + (name.empty() ? oid : name);
    }
    return joined.empty() ? "<Alle>" : joined;
}

std::string Doeleinden(const TclCertificate& ACertificate)
{
    // NoUsage has to be tested first: an empty usage text alone would read as "<Alle>", the
    // opposite meaning.
    return ACertificate.NoUsage() ? "<Geen>" : Doeleinden(ACertificate.Usage());
}

std::string Vingerafdruk(TByteSpan ADigest)
{
    std::string text;
    for (const std::uint8_t byte : ADigest) {
        // Room for two hex digits and the closing null. The bytes 0A and FF become "0A:FF",
        // keeping the leading zero.
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += (text.empty() ? "" : ":") + std::string(pair);
    }
    return text;
}

std::string Sha1Vingerafdruk(const TclCertificate& ACertificate)
{
    return Vingerafdruk(ACertificate.Context()->Sha1());
}

std::string Sha256Vingerafdruk(const TclCertificate& ACertificate)
{
    // The digest is taken over the complete encoded certificate, not over its public key alone.
    return Vingerafdruk(platform::HashBytes(platform::CalgSha256, ACertificate.Context()->Encoded()));
}

// Returns label and text pairs in the order written here. ANow affects only the "Geldigheid" row.
std::vector<TVeld> Certificaatvelden(const TclCertificate& ACertificate, TDateTime ANow)
{
    const TclCertificate& c = ACertificate;
    return {
        {"Uitgegeven aan", OfGeen(c.IssuedTo())},
        {"Uitgegeven door", OfGeen(c.IssuedBy())},
        {"Onderwerp", OfGeen(MetOidNamen(c.Subject()))},
        {"Verlener", Verlener(c)},
        {"E-mailadres", OfGeen(c.Email())},
        {"Serienummer", OfGeen(c.SerialNumber())},
        {"Geldig van", Datum(c.ValidFrom())},
        {"Geldig tot", Datum(c.ValidTo())},
        {"Geldigheid", Geldigheid(c, ANow)},
        {"Versie", Versie(c.Version())},
        {"Handtekeningalgoritme", AlgoritmeTekst(c.SignatureAlgorithmName(), c.SignatureAlgorithm())},
        {"Openbare sleutel", OpenbareSleutel(c)},
        {"Beoogde doeleinden", Doeleinden(c)},
        {"Uitgebreid sleutelgebruik", GebruikMetNamen(c.Usage())},
        {"Vriendelijke naam", OfGeen(c.FriendlyName())},
        {"Sleutelcontainer", OfGeen(c.PrivateKey())},
        {"Privésleutel", SleutelTekst(SleutelVan(c), c)},
        {"Vingerafdruk (SHA-1)", Sha1Vingerafdruk(c)},
        {"Vingerafdruk (SHA-256)", Sha256Vingerafdruk(c)},
    };
}

}  // namespace keurvink
