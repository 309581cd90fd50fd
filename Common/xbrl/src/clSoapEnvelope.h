#pragma once
// The parts of a SOAP envelope that signing and verification rely on,
// found by the SOAP namespace and checked to be unambiguous: one Envelope
// at the top, at most one Header and one Body, both its children; elements
// named by an identifier.
#include <map>
#include <string>
#include <vector>

#include "keurvink/platform/XmlDom.h"

namespace keurvink {

struct TSoapEnvelope {
    platform::TXmlNode Envelope;
    platform::TXmlNode Header;  // null when the envelope has none
    platform::TXmlNode Body;    // null when the envelope has none
    // Whether an XML Signature element stands anywhere in the document.
    bool HasSignature = false;
};

// Finds the envelope's parts. Raises EclSoapMessageError: -12 when there is
// no document element in a namespace (the text did not parse, or the
// envelope has no namespace), -11 when the document element is not a SOAP
// 1.1 or 1.2 Envelope, or a Header or Body of its namespace is repeated or
// stands outside the Body anywhere but directly in the Envelope. What the
// Body holds is the payload's, whatever its names: a message may carry
// another envelope.
TSoapEnvelope FindSoapEnvelope(const platform::TXmlDocument& ADocument);

// The security header for the ultimate receiver: the Header's wsse:Security
// child without actor or role; null when there is none. Raises -11 when
// there are several.
platform::TXmlNode FindSecurityHeader(platform::TXmlNode AHeader);

// For each identifier, every element that carries it in a wsu Id attribute
// (any prefix bound to the WS-Security utility namespace) or an Id
// attribute without namespace, AIdName being the attributes' local name.
std::map<std::string, std::vector<platform::TXmlNode>> FindIdentifiedElements(
    const platform::TXmlDocument& ADocument, const std::vector<std::string>& AIdentifiers, const std::string& AIdName);

// The one element that carries AIdentifier. Raises -10 when there is none
// and -19 when there are several: a signature must not cover a guess.
platform::TXmlNode SingleIdentifiedElement(const std::map<std::string, std::vector<platform::TXmlNode>>& AFound,
                                           const std::string& AIdentifier);

}  // namespace keurvink
