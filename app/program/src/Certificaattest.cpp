/*
 * Tests whether a certificate can sign a Digipoort message, by building a harmless SOAP request,
 * signing it and verifying the signature again. TestCertificaat picks the certificate and hands
 * over to TestBericht, which settles the hash, examines the certificate with Keur, and then signs
 * and checks. Failures come back as an outcome with a Dutch line instead of an exception. The Id
 * values in the message text and the list of signed references belong together and must change
 * together.
 */
#include "keurvink/program/Certificaattest.h"

#include <openssl/rand.h>

#include <algorithm>
#include <ctime>

#include "keurvink/Base64.h"
#include "keurvink/Exception.h"
#include "keurvink/Strings.h"
#include "keurvink/platform/Settings.h"
#include "keurvink/program/Gebruikersmelding.h"
#include "keurvink/program/ProgramSettings.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink {
namespace {

// Digipoort's receivers take a timestamp for five minutes, as public clients
// write it.
constexpr std::int64_t TijdstempelSeconden = 5 * 60;

constexpr const char* KoppelvlakNamespace = "http://logius.nl/digipoort/koppelvlakservices/1.2/";
constexpr const char* DigestSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
constexpr const char* SignatureRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";

// What the test delivers: nothing a receiver would process as a return.
constexpr const char* TestInhoud = "Keurvink-verbindingstest. Dit is geen aangifte.\r\n";

// Works character by character on the input, so the ampersand of an inserted entity is not escaped
// again: "a<b&c" becomes "a&lt;b&amp;c".
std::string XmlTekst(std::string_view AText)
{
    std::string escaped;
    for (const char c : AText) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

TBytes WillekeurigeBytes(std::size_t ACount)
{
    TBytes bytes(ACount);
    // RAND_bytes returns 1 only on success. With any other result the buffer is not random and two
    // messages could share an identifier, so nothing is returned.
    if (::RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw Exception("Keurvink kan geen willekeurig berichtnummer maken.");
    }
    return bytes;
}

// A version 4 UUID (RFC 4122) in small letters.
std::string NieuweUuid()
{
    TBytes bytes = WillekeurigeBytes(16);
    // The high four bits become the version and the low four stay random: 0xAB becomes 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become 10, the variant: 0xFF becomes 0xBF and 0x12 becomes 0x92.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    const std::string hex = AsciiLowerCase(HexOf(bytes));
    // Sixteen bytes give 32 hex digits, cut into groups of 8, 4, 4, 4 and 12.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

std::string UtcTekst(std::int64_t ASeconds)
{
    // The conversion takes milliseconds, hence the factor. In the pattern nn stands for the
    // minutes, since mm is the month. The Z marks UTC, so the time must not be shifted to local
    // time first.
    return FormatDateTime("yyyy-mm-ddThh:nn:ssZ", UnixMsToDateTime(ASeconds * 1000));
}

}  // namespace

// These must equal the wsu:Id values that DigipoortTestbericht writes, since OndertekenTestbericht
// asks for a signature over each of them. An element left out here would travel unsigned.
const std::vector<std::string> TestberichtReferenties = {"IdBody", "IdTimestamp", "IdTo", "IdAction", "IdMessageID"};

std::string DigipoortSoapAction()
{
    return "http://" + DigipoortActionHost() +
           "/digipoort/wus/2.0/aanleverservice/1.2/AanleverService/aanleverenRequest";
}

std::optional<TDigipoortHash> DigipoortHashVan(const std::string& AText)
{
    // The comparison is exact: "SHA256" or "sha256 " gives no value, and DigipoortHash then raises
    // instead of quietly choosing a hash.
    if (AText == "sha1") {
        return TDigipoortHash::Sha1;
    }
    if (AText == "sha256") {
        return TDigipoortHash::Sha256;
    }
    return std::nullopt;
}

TDigipoortHash DigipoortHash()
{
    const auto value = platform::TSettings::Load().Get("DigipoortHash");
    // Absent and empty both mean the default, SHA-1. Only a filled in but unknown value is an
    // error.
    if (!value || value->empty()) {
        return TDigipoortHash::Sha1;
    }
    if (const auto hash = DigipoortHashVan(*value)) {
        return *hash;
    }
    throw Exception("De instelling DigipoortHash is \"" + *value + "\"; zet er sha1 of sha256 in.");
}

std::string HandtekeningNaam(TDigipoortHash AHash)
{
    return AHash == TDigipoortHash::Sha256 ? "RSA-SHA256" : "RSA-SHA1";
}

TTestberichtVelden NieuweTestberichtVelden(const std::string& AAan)
{
    TTestberichtVelden velden;
    velden.Aan = AAan;
    velden.Actie = DigipoortSoapAction();
    velden.BerichtId = "urn:uuid:" + NieuweUuid();
    // Read once and kept in seconds, so that the Created and Expires texts are both worked out
    // from the same moment.
    velden.Aangemaakt = static_cast<std::int64_t>(std::time(nullptr));
    // Eight random bytes give 16 hex digits after the prefix, so that each test has a reference of
    // its own.
    velden.Aanleverkenmerk = "keurvink-test-" + AsciiLowerCase(HexOf(WillekeurigeBytes(8)));
    return velden;
}

std::string DigipoortTestbericht(const TTestberichtVelden& AVelden)
{
    const std::string envelope = std::string(
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                     "<soapenv:Envelope xmlns:soapenv=\"") +
                                 soapns::SoapEnvelope + "\" xmlns:wsa=\"" + soapns::WsAddressing + "\" xmlns:wsse=\"" +
                                 soapns::WsseSecext + "\" xmlns:wsu=\"" + soapns::WsuUtility + "\">\r\n";
    // The fields of AVelden go through XmlTekst, as a stray "<" or "&" would break the envelope. A
    // message created at 12:00:00 expires at 12:05:00. The signature covers this text's elements,
    // so any change to it has to be made before signing.
    return envelope +
           " <soapenv:Header>\r\n"
           "  <wsa:To wsu:Id=\"IdTo\">" +
           XmlTekst(AVelden.Aan) +
           "</wsa:To>\r\n"
           "  <wsa:Action wsu:Id=\"IdAction\">" +
           XmlTekst(AVelden.Actie) +
           "</wsa:Action>\r\n"
           "  <wsa:MessageID wsu:Id=\"IdMessageID\">" +
           XmlTekst(AVelden.BerichtId) +
           "</wsa:MessageID>\r\n"
           "  <wsse:Security soapenv:mustUnderstand=\"1\">\r\n"
           "   <wsu:Timestamp wsu:Id=\"IdTimestamp\">\r\n"
           "    <wsu:Created>" +
           UtcTekst(AVelden.Aangemaakt) +
           "</wsu:Created>\r\n"
           "    <wsu:Expires>" +
           UtcTekst(AVelden.Aangemaakt + TijdstempelSeconden) +
           "</wsu:Expires>\r\n"
           "   </wsu:Timestamp>\r\n"
           "  </wsse:Security>\r\n"
           " </soapenv:Header>\r\n"
           " <soapenv:Body wsu:Id=\"IdBody\">\r\n"
           "  <aanleverRequest xmlns=\"" +
           KoppelvlakNamespace +
           "\">\r\n"
           "   <berichtsoort>Keurvink-verbindingstest</berichtsoort>\r\n"
           "   <aanleverkenmerk>" +
           XmlTekst(AVelden.Aanleverkenmerk) +
           "</aanleverkenmerk>\r\n"
           "   <identiteitBelanghebbende>\r\n"
           "    <nummer>000000000</nummer>\r\n"
           "    <type>Fi</type>\r\n"
           "   </identiteitBelanghebbende>\r\n"
           "   <rolBelanghebbende>Bedrijf</rolBelanghebbende>\r\n"
           "   <berichtInhoud>\r\n"
           "    <mimeType>text/plain</mimeType>\r\n"
           "    <bestandsnaam>keurvink-test.txt</bestandsnaam>\r\n"
           "    <inhoud>" +
           Base64Encode(BytesOf(TestInhoud)) +
           "</inhoud>\r\n"
           "   </berichtInhoud>\r\n"
           "   <autorisatieAdres>http://geenausp.nl</autorisatieAdres>\r\n"
           "  </aanleverRequest>\r\n"
           " </soapenv:Body>\r\n"
           "</soapenv:Envelope>";
}

void OndertekenTestbericht(TclSoapMessage& AMessage, const TclGetCertificateEvent& AOnGetCertificate,
                           const TTestberichtVelden& AVelden, TDigipoortHash AHash)
{
    // The action given here is the one in the wsa:Action header, so both always agree.
    AMessage.BuildSoapMessage(DigipoortTestbericht(AVelden), AVelden.Actie);
    AMessage.SetIdName("Id");
    // The standard octet order: the one every receiver's verifier checks.
    AMessage.SetSignatureStyle(TclSignatureStyle::ssDotNet);
    // Digest and signature method change together. For SHA-1 nothing is set and the message keeps
    // the methods it already has.
    if (AHash == TDigipoortHash::Sha256) {
        AMessage.DigestType = 0x800C;
        AMessage.DigestMethod = DigestSha256;
        AMessage.SignatureMethod = SignatureRsaSha256;
    }
    AMessage.SetIsIncludeCertificate(true);
    for (const auto& reference : TestberichtReferenties) {
        AMessage.SignReferences().Add(reference);
    }
    AMessage.OnGetCertificate = AOnGetCertificate;
    // The handler is lent for Sign alone. It is cleared on failure as well as on success, because
    // the caller owns the message and may keep it longer than whatever the handler refers to.
    try {
        AMessage.Sign();
    } catch (...) {
        AMessage.OnGetCertificate = nullptr;
        throw;
    }
    AMessage.OnGetCertificate = nullptr;
    ControleerTestbericht(AMessage, AOnGetCertificate);
    // Serialising is part of the test; the text itself is not kept.
    (void)AMessage.RequestSource();
}

void ControleerTestbericht(const TclSoapMessage& AMessage, const TclGetCertificateEvent& AOnGetCertificate)
{
    // The test proves what the receiver checks: what was just signed must
    // pass the strictest verification, against the very same certificate.
    TclSoapMessage check;
    // Verification runs on a fresh message with only the XML copied over, so no state left from
    // signing can help it pass. The cast is unchecked and relies on item 0 being the message's XML
    // item.
    check.AddXmlData(static_cast<const TclXmlItem*>(AMessage.Items(0))->XmlData());
    // The references are looked up by this attribute name, so it has to be the one used for
    // signing.
    check.SetIdName(AMessage.IdName());
    check.VerifyStrict = true;
    check.OnGetCertificate = AOnGetCertificate;
    try {
        // Only a SOAP message error means a rejected signature and gets this wording; other
        // exceptions pass unchanged to TestBericht, which catches them.
        check.Verify();
    } catch (const EclSoapMessageError& error) {
        throw Exception("de ondertekening wordt bij controle niet aanvaard (" + std::string(error.what()) + ")");
    }
}

std::string CertificaatWerktMet(TDigipoortHash AHash)
{
    return CertificaatWerkt + " (ondertekend met " + HandtekeningNaam(AHash) + ")";
}

std::string TestProbleem(const std::string& AFoutmelding)
{
    return "Er was een probleem bij het testen van het certificaat: " + AFoutmelding;
}

std::string NietGetest(const std::string& AFoutmelding)
{
    return "Het certificaat is niet getest: " + AFoutmelding;
}

std::string NietGeschikt(int AAantalFouten)
{
    return "Het certificaat ondertekent, maar Digipoort zal het weigeren: " +
           (AAantalFouten == 1 ? std::string("1 punt is fout.") : std::to_string(AAantalFouten) + " punten zijn fout.");
}

std::vector<TKeurresultaat> TTestresultaat::Meldingen() const
{
    std::vector<TKeurresultaat> lines;
    if (Keuring) {
        // Keeps the order of the examination and drops the results that are neither warning nor
        // error. Without an examination the list is empty.
        for (const auto& result : Keuring->Resultaten) {
            if (result.Oordeel == TKeuroordeel::Warning || result.Oordeel == TKeuroordeel::Error) {
                lines.push_back(result);
            }
        }
    }
    return lines;
}

TTestresultaat TestCertificaat(TGeldigeCertificaten& AFinder, bool AVerzamelcertificaatGebruiken,
                               const std::string& AUitgegevenDoor, const std::string& ASerienummer,
                               const TclGetCertificateEvent& AOnGetCertificate, const TTestopties& AOpties)
{
    try {
        // Init has to come first, as the choice of certificate asked for below rests on it.
        AFinder.Init(AVerzamelcertificaatGebruiken, AUitgegevenDoor, ASerienummer);
    } catch (const std::exception& error) {
        return {TTestUitkomst::NietGetest, TestProbleem(ErrorMessage(error)), std::nullopt};
    }
    // The index -1 means that no certificate was chosen; any other value is used as an index into
    // AFinder.
    if (AFinder.TeGebruikenCertificaat() == -1) {
        return {TTestUitkomst::GeenCertificaat, GeenGeldigCertificaat, std::nullopt};
    }
    TclSoapMessage message;
    return TestBericht(message, *AFinder[AFinder.TeGebruikenCertificaat()], AOnGetCertificate, AOpties);
}

// The order of the steps decides the outcome. A wrong setting or a failing examination gives
// NietGetest before anything is signed, and a signing failure goes before a rejection, so
// Afgekeurd means the certificate did sign. The message comes from the caller, who can still look
// at it afterwards.
TTestresultaat TestBericht(TclSoapMessage& AMessage, const TclCertificate& ACertificate,
                           const TclGetCertificateEvent& AOnGetCertificate, const TTestopties& AOpties)
{
    TDigipoortHash hash = TDigipoortHash::Sha1;
    TTestberichtVelden velden;
    try {
        // A wrong setting is not the certificate's fault: say so apart.
        hash = AOpties.Hash ? *AOpties.Hash : DigipoortHash();
        velden = NieuweTestberichtVelden(AOpties.Aan);
    } catch (const std::exception& error) {
        return {TTestUitkomst::NietGetest, NietGetest(Gebruikersmelding(error)), std::nullopt};
    }
    // Starts as a success and is only changed when a later step finds something.
    TTestresultaat result{TTestUitkomst::Gelukt, CertificaatWerktMet(hash), std::nullopt};
    try {
        TKeuropties opties;
        opties.Nu = AOpties.Nu;
        result.Keuring = Keur(ACertificate, opties);
    } catch (const std::exception& error) {
        return {TTestUitkomst::NietGetest, NietGetest(Gebruikersmelding(error)), std::nullopt};
    }
    try {
        OndertekenTestbericht(AMessage, AOnGetCertificate, velden, hash);
    } catch (const std::exception& error) {
        // The examination is already in result here and goes back with the problem, unlike in the
        // earlier returns.
        result.Uitkomst = TTestUitkomst::Probleem;
        result.Regel = TestProbleem(Gebruikersmelding(error));
        return result;
    }
    // Keuring is filled at this point, because a failing Keur has already returned. The line
    // counts errors only, while Meldingen also holds the warnings: two errors and one warning give
    // "2 punten zijn fout."
    if (!result.Keuring->Gereed()) {
        const auto meldingen = result.Meldingen();
        result.Uitkomst = TTestUitkomst::Afgekeurd;
        result.Regel = NietGeschikt(static_cast<int>(std::count_if(meldingen.begin(), meldingen.end(), [](const auto& AResult) {
            return AResult.Oordeel == TKeuroordeel::Error;
        })));
    }
    return result;
}

}  // namespace keurvink
