// keurvink-cli onderteken: signs a SOAP envelope with a certificate of the
// personal store, with WS-Security and XML Signature, and writes the signed
// request body.

#include <ctime>
#include <ostream>

#include "CertificaatKeuze.h"
#include "CliCommand.h"
#include "Invoer.h"
#include "Uitvoer.h"
#include "keurvink/Streams.h"
#include "keurvink/platform/XmlDom.h"
#include "keurvink/program/Gebruikersmelding.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink::cli {
namespace {

// A timestamp lives at most a year: longer is a typing error, not a wish.
constexpr std::int64_t MaxTijdstempelSeconden = 366LL * 24 * 3600;

constexpr const char* Help =
    "Gebruik: keurvink-cli onderteken ENVELOP [OPTIES]\n\n"
    "Ondertekent een SOAP-envelop met WS-Security en schrijft het ondertekende bericht. ENVELOP\n"
    "is een bestand, of - voor de standaardinvoer.\n"
    "  --serienummer S      het certificaat met dit serienummer (anders het enige geldige);\n"
    "                       hoofdletters, spaties en dubbele punten doen er niet toe\n"
    "  --uitgever U         de uitgever: de hele naam of een deel dat maar bij een uitgever past\n"
    "  --referentie ID      nog een te ondertekenen element, met dit wsu:Id (herhaalbaar)\n"
    "  --stijl dotnet|java  volgorde van de handtekeningbytes: dotnet is de standaard\n"
    "                       volgorde die elke ontvanger controleert (standaard dotnet)\n"
    "  --hash sha1|sha256   hashalgoritme (standaard sha1)\n"
    "  --tijdstempel SEC    een wsu:Timestamp die SEC seconden geldig is, 1 tot en met 31622400\n"
    "                       (ook ondertekend)\n"
    "  --actie A, --aan T, --bericht-id M\n"
    "                       WS-Addressing Action, To en MessageID (ook ondertekend)\n"
    "  --geen-certificaat   het certificaat niet meesturen\n"
    "  --uitvoer BESTAND    schrijf naar BESTAND in plaats van naar de standaarduitvoer (- is de\n"
    "                       standaarduitvoer)\n\n"
    "Ondertekend worden altijd de Body, de tijdstempel in de Security-kop (de eigen of die van de\n"
    "afzender) en de WS-Addressing-koppen van --actie, --aan en --bericht-id. Een Body of\n"
    "tijdstempel zonder wsu:Id krijgt er een; de rest van de envelop blijft zoals hij was.\n\n"
    "Afsluitcode: 0 ondertekend, 1 geen geldig certificaat of de sleutel kan niet ondertekenen,\n"
    "2 fout in het gebruik, de envelop of het schrijven van de uitvoer.\n";

// ASeconds counts from the Unix epoch, and UnixMsToDateTime takes milliseconds. The product is
// made in 64 bits: 1700000000 seconds becomes 1700000000000, far beyond 32 bits.
std::string UtcText(std::int64_t ASeconds)
{
    return FormatDateTime("yyyy-mm-ddThh:nn:ssZ", UnixMsToDateTime(static_cast<std::int64_t>(ASeconds) * 1000));
}

// Checks the options, opens the output, chooses the certificate, loads the envelope, sets what
// must be signed, signs and writes. The settings on message all have to be in place before Sign(),
// which is the step that uses them, and the output is written only after signing succeeded.
int RunOnderteken(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments,
                              {"serienummer", "uitgever", "referentie", "stijl", "hash", "tijdstempel", "actie", "aan",
                               "bericht-id", "uitvoer"},
                              {"geen-certificaat"});
    if (options.Positional().size() != 1) {
        throw TCliUsageError("Geef precies een envelopbestand op (keurvink-cli onderteken --help).");
    }
    // Style and hash are checked here against their two allowed words, so that further down a
    // single comparison suffices: what is not "dotnet" is "java", and what is not "sha256" is
    // "sha1".
    const std::string style = options.Value("stijl").value_or("dotnet");
    const std::string hash = options.Value("hash").value_or("sha1");
    if (style != "java" && style != "dotnet") {
        throw TCliUsageError("--stijl is java of dotnet.");
    }
    if (hash != "sha1" && hash != "sha256") {
        throw TCliUsageError("--hash is sha1 of sha256.");
    }
    // Zero can stand for "no timestamp asked for" because the option itself accepts nothing below
    // 1. The upper bound is 366 * 24 * 3600 = 31622400 seconds, the number in the help text.
    const std::int64_t lifetime = options.WholeNumber("tijdstempel", 1, MaxTijdstempelSeconden).value_or(0);
    // Opened first: an output that cannot be made stops before anything is read.
    TUitvoer output(options.Value("uitvoer").value_or("-"), AContext.Out);

    // finder stays in scope until the end of the function, since certificate and the copy of that
    // pointer in the signing callback refer to what it provides.
    TGeldigeCertificaten finder;
    TclCertificate* certificate = &KiesGeldigCertificaat(finder, options);

    TclSoapMessage message;
    // The user's envelope as it stands, line ends included: a signature
    // must not change the bytes of what it signs. (The window's own dummy
    // request is built with CR LF line ends.)
    const std::string& envelop = options.Positional().front();
    // Two ways in: when EnvelopInBestand yields a source, the item is made empty and reads from
    // that source; otherwise LeesEnvelop supplies the text itself. The first way ties the result
    // to the file until it is written, which is why a stream error at the end is reported as a
    // changed envelope.
    TclXmlItem* item = nullptr;
    if (auto kept = EnvelopInBestand(envelop)) {
        item = message.AddXmlData({});
        item->SetXmlSource(std::move(kept));
    } else {
        item = message.AddXmlData(LeesEnvelop(envelop));
    }
    item->SetCharSet("utf-8");
    message.Header().SetContentType("text/xml");
    message.SetSignatureStyle(style == "dotnet" ? TclSignatureStyle::ssDotNet : TclSignatureStyle::ssJava);
    // The three settings describe one choice and have to agree, or the message would name another
    // algorithm than the one used. For sha1 nothing is set and the message keeps its own defaults.
    if (hash == "sha256") {
        message.DigestType = 0x800C;
        message.DigestMethod = "http://www.w3.org/2001/04/xmlenc#sha256";
        message.SignatureMethod = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
    }
    message.SetIsIncludeCertificate(!options.Has("geen-certificaat"));
    message.SignBody = true;
    message.SignTimestamp = true;
    // Starts with the ids the user gave through --referentie; the addressing headers below add
    // theirs, so one loop can hand over the lot.
    std::vector<std::string> references = options.Values("referentie");
    // Each row ties an option to its header name and a fixed id. With --aan T the message gets a
    // To header with id IdTo, and IdTo joins the references, so a header added here is also
    // signed. An option that was not given adds neither.
    for (const auto& [option, name, id] : {std::tuple{"actie", "Action", "IdAction"}, std::tuple{"aan", "To", "IdTo"},
                                           std::tuple{"bericht-id", "MessageID", "IdMessageID"}}) {
        if (const auto value = options.Value(option)) {
            message.Addressing().AddItem(name, id, *value);
            references.push_back(id);
        }
    }
    if (lifetime > 0) {
        // The clock is read once for both times, so that Expires minus Created is exactly the
        // lifetime asked for; a second reading could fall in the next second.
        const std::time_t now = std::time(nullptr);
        message.Timestamp().SetID("IdTimestamp");
        message.Timestamp().SetCreated(UtcText(now));
        message.Timestamp().SetExpires(UtcText(now + lifetime));
    }
    for (const auto& reference : references) {
        message.SignReferences().Add(reference);
    }
    // Sign() asks for its certificate through this callback, which answers with the one chosen
    // above and ignores the other arguments. It captures the pointer by value.
    message.OnGetCertificate = [certificate](TObject*, TclCertificate*& ACertificate, TclCertificateList*, bool&) {
        ACertificate = certificate;
    };
    try {
        message.Sign();
    } catch (const std::exception& error) {
        // The cast gives null for exceptions of another type, so the error code is looked at only
        // when there is one. An expired or unreadable timestamp gets its own text because the user
        // can mend it by making the envelope again.
        const auto* soapError = dynamic_cast<const EclSoapMessageError*>(&error);
        if (soapError != nullptr && soapError->ErrorCode() == soaperror::TimestampOutOfTime) {
            throw TCliError("De tijdstempel in de Security-kop van de envelop is verlopen of onleesbaar; elke "
                            "ontvanger zou het bericht weigeren. Maak de envelop opnieuw met een geldige tijdstempel, "
                            "of zonder tijdstempel en met --tijdstempel. (" +
                                std::string(error.what()) + ")",
                            ExitError);
        }
        // A key that cannot sign is the check's "no"; anything else is the
        // envelope's or the options' fault.
        throw TCliError(Gebruikersmelding(error), IsSleutelfout(error) ? ExitNegative : ExitError);
    }
    // The certificate is needed for signing only; from here on the message no longer holds the
    // callback.
    message.OnGetCertificate = nullptr;

    try {
        output.Schrijf(*message.RequestStream());
    } catch (const EStreamError& error) {
        // The envelope is written from its file: one that changed since it
        // was signed would go out with a signature that does not fit it.
        throw TCliError("De envelop \"" + envelop +
                            "\" is veranderd of kon niet meer worden gelezen terwijl hij werd ondertekend; de "
                            "uitvoer is niet te gebruiken. Onderteken opnieuw als niemand het bestand meer verandert. (" +
                            std::string(error.what()) + ")",
                        ExitError);
    }
    // Closing comes before the success code is returned, so an error raised while finishing the
    // output cannot pass for a signed message.
    output.Sluit();
    return ExitOk;
}

const TCliRegistration Registration{
    {"onderteken", "ondertekent een SOAP-envelop met een certificaat (WS-Security)", Help, &RunOnderteken}};

}  // namespace
}  // namespace keurvink::cli
