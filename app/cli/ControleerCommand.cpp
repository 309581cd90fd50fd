// keurvink-cli controleer: checks the WS-Security signature of a received
// message as strictly as a receiver does, and says who signed it and what
// the signature covers, or which check it fails.
#include <memory>
#include <ostream>
#include <sstream>

#include "CliCommand.h"
#include "Invoer.h"
#include "Json.h"
#include "Uitvoer.h"
#include "keurvink/DateTime.h"
#include "keurvink/Streams.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/XmlDom.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink::cli {
namespace {

// Scripts rely on the exit codes promised at the end of this text; RunControleer has to keep to
// them when either changes.
constexpr const char* Help =
    "Gebruik: keurvink-cli controleer BERICHT [--certificaat CERT] [--kop KOPBESTAND] [--streng] [--json]\n"
    "\n"
    "Controleert de WS-Security-handtekening van een SOAP-bericht zoals een ontvanger dat doet, en\n"
    "zegt wie het ondertekende en wat de handtekening dekt, of welke controle mislukt. BERICHT is\n"
    "een envelop of een hele verzonden body (ook multipart), of - voor de standaardinvoer.\n"
    "  --certificaat CERT  de verwachte ondertekenaar (PEM of DER); zonder deze optie moet het\n"
    "                      certificaat in het bericht naar een vertrouwde root leiden\n"
    "  --kop KOPBESTAND    de transportkop (HTTP-kopregels) die bij de body hoort\n"
    "  --streng            ook sleutels van 1024 bits weigeren (anders een waarschuwing)\n"
    "  --json              het resultaat als JSON\n"
    "\n"
    "Geweigerd worden onder meer: gewijzigde inhoud, een verplaatste of dubbele Body, een dubbel\n"
    "Id, een Body of tijdstempel die niet is ondertekend, een onbekende of niet vertrouwde\n"
    "ondertekenaar, een verlopen tijdstempel, een ondertekende tijdstempel buiten de Security-kop,\n"
    "verwijzingen buiten het bericht, XPath of XSLT, MD5, HMAC en kale sleutelwaarden.\n"
    "\n"
    "Afsluitcode: 0 de handtekening is in orde, 1 niet in orde, 2 het bericht is onleesbaar of\n"
    "een fout in het gebruik.\n";

// Larger transport headers are no header.
constexpr std::int64_t MaxKopBytes = 64 * 1024;

// Both pointers refer to string literals, so a TControle can be copied and returned freely and
// owns nothing.
struct TControle {
    const char* Name;  // for scripts
    const char* Zin;   // for people
};

// Which check a refusal comes from.
TControle ControleVan(int ACode)
{
    // The codes come from two sets, soaperror and the platform's crypt codes. They share one
    // switch, so their values must differ or it does not compile. The codes of IsOnleesbaar have
    // no case here: RunControleer has to sort them out first, or they would be reported as
    // "SignatureInvalid". A code that is added later also ends in the default until it gets its
    // own case.
    switch (ACode) {
    case soaperror::NotSigned: return {"NotSigned", "Het bericht is niet ondertekend."};
    case soaperror::DigestsDiffer:
        return {"DigestMismatch", "Een ondertekend deel is na het ondertekenen gewijzigd (de hashwaarde klopt niet)."};
    case platform::code::BadSignature:
        return {"SignatureMismatch",
                "De handtekening klopt niet: het bericht is na het ondertekenen gewijzigd, of het is niet met de "
                "sleutel van dit certificaat ondertekend."};
    case soaperror::InvalidSignature: return {"EmptySignature", "De handtekening is leeg."};
    case soaperror::UnsupportedCanonicalization:
        return {"CanonicalizationRefused", "De handtekening gebruikt een canonicalisatie die niet is toegestaan."};
    case soaperror::DataItemNotFound:
        return {"ReferenceMissing", "Een ondertekend deel of het token van de ondertekenaar ontbreekt."};
    case soaperror::AmbiguousDataItem:
        return {"DuplicateId", "Een Id komt meer dan eens voor; een nagemaakt deel kan het echte verbergen."};
    // Two codes give one answer on purpose of the switch: for the reader of the result both mean
    // that the envelope itself has the wrong form.
    case soaperror::RequestFormat:
    case soaperror::NoEnvelopeNamespace:
        return {"EnvelopeMalformed",
                "Het bericht is geen geldige SOAP-envelop, bijvoorbeeld door een tweede of verplaatste Body."};
    case soaperror::RelativeNamespace:
        return {"RelativeNamespace",
                "Het bericht gebruikt een relatieve namespace, of een namespace met een verwijzing (zoals &amp;); het "
                "kan niet worden gecontroleerd."};
    case soaperror::ReferenceRefused:
        return {"ReferenceRefused", "Een verwijzing van de handtekening wijst niet naar een deel van het bericht zelf."};
    case soaperror::TransformRefused: return {"TransformRefused", "De handtekening gebruikt een transformatie die niet is toegestaan."};
    case soaperror::AlgorithmRefused:
        return {"AlgorithmRefused", "De handtekening gebruikt een algoritme of sleutel die niet is toegestaan."};
    case soaperror::SignerNotTrusted: return {"SignerNotTrusted", "De ondertekenaar is niet vertrouwd."};
    case soaperror::CertificateRequired:
        return {"NoCertificate", "Er is geen certificaat om de handtekening mee te controleren; geef het met --certificaat."};
    case soaperror::NotCovered: return {"NotCovered", "De handtekening dekt de Body of de tijdstempel niet."};
    case soaperror::TimestampOutOfTime: return {"TimestampOutOfTime", "De tijdstempel is verlopen, ligt in de toekomst of is onleesbaar."};
    case soaperror::TimestampMisplaced:
        return {"TimestampMisplaced",
                "Een ondertekende tijdstempel staat buiten de Security-kop; zo wordt een oud bericht opnieuw "
                "verstuurd."};
    case soaperror::SignatureStructure:
        return {"SignatureMisplaced",
                "De handtekening staat niet op haar plaats in de Security-kop, of het bericht heeft er meer dan een."};
    default: return {"SignatureInvalid", "De handtekening is niet in orde."};
    }
}

// Whether a refusal says the input cannot be read at all.
bool IsOnleesbaar(int ACode)
{
    // These codes lead to exit code 2, unreadable input, where other refusals give 1, a signature
    // that is not in order.
    return ACode == soaperror::MalformedRequest || ACode == soaperror::RequestTooLarge ||
           ACode == soaperror::UndecodableXmlPart || ACode == soaperror::NoXmlData;
}

// Whether the message's envelope is XML at all: a text that is none is
// unreadable, not unsigned.
bool IsXml(const TclSoapMessage& AMessage)
{
    if (AMessage.Count() == 0) {
        return false;
    }
    // Only the first item counts as the envelope. The cast gives null when that item is not XML
    // data, and the && below then skips the parse. The text is parsed again into a document that
    // is thrown away; just the success of it matters.
    const auto* item = dynamic_cast<const TclXmlItem*>(AMessage.Items(0));
    platform::TXmlDocument document;
    return item != nullptr && document.LoadXml(item->XmlData());
}

std::string Datum(TDateTime AValue)
{
    // Text and JSON both take their dates from here, so the validity of a certificate reads the
    // same in either form.
    return FormatIso8601Local(AValue);
}

void SchrijfTekst(std::ostream& AOut, const TclSoapVerification& AResult)
{
    // Signer is dereferenced without a test, so this may be called only with the result of a
    // Verify that returned normally. The same holds for SchrijfJson.
    const TclCertificate& signer = *AResult.Signer;
    AOut << "De handtekening is in orde.\n"
         << "Ondertekend door: " << signer.IssuedTo() << " (serienummer " << signer.SerialNumber()
         << ", uitgegeven door " << signer.IssuedBy() << ")\n"
         << "Onderwerp: " << signer.Subject() << "\n"
         << "Geldig: van " << Datum(signer.ValidFrom()) << " tot " << Datum(signer.ValidTo()) << "\n"
         << "Sleutel: RSA van " << AResult.KeyBits << " bits\n"
         << "Ondertekend zijn:";
    for (const auto& reference : AResult.References) {
        AOut << " " << reference.ElementName << " (Id " << reference.Id << ")";
    }
    AOut << "\nAlgoritmen: " << AResult.CanonicalizationMethod << ", " << AResult.SignatureMethod;
    // The methods are printed as they are listed, without removing duplicates, so one algorithm
    // can appear more than once on the line.
    for (const auto& method : AResult.DigestMethods) {
        AOut << ", " << method;
    }
    AOut << "\n";
    // One of the two times is enough for the line to appear; the other is then printed as an empty
    // text. A message without either gets no line.
    if (!AResult.TimestampCreated.empty() || !AResult.TimestampExpires.empty()) {
        AOut << "Tijdstempel: gemaakt " << AResult.TimestampCreated << ", verloopt " << AResult.TimestampExpires
             << "\n";
    }
    for (const auto& warning : AResult.Warnings) {
        AOut << "Waarschuwing: " << warning << "\n";
    }
}

void SchrijfJson(std::ostream& AOut, const TclSoapVerification& AResult)
{
    // The JSON is put together by hand. Every text from the message or the certificate goes
    // through JsonQuoted, because a quote or backslash in a name would otherwise break the
    // document; KeyBits is a number and goes in bare.
    const TclCertificate& signer = *AResult.Signer;
    AOut << "{\"Valid\": true, \"Signer\": {\"IssuedTo\": " << JsonQuoted(signer.IssuedTo())
         << ", \"IssuedBy\": " << JsonQuoted(signer.IssuedBy()) << ", \"SerialNumber\": "
         << JsonQuoted(signer.SerialNumber()) << ", \"Subject\": " << JsonQuoted(signer.Subject())
         << ", \"ValidFrom\": " << JsonQuoted(Datum(signer.ValidFrom())) << ", \"ValidTo\": "
         << JsonQuoted(Datum(signer.ValidTo())) << "}, \"KeyBits\": " << AResult.KeyBits << ", \"References\": [";
    // References and DigestMethods are parallel lists: entry i of the one belongs to entry i of
    // the other. DigestMethods must therefore hold at least as many entries as References.
    for (std::size_t i = 0; i < AResult.References.size(); ++i) {
        const auto& reference = AResult.References[i];
        // The comma comes before every entry but the first, so an empty list gives "[]" and no
        // comma is left at the end.
        AOut << (i > 0 ? ", " : "") << "{\"Id\": " << JsonQuoted(reference.Id)
             << ", \"Element\": " << JsonQuoted(reference.ElementName)
             << ", \"Namespace\": " << JsonQuoted(reference.NamespaceURI)
             << ", \"DigestMethod\": " << JsonQuoted(AResult.DigestMethods[i]) << "}";
    }
    AOut << "], \"CanonicalizationMethod\": " << JsonQuoted(AResult.CanonicalizationMethod)
         << ", \"SignatureMethod\": " << JsonQuoted(AResult.SignatureMethod)
         << ", \"TimestampCreated\": " << JsonQuoted(AResult.TimestampCreated)
         << ", \"TimestampExpires\": " << JsonQuoted(AResult.TimestampExpires) << ", \"Warnings\": [";
    // Warnings do not make the result invalid: they stand beside "Valid": true, and the exit code
    // stays 0.
    for (std::size_t i = 0; i < AResult.Warnings.size(); ++i) {
        AOut << (i > 0 ? ", " : "") << JsonQuoted(AResult.Warnings[i]);
    }
    AOut << "]}\n";
}

// The message from the body and, when given, its transport header, read as
// a receiver reads a request.
void LeesBericht(TclSoapMessage& AMessage, const TCliOptions& AOptions)
{
    // The header is optional and is handed over before the body, as the lines of an HTTP request
    // also come first. Without --kop the message has to be understood from the body alone.
    if (const auto kop = AOptions.Value("kop")) {
        TStringList lines;
        lines.SetText(LeesBytes(*kop, MaxKopBytes, "De kop"));
        AMessage.SetHeaderSource(lines);
    }
    // front() needs at least one positional argument; RunControleer has checked that there is
    // exactly one before it calls this.
    const std::string bytes = LeesBytes(AOptions.Positional().front(), MaxBerichtBytes, "Het bericht");
    // The stream is a view on bytes and holds no copy, so bytes must be declared first and stay
    // unchanged while the stream is read.
    TMemoryViewStream body(ByteViewOf(bytes));
    AMessage.SetRequestStream(body);
}

int RunControleer(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    // The first list names the options that take a value, the second those that are plain
    // switches.
    const TCliOptions options(AArguments, {"certificaat", "kop"}, {"streng", "json"});
    if (options.Positional().size() != 1) {
        throw TCliUsageError("Geef precies een bericht op (keurvink-cli controleer --help).");
    }
    // Declared outside the if and before the message, because pinned is a bare pointer to the
    // imported certificate and is still used during Verify, long after the import.
    TclCertificateStore expected;
    TclCertificate* pinned = nullptr;
    if (const auto file = options.Value("certificaat")) {
        // The certificate is read before the message, so a wrong file name is reported with that
        // name and not as a fault of the signature.
        try {
            pinned = expected.ImportFromCER(std::filesystem::path(*file));
        } catch (const std::exception& error) {
            throw Exception("Het certificaat \"" + *file + "\" kan niet worden gelezen. (" + error.what() + ")");
        }
    }

    TclSoapMessage message;
    // Only errors of the message format are translated here. What LeesBytes throws for a missing
    // or oversized file already names the input in Dutch and passes through as it is.
    try {
        LeesBericht(message, options);
    } catch (const EclSoapMessageError& error) {
        throw TCliError("Het bericht kan niet worden gelezen. (" + std::string(error.what()) + ")", ExitError);
    }
    // Has to be set before Verify runs, as does the certificate handler below.
    message.VerifyStrict = options.Has("streng");
    // The handler answers the request for a certificate with the pinned one, whatever the message
    // itself carries. Without --certificaat no handler is set, and the certificate in the message
    // must lead to a trusted root.
    if (pinned != nullptr) {
        message.OnGetCertificate = [pinned](TObject*, TclCertificate*& ACertificate, TclCertificateList*, bool&) {
            ACertificate = pinned;
        };
    }

    // The name "-" stands for the standard output, here the stream of the context.
    TUitvoer output("-", AContext.Out);
    int outcome = ExitOk;
    try {
        // Verify reports a refusal by throwing. Reaching the next line means the signature is in
        // order, and only then is LastVerification written out.
        message.Verify();
        if (options.Has("json")) {
            SchrijfJson(output.Stream(), message.LastVerification());
        } else {
            SchrijfTekst(output.Stream(), message.LastVerification());
        }
    } catch (const EclSoapMessageError& error) {
        // A text that is not XML has no signature either and arrives here as NotSigned. IsXml
        // tells the two apart: a file with just "hello" ends with exit code 2, while a proper
        // envelope without a signature goes on and gives 1. The parse in IsXml is done for
        // NotSigned alone.
        if (IsOnleesbaar(error.ErrorCode()) || (error.ErrorCode() == soaperror::NotSigned && !IsXml(message))) {
            throw TCliError("Het bericht kan niet worden gelezen. (" + std::string(error.what()) + ")", ExitError);
        }
        // A refusal is a result and not an error of the tool: it goes to the standard output in
        // the form that was asked for. In JSON, Check is the fixed word for scripts, Message the
        // sentence for people and Detail the technical text.
        const TControle check = ControleVan(error.ErrorCode());
        if (options.Has("json")) {
            output.Stream() << "{\"Valid\": false, \"Check\": " << JsonQuoted(check.Name)
                            << ", \"Message\": " << JsonQuoted(check.Zin)
                            << ", \"Detail\": " << JsonQuoted(error.what()) << "}\n";
        } else {
            output.Stream() << "De handtekening is NIET in orde. " << check.Zin << "\n(" << error.what() << ")\n";
        }
        outcome = ExitNegative;
    } catch (const EclCryptError& error) {
        // A certificate in the message that does not decode.
        throw TCliError("Het bericht kan niet worden gelezen. (" + std::string(error.what()) + ")", ExitError);
    }
    // Reached for a good and for a refused signature alike, so both results are finished before
    // the exit code is returned. The errors thrown above skip it, having written no result.
    output.Sluit();
    return outcome;
}

// An object at namespace scope, so its constructor registers the command before main starts. Help
// is a compile-time constant and is therefore ready by then.
const TCliRegistration Registration{
    {"controleer", "controleert de WS-Security-handtekening van een ontvangen SOAP-bericht", Help, &RunControleer}};

}  // namespace
}  // namespace keurvink::cli
