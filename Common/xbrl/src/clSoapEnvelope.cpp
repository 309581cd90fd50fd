/*
 * Locates the parts of a SOAP message by namespace and local name, and raises EclSoapMessageError
 * where a part is missing its namespace, repeated or misplaced. FindSoapEnvelope checks the
 * overall shape, and the Header it returns is the kind of node FindSecurityHeader searches. Lookup
 * by identifier takes two steps: FindIdentifiedElements gathers the carriers of the wanted values
 * in one walk, and SingleIdentifiedElement turns that map into one element or an error. No state
 * is kept between calls.
 */
#include "clSoapEnvelope.h"

#include <algorithm>

#include "keurvink/xbrl/clSoapMessage.h"
#include "keurvink/xbrl/clSoapXmlUtils.h"

namespace keurvink {

using platform::TXmlAttribute;
using platform::TXmlDocument;
using platform::TXmlNode;

namespace {

[[noreturn]] void RaiseFormatError(const std::string& AReason)
{
    throw EclSoapMessageError("SOAP request format error: " + AReason, soaperror::RequestFormat);
}

bool Is(const TXmlNode& ANode, std::string_view ANamespace, std::string_view ALocalName)
{
    return ANode.IsElement() && ANode.LocalName() == ALocalName && ANode.NamespaceURI() == ANamespace;
}

// Whether ANode stands below AAncestor.
bool IsWithin(TXmlNode ANode, const TXmlNode& AAncestor)
{
    // The climb starts at the parent, so a node does not count as within itself. A null ancestor
    // matches nothing, because the loop ends before a null node is compared.
    for (ANode = ANode.Parent(); ANode; ANode = ANode.Parent()) {
        if (ANode == AAncestor) {
            return true;
        }
    }
    return false;
}

}  // namespace

TSoapEnvelope FindSoapEnvelope(const TXmlDocument& ADocument)
{
    TSoapEnvelope found;
    found.Envelope = ADocument.DocumentElement();
    if (!found.Envelope || found.Envelope.NamespaceURI().empty()) {
        throw EclSoapMessageError("Unable to obtain the namespace for the envelope node",
                                  soaperror::NoEnvelopeNamespace);
    }
    const std::string_view soap = found.Envelope.NamespaceURI();
    if (found.Envelope.LocalName() != "Envelope" || (soap != soapns::SoapEnvelope && soap != soapns::SoapEnvelope12)) {
        RaiseFormatError("the document element is not a SOAP 1.1 or 1.2 Envelope");
    }
    for (TXmlNode child = found.Envelope.FirstChild(); child; child = child.NextSibling()) {
        // Each pair ties a name to the field it fills, and a field that is already set reveals a
        // repeated part. Names are matched in the envelope's own namespace, so a SOAP 1.2 Header
        // in a 1.1 Envelope is not taken as its Header.
        for (auto [name, part] : {std::pair{"Header", &found.Header}, std::pair{"Body", &found.Body}}) {
            if (Is(child, soap, name)) {
                if (*part) {
                    RaiseFormatError(std::string("the Envelope holds more than one ") + name);
                }
                *part = child;
            }
        }
    }
    // A Header or Body anywhere else but in the payload is a moved one.
    for (TXmlNode element = NextElement(found.Envelope); element; element = NextElement(element)) {
        if (Is(element, soapns::XmlDsig, "Signature")) {
            found.HasSignature = true;
        }
        // Needs the Body from the loop above, hence the second pass. Envelope/Body/Envelope/Header
        // passes because it lies within the Body, while Envelope/Header/x/Body raises. Without a
        // Body there is no exempt area.
        if ((Is(element, soap, "Header") || Is(element, soap, "Body")) && element.Parent() != found.Envelope &&
            !IsWithin(element, found.Body)) {
            RaiseFormatError("a " + std::string(element.LocalName()) +
                             " stands elsewhere than directly in the Envelope");
        }
    }
    return found;
}

TXmlNode FindSecurityHeader(TXmlNode AHeader)
{
    TXmlNode security;
    for (TXmlNode child = AHeader.FirstChild(); child; child = child.NextSibling()) {
        if (!Is(child, soapns::WsseSecext, "Security")) {
            continue;
        }
        bool forOthers = false;
        for (TXmlAttribute attribute = child.FirstAttribute(); attribute; attribute = attribute.Next()) {
            const std::string_view name = attribute.LocalName();
            // The attribute's presence decides, whatever its namespace or value; even an empty
            // actor sets the element aside. Declarations are left out because a prefix may itself
            // be called role.
            forOthers = forOthers || (!attribute.IsDeclaration() && (name == "actor" || name == "role"));
        }
        if (forOthers) {
            continue;
        }
        if (security) {
            RaiseFormatError("the Header holds more than one Security element for the receiver");
        }
        security = child;
    }
    return security;
}

std::map<std::string, std::vector<TXmlNode>> FindIdentifiedElements(const TXmlDocument& ADocument,
                                                                  const std::vector<std::string>& AIdentifiers,
                                                                  const std::string& AIdName)
{
    std::map<std::string, std::vector<TXmlNode>> found;
    for (const auto& identifier : AIdentifiers) {
        // Creates an empty entry, so an identifier nobody carries still has a key, and the keys
        // serve as the filter for the walk below. Repeated identifiers share one entry.
        found[identifier];
    }
    for (TXmlNode element = ADocument.DocumentElement(); element; element = NextElement(element)) {
        for (TXmlAttribute attribute = element.FirstAttribute(); attribute; attribute = attribute.Next()) {
            if (attribute.IsDeclaration() || attribute.LocalName() != AIdName) {
                continue;
            }
            const std::string_view space = attribute.NamespaceURI();
            if (!space.empty() && space != soapns::WsuUtility) {
                continue;
            }
            const auto match = found.find(std::string(attribute.Value()));
            // An element with both Id and wsu:Id set to the same value is listed once; otherwise
            // it would look ambiguous to SingleIdentifiedElement.
            if (match != found.end() &&
                std::find(match->second.begin(), match->second.end(), element) == match->second.end()) {
                match->second.push_back(element);
            }
        }
    }
    return found;
}

TXmlNode SingleIdentifiedElement(const std::map<std::string, std::vector<TXmlNode>>& AFound,
                                 const std::string& AIdentifier)
{
    const auto match = AFound.find(AIdentifier);
    // An identifier that was never searched for and one without carriers end in the same error.
    if (match == AFound.end() || match->second.empty()) {
        throw EclSoapMessageError("Can not find the specified SOAP data item", soaperror::DataItemNotFound);
    }
    if (match->second.size() > 1) {
        throw EclSoapMessageError("More than one element carries the identifier \"" + AIdentifier + "\"",
                                  soaperror::AmbiguousDataItem);
    }
    return match->second.front();
}

}  // namespace keurvink
