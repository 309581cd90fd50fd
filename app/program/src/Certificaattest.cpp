#include "keurvink/program/Certificaattest.h"

#include "keurvink/Exception.h"
#include "keurvink/program/Gebruikersmelding.h"
#include "keurvink/program/ProgramSettings.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink {

const std::string DummyAanleverRequest =
    "<?xml version=\"1.0\"?>\r\n"
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
    " <soapenv:Header>\r\n"
    " </soapenv:Header>\r\n"
    " <soapenv:Body xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\" "
    "wsu:Id=\"IdBody\">\r\n"
    "  <aanleverRequest>\r\n"
    "  </aanleverRequest>\r\n"
    " </soapenv:Body>\r\n"
    "</soapenv:Envelope>";

std::string DigipoortSoapAction()
{
    return "http://" + DigipoortActionHost() +
           "/digipoort/wus/2.0/aanleverservice/1.2/AanleverService/aanleverenRequest";
}

void OndertekenTestbericht(TclSoapMessage& AMessage, const TclGetCertificateEvent& AOnGetCertificate)
{
    AMessage.BuildSoapMessage(DummyAanleverRequest, DigipoortSoapAction());
    AMessage.SetIdName("Id");
    // The standard octet order: the one every receiver's verifier checks.
    AMessage.SetSignatureStyle(TclSignatureStyle::ssDotNet);
    AMessage.SignReferences().Add("IdBody");
    AMessage.OnGetCertificate = AOnGetCertificate;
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
    check.AddXmlData(static_cast<const TclXmlItem*>(AMessage.Items(0))->XmlData());
    check.SetIdName(AMessage.IdName());
    check.VerifyStrict = true;
    check.OnGetCertificate = AOnGetCertificate;
    try {
        check.Verify();
    } catch (const EclSoapMessageError& error) {
        throw Exception("de ondertekening wordt bij controle niet aanvaard (" + std::string(error.what()) + ")");
    }
}

std::string TestProbleem(const std::string& AFoutmelding)
{
    return "Er was een probleem bij het testen van het certificaat: " + AFoutmelding;
}

std::string NietGetest(const std::string& AFoutmelding)
{
    return "Het certificaat is niet getest: " + AFoutmelding;
}

TTestresultaat TestCertificaat(TGeldigeCertificaten& AFinder, bool AVerzamelcertificaatGebruiken,
                               const std::string& AUitgegevenDoor, const std::string& ASerienummer,
                               const TclGetCertificateEvent& AOnGetCertificate)
{
    try {
        AFinder.Init(AVerzamelcertificaatGebruiken, AUitgegevenDoor, ASerienummer);
    } catch (const std::exception& error) {
        return {TTestUitkomst::NietGetest, TestProbleem(ErrorMessage(error))};
    }
    if (AFinder.TeGebruikenCertificaat() == -1) {
        return {TTestUitkomst::GeenCertificaat, GeenGeldigCertificaat};
    }
    TclSoapMessage message;
    return TestBericht(message, AOnGetCertificate);
}

TTestresultaat TestBericht(TclSoapMessage& AMessage, const TclGetCertificateEvent& AOnGetCertificate)
{
    try {
        // A wrong setting is not the certificate's fault: say so apart.
        (void)DigipoortActionHost();
    } catch (const std::exception& error) {
        return {TTestUitkomst::NietGetest, NietGetest(Gebruikersmelding(error))};
    }
    try {
        OndertekenTestbericht(AMessage, AOnGetCertificate);
        return {TTestUitkomst::Gelukt, CertificaatWerkt};
    } catch (const std::exception& error) {
        return {TTestUitkomst::Probleem, TestProbleem(Gebruikersmelding(error))};
    }
}

}  // namespace keurvink
