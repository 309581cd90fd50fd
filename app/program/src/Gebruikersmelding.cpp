/*
 * Turns an exception into a Dutch message for the user and sorts it into a kind of error.
 * Gebruikersmelding tests the exception's type, picks a sentence by its error code where it has
 * one, and adds the technical text through MetTechnischeTekst. FoutsoortVan uses the same set of
 * key codes, by way of IsSleutelfout, to tell a key problem from wrong input.
 */
#include "keurvink/program/Gebruikersmelding.h"

#include <new>
#include <optional>

#include "keurvink/Base64.h"
#include "keurvink/Exception.h"
#include "keurvink/platform/CodePage.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/FtpClient.h"
#include "keurvink/platform/XmlDom.h"
#include "keurvink/xbrl/clSoapMessage.h"
#include "keurvink/xbrl/clSoapSecurity.h"

namespace keurvink {
namespace {

namespace code = platform::code;

const std::string MailDeHelpdesk = "Mail de helpdesk deze melding als het zo blijft.";

// The code of a certificate or SOAP error; the SOAP message passes the
// platform's code on when a platform call failed under it.
std::optional<int> FoutcodeVan(const std::exception& AError)
{
    if (const auto* crypt = dynamic_cast<const EclCryptError*>(&AError)) {
        return crypt->ErrorCode();
    }
    if (const auto* soap = dynamic_cast<const EclSoapMessageError*>(&AError)) {
        return soap->ErrorCode();
    }
    // No value means that the error is of neither type, which differs from a code of zero.
    return std::nullopt;
}

// Decides for both message and kind of error whether a code is about the key. A code added here
// also needs a fitting sentence in SleutelZin, whose default would otherwise take it.
bool IsSleutelcode(int ACode)
{
    switch (ACode) {
    case code::NoKeyProperty:
    case code::NoKey:
    case code::BadKeyset:
    case code::BadKey:
    case code::BadKeyState:
    case code::BadPublicKey:
    case code::InternalError:  // the key could not be acquired
        return true;
    default: return false;
    }
}

std::string SleutelZin(int ACode)
{
    switch (ACode) {
    case code::NoKeyProperty:
    case code::NoKey:
    case code::BadKeyset:
        return "Bij dit certificaat is geen privésleutel aanwezig, dus kan er niet mee worden ondertekend. Importeer "
               "het certificaat opnieuw samen met zijn privésleutel (een .pfx- of .p12-bestand).";
    // Of the codes IsSleutelcode accepts, BadKey, BadKeyState, BadPublicKey and InternalError end
    // up here: there is a key, or a trace of one, but it cannot be used.
    default:
        return "De privésleutel van dit certificaat is niet bruikbaar of hoort niet bij het certificaat. Importeer "
               "het certificaat opnieuw samen met de juiste privésleutel (een .pfx- of .p12-bestand).";
    }
}

// The Dutch sentence for a certificate error that is not about the key.
std::string CertificaatZin(int ACode)
{
    switch (ACode) {
    case code::FileCorrupt:
        return "Het certificaatarchief is beschadigd of niet door Keurvink gemaakt. Zet een reservekopie terug of "
               "mail de helpdesk.";
    case code::AccessDenied:
        return "Het certificaatarchief kan niet worden geopend of aangemaakt. Controleer de rechten van de map en het "
               "bestand.";
    case code::InvalidPassword: return "Het wachtwoord is onjuist. Probeer het opnieuw met het juiste wachtwoord.";
    case code::NotFound: return "Het certificaat of de sleutel is niet gevonden. Controleer welk certificaat u koos.";
    case code::Asn1Corrupt:
    case code::Asn1BadTag:
        return "Het bestand of het certificaat is beschadigd of heeft een onbekende vorm. Controleer het bestand.";
    default: return "Een bewerking met een certificaat is mislukt. " + MailDeHelpdesk;
    }
}

// The Dutch sentence for an error of the SOAP message.
std::string BerichtZin(int ACode)
{
    switch (ACode) {
    case soaperror::CertificateRequired: return "Er is geen certificaat gekozen om mee te ondertekenen.";
    case soaperror::DataItemNotFound:
    case soaperror::NoReferences:
        return "Een te ondertekenen onderdeel (wsu:Id) staat niet in het bericht. Controleer het bericht en de "
               "gevraagde referenties.";
    case soaperror::AlreadySigned: return "Het bericht is al ondertekend.";
    case soaperror::RequestFormat:
    case soaperror::NoEnvelopeNamespace:
    case soaperror::NoXmlData:
        return "Het bericht is geen SOAP-envelop zoals verwacht. Controleer het bericht.";
    default:
        // A positive code is taken as an error from the XML parser. The sentence points to a place
        // that it does not give itself, so it needs the technical text that Gebruikersmelding
        // adds.
        if (ACode > 0) {
            return "Het bericht is geen geldige XML. Controleer het bericht op de plaats hieronder.";
        }
        return "Het bericht kan niet worden verwerkt. Controleer het bericht, of " + MailDeHelpdesk;
    }
}

}  // namespace

std::string MetTechnischeTekst(const std::string& ADutch, const std::string& ATechnisch)
{
    if (ATechnisch.empty()) {
        return ADutch;
    }
    // One line break is enough to put the whole technical text on its own lines, as text of
    // several lines reads badly between brackets. Short text follows in brackets: "A" and "B" give
    // "A (B)".
    if (ATechnisch.find_first_of("\r\n") != std::string::npos) {
        return ADutch + "\r\n" + ATechnisch;
    }
    return ADutch + " (" + ATechnisch + ")";
}

bool IsSleutelfout(const std::exception& AError)
{
    const auto code = FoutcodeVan(AError);
    // An error without a code is never a key error.
    return code && IsSleutelcode(*code);
}

TFoutsoort FoutsoortVan(const std::exception& AError)
{
    if (const auto* ftp = dynamic_cast<const platform::EFtpError*>(&AError)) {
        // Each listed failure returns from here. A value outside these would go on to the tests
        // below and end as Invoer.
        switch (ftp->Failure()) {
        case platform::TFtpFailure::Unreachable:
        case platform::TFtpFailure::Other: return TFoutsoort::Netwerk;
        case platform::TFtpFailure::Refused: return TFoutsoort::Controle;
        case platform::TFtpFailure::Settings:
        case platform::TFtpFailure::Cancelled: return TFoutsoort::Invoer;
        }
    }
    if (IsSleutelfout(AError)) {
        return TFoutsoort::Controle;
    }
    return TFoutsoort::Invoer;
}

// The order of the tests matters. The types with a sentence of their own come first; the last test
// takes whatever is not an Exception, and what then remains is shown with its own text.
std::string Gebruikersmelding(const std::exception& AError)
{
    const std::string technisch = ErrorMessage(AError);
    if (dynamic_cast<const std::bad_alloc*>(&AError) != nullptr) {
        // Leaves the technical text out: it would tell the user nothing more.
        return "Er is onvoldoende geheugen. Sluit andere programma's en probeer het opnieuw.";
    }
    if (const auto* soap = dynamic_cast<const EclSoapMessageError*>(&AError)) {
        const int code = soap->ErrorCode();
        // Negative codes beyond the message's own are the platform's.
        if (code < -1000) {
            // The limit itself still belongs to the message: -1000 gets a sentence from
            // BerichtZin, and -1001 is the first to be treated as a platform code, with the same
            // choice of sentence as for an EclCryptError below.
            return MetTechnischeTekst(IsSleutelcode(code) ? SleutelZin(code) : CertificaatZin(code), technisch);
        }
        return MetTechnischeTekst(BerichtZin(code), technisch);
    }
    if (const auto* crypt = dynamic_cast<const EclCryptError*>(&AError)) {
        const int code = crypt->ErrorCode();
        return MetTechnischeTekst(IsSleutelcode(code) ? SleutelZin(code) : CertificaatZin(code), technisch);
    }
    if (dynamic_cast<const platform::EXmlError*>(&AError) != nullptr) {
        return MetTechnischeTekst("Het bericht is geen geldige XML of kan niet worden bewerkt. Controleer het bericht.",
                                  technisch);
    }
    if (dynamic_cast<const EStreamError*>(&AError) != nullptr) {
        return MetTechnischeTekst(
            "Een bestand kan niet worden gelezen of geschreven. Controleer de naam, de rechten en de vrije ruimte.",
            technisch);
    }
    if (dynamic_cast<const EBase64Error*>(&AError) != nullptr) {
        return MetTechnischeTekst("Het bestand bevat tekens die niet in Base64-tekst horen. Controleer het bestand.",
                                  technisch);
    }
    // The first three are named because their own text would otherwise be shown bare if they
    // derive from Exception. The last condition catches foreign exceptions, such as those of the
    // standard library.
    if (dynamic_cast<const EListError*>(&AError) != nullptr ||
        dynamic_cast<const platform::EEncodingError*>(&AError) != nullptr ||
        dynamic_cast<const EConvertError*>(&AError) != nullptr ||
        dynamic_cast<const Exception*>(&AError) == nullptr) {
        return MetTechnischeTekst("Er is een onverwachte fout opgetreden. " + MailDeHelpdesk, technisch);
    }
    // The program's own errors and the FTP client's are Dutch already.
    return technisch;
}

}  // namespace keurvink
