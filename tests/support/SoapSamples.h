#pragma once
// The dummy delivery request of the certificate test, as the tests of the
// SOAP message and the program use it: nine lines joined by CR LF, 348
// characters.
#include <string>

namespace keurvink::test {

inline const std::string DummyRequest =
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

}  // namespace keurvink::test
