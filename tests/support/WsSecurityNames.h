#pragma once
// The namespaces of SOAP 1.1 and WS-Security that test documents declare.

namespace keurvink::test {

constexpr const char* SoapNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* WsuNs = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
constexpr const char* WsseNs = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr const char* DsNs = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* ExcC14nAlgorithm = "http://www.w3.org/2001/10/xml-exc-c14n#";

}  // namespace keurvink::test
