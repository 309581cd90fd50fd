/*
 * Translates the options for a certificate request into the values the certificate store works
 * with, and delivers the result. OnderwerpVan, SleutelgebruikVan and UitgebreidGebruikVan only
 * read options and throw on bad input; KiesSleutel also configures the store it is given.
 * SchrijfResultaat and Meldingen both look at --uitvoer, so that the result and the lines about it
 * do not end up in the same stream.
 */
#include "AanvraagOpties.h"

#include <algorithm>
#include <ostream>

#include "Uitvoer.h"
#include "keurvink/PrivateFile.h"
#include "keurvink/platform/CryptErrors.h"

namespace keurvink::cli {
namespace {

// X.520's upper bound of names and organisations; PKCS#9's of e-mail addresses.
constexpr std::size_t MaxNaamLengte = 64;
// These limits count characters, as Tekens does, so an accented letter uses up one and not two.
constexpr std::size_t MaxEmailLengte = 255;

// Characters of UTF-8 text, not its bytes.
std::size_t Tekens(const std::string& AText)
{
    // Continuation bytes of UTF-8 have the form 10xxxxxx and are left out. "é" is the bytes C3 A9:
    // C3 counts, A9 masked with 0xC0 gives 0x80 and does not, so the result is 1.
    return static_cast<std::size_t>(
        std::count_if(AText.begin(), AText.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A value for the name text: checked, and quoted so that a comma, plus or
// quote in it stays part of the value.
std::string Waarde(const std::string& AOption, const std::string& AValue, std::size_t AMax)
{
    if (AValue.empty()) {
        throw TCliUsageError("--" + AOption + " mag niet leeg zijn.");
    }
    // The cast keeps bytes from 0x80 up, which belong to UTF-8 letters, from comparing as negative
    // numbers and being refused as control characters.
    if (std::any_of(AValue.begin(), AValue.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        throw TCliUsageError("--" + AOption + " mag geen regeleinden of andere stuurtekens bevatten.");
    }
    if (Tekens(AValue) > AMax) {
        throw TCliUsageError("--" + AOption + " is te lang: hoogstens " + std::to_string(AMax) + " tekens.");
    }
    // A quote within the value is doubled: Bakker "Zon" becomes "Bakker ""Zon""". The length was
    // checked before this, so the added quotes do not count towards AMax.
    std::string quoted = "\"";
    for (const char c : AValue) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

// Tests only whether the option was given. An empty value passes and is refused later, by Waarde
// or by the check of the country code.
std::string Verplicht(const TCliOptions& AOptions, const std::string& AOption, const std::string& AWat)
{
    const auto given = AOptions.Value(AOption);
    if (!given) {
        throw TCliUsageError("Geef " + AWat + " met --" + AOption + ".");
    }
    return *given;
}

struct TGebruik {
    const char* Naam;
    int Bit;
};

// Each usage has a bit of its own, so a set of usages is the OR of its entries. The names are
// matched with exact letter case.
constexpr TGebruik Sleutelgebruiken[] = {
    {"digitalSignature", 0x80}, {"nonRepudiation", 0x40}, {"keyEncipherment", 0x20}, {"dataEncipherment", 0x10},
    {"keyAgreement", 0x08},     {"keyCertSign", 0x04},    {"cRLSign", 0x02},         {"encipherOnly", 0x01},
};

struct TNaam {
    const char* Naam;
    const char* Waarde;
};

constexpr TNaam Doelen[] = {
    {"serverAuth", "1.3.6.1.5.5.7.3.1"},
    {"clientAuth", "1.3.6.1.5.5.7.3.2"},
    {"codeSigning", "1.3.6.1.5.5.7.3.3"},
    {"emailProtection", "1.3.6.1.5.5.7.3.4"},
};

// Splits at commas and trims spaces, keeping empty parts: "a, b," gives "a", "b" and "". The
// callers then refuse the empty part as an unknown name, so a stray comma is reported.
std::vector<std::string> Lijstdelen(const std::string& AText)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = AText.find(',', start);
        std::string part = AText.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // For a part of nothing but spaces the search gives npos and everything is erased. The
        // next line then finds npos as well, npos + 1 wraps to 0, and erasing from 0 leaves the
        // empty text as it is.
        part.erase(0, part.find_first_not_of(' '));
        part.erase(part.find_last_not_of(' ') + 1);
        parts.push_back(part);
        if (comma == std::string::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

// Checks the form only: digits and single dots, with at least one dot and none at either end.
// "1.2" passes; "12", "1..2" and ".1" do not. The numbers between the dots are not judged.
bool IsOid(const std::string& AText)
{
    return !AText.empty() && AText.front() != '.' && AText.back() != '.' && AText.find("..") == std::string::npos &&
           AText.find('.') != std::string::npos &&
           std::all_of(AText.begin(), AText.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

std::vector<std::string> Samen(std::initializer_list<std::vector<std::string>> ALists)
{
    std::vector<std::string> all;
    for (const auto& list : ALists) {
        all.insert(all.end(), list.begin(), list.end());
    }
    return all;
}

std::string OnderwerpVan(const TCliOptions& AOptions, bool AOrganisatieVerplicht)
{
    std::vector<std::string> parts;
    std::optional<std::string> country = AOptions.Value("c");
    std::optional<std::string> organisation = AOptions.Value("o");
    // When these are required, Verplicht throws for a missing one; otherwise country and
    // organisation stay empty and their parts are left out.
    if (AOrganisatieVerplicht) {
        country = Verplicht(AOptions, "c", "het land (NL)");
        organisation = Verplicht(AOptions, "o", "de naam van de organisatie");
    }
    if (country) {
        // "nl" is accepted and becomes C=NL. Two plain letters need no quoting, so this part skips
        // Waarde, while the message repeats the code as the user typed it.
        std::string code = AsciiUpperCase(*country);
        if (code.size() != 2 || !std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
            throw TCliUsageError("--c is een landcode van twee letters, zoals NL; \"" + *country + "\" is dat niet.");
        }
        parts.push_back("C=" + code);
    }
    if (organisation) {
        parts.push_back("O=" + Waarde("o", *organisation, MaxNaamLengte));
    }
    if (const auto number = AOptions.Value("serienummer-veld")) {
        parts.push_back("SERIALNUMBER=" + Waarde("serienummer-veld", *number, MaxNaamLengte));
    }
    parts.push_back("CN=" + Waarde("cn", Verplicht(AOptions, "cn", "de naam (common name)"), MaxNaamLengte));
    if (const auto email = AOptions.Value("email")) {
        // A rough test: ASCII, with something before and after the first "@". In "a@" the sign is
        // at 1 and the size is 2, so at + 1 equals the size and the address is refused.
        const bool ascii = std::all_of(email->begin(), email->end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        const std::size_t at = email->find('@');
        if (!ascii || at == std::string::npos || at == 0 || at + 1 == email->size()) {
            throw TCliUsageError("--email is een e-mailadres zoals naam@voorbeeld.nl; \"" + *email + "\" is dat niet.");
        }
        parts.push_back("E=" + Waarde("email", *email, MaxEmailLengte));
    }
    std::string text;
    for (const auto& part : parts) {
        // The separator goes before each part but the first, giving for example C=NL,
        // O="Voorbeeld", CN="dienst".
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

int SleutelgebruikVan(const TCliOptions& AOptions, int AStandaard)
{
    const auto list = AOptions.Value("sleutelgebruik");
    if (!list) {
        return AStandaard;
    }
    // "geen" counts only as the whole value. In "geen,cRLSign" it is looked up as a name and
    // refused.
    if (*list == "geen") {
        return 0;
    }
    // "digitalSignature,keyEncipherment" gives 0x80 | 0x20 = 0xA0. Naming a usage twice changes
    // nothing.
    int usage = 0;
    for (const auto& name : Lijstdelen(*list)) {
        const auto known = std::find_if(std::begin(Sleutelgebruiken), std::end(Sleutelgebruiken),
                                        [&](const TGebruik& AUsage) { return name == AUsage.Naam; });
        if (known == std::end(Sleutelgebruiken)) {
            throw TCliUsageError("Onbekend sleutelgebruik \"" + name +
                                 "\". Bekend zijn digitalSignature, nonRepudiation, keyEncipherment, dataEncipherment, "
                                 "keyAgreement, keyCertSign, cRLSign en encipherOnly, of geen.");
        }
        usage |= known->Bit;
    }
    return usage;
}

// Known names are replaced by their OID and dotted OIDs pass unchanged, in the order given.
// Repeats are not removed, and without the option the list is empty.
TStringList UitgebreidGebruikVan(const TCliOptions& AOptions)
{
    TStringList oids;
    const auto list = AOptions.Value("uitgebreid-gebruik");
    if (!list) {
        return oids;
    }
    for (const auto& name : Lijstdelen(*list)) {
        const auto known = std::find_if(std::begin(Doelen), std::end(Doelen),
                                        [&](const TNaam& ADoel) { return name == ADoel.Naam; });
        if (known != std::end(Doelen)) {
            oids.Add(known->Waarde);
        } else if (IsOid(name)) {
            oids.Add(name);
        } else {
            throw TCliUsageError("Onbekend uitgebreid sleutelgebruik \"" + name +
                                 "\". Bekend zijn serverAuth, clientAuth, codeSigning en emailProtection, of een OID "
                                 "zoals 1.3.6.1.5.5.7.3.2.");
        }
    }
    return oids;
}

bool KiesSleutel(TclCertificateStore& AStore, const TCliOptions& AOptions)
{
    const auto container = AOptions.Value("sleutel");
    if (!container) {
        // The range alone is not enough: 2560 lies between the bounds but is not one of the three
        // lengths, so it is refused below.
        const auto bits = AOptions.WholeNumber("bits", 2048, 4096);
        if (bits && *bits != 2048 && *bits != 3072 && *bits != 4096) {
            throw TCliUsageError("--bits is 2048, 3072 of 4096.");
        }
        // An empty name stands for a new container; its real name is to be asked from the store
        // once the key is made.
        AStore.SetKeyName({});
        AStore.SetKeyLength(static_cast<int>(bits.value_or(2048)));
        return true;
    }
    if (AOptions.Has("bits")) {
        throw TCliUsageError("--bits hoort bij een nieuwe sleutel, niet bij --sleutel.");
    }
    std::unique_ptr<TclCertificateKey> key;
    try {
        key = AStore.GetKey(*container);
    } catch (const EclCryptError& error) {
        // Only a missing container becomes the negative answer; any other error of the key store
        // goes on unchanged, so that it isn't mistaken for a wrong name.
        if (error.ErrorCode() != platform::code::BadKeyset) {
            throw;
        }
        throw TCliNegative("De sleutelcontainer \"" + *container +
                           "\" bestaat niet ('keurvink-cli sleutel lijst' toont ze).");
    }
    if (key->Length() == 0) {
        throw TCliNegative("De sleutelcontainer \"" + *container + "\" bevat geen sleutel.");
    }
    // Reached only once the container has been opened and found to hold a key, so a refused
    // container leaves the store's settings untouched.
    AStore.SetKeyName(*container);
    AStore.SetKeyType(key->KeyType());
    return false;
}

void SchrijfResultaat(const TCliOptions& AOptions, TByteSpan ADer, const TclArmour& AArmour, TCliContext& AContext)
{
    // The whole result is built in memory first, so a failure while armouring happens before any
    // output is opened.
    TMemoryStream content;
    if (AOptions.Has("pem")) {
        WriteArmoured(content, ADer, AArmour);
    } else {
        content.WriteBytes(ADer);
    }
    const std::string name = AOptions.Value("uitvoer").value_or("-");
    if (name == "-") {
        TUitvoer output(name, AContext.Out);
        output.Schrijf(content.Bytes());
        output.Sluit();
        return;
    }
    try {
        WritePrivateFile(name, content.Bytes());
    } catch (const EStreamError& error) {
        throw Exception("Het bestand \"" + name + "\" kan niet worden geschreven. Controleer de naam en de rechten "
                        "van de map; een symbolische koppeling wordt niet gevolgd. (" + error.Message() + ")");
    }
}

std::ostream& Meldingen(const TCliOptions& AOptions, TCliContext& AContext)
{
    // The default "-" must match the one in SchrijfResultaat; otherwise messages could mix with
    // the request on standard output.
    return AOptions.Value("uitvoer").value_or("-") == "-" ? AContext.Err : AContext.Out;
}

}  // namespace keurvink::cli
