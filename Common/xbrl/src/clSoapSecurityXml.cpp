// Writing the security header elements into a document and reading them
// back. Elements are made by qualified name; the namespaces are bound by the
// xmlns attributes the signer places on the header, the security element
// and the signature.
#include "keurvink/Base64.h"
#include "keurvink/Strings.h"
#include "keurvink/cert/clCertificate.h"
#include "keurvink/platform/XmlDom.h"
#include "keurvink/xbrl/clSoapMessage.h"
#include "keurvink/xbrl/clSoapSecurity.h"
#include "keurvink/xbrl/clSoapXmlUtils.h"

namespace keurvink {

using platform::TXmlNode;

// Appends the element at the end of ARoot, or nothing at all for an empty timestamp. Each part
// without a value is left out, and Created is written before Expires. AIdName is only the local
// name: "Id" makes the attribute "wsu:Id".
void TclSoapTimestamp::Build(TXmlNode ARoot, const std::string& AIdName)
{
    if (IsEmpty()) {
        return;
    }
    auto& document = ARoot.OwnerDocument();
    TXmlNode timestamp = ARoot.AppendChild(document.CreateElement("wsu:Timestamp"));
    if (!FID.empty()) {
        SetXmlAttribute(timestamp, "wsu:" + AIdName, FID);
    }
    if (!FCreated.empty()) {
        timestamp.AppendChild(document.CreateElement("wsu:Created")).AppendChild(document.CreateTextNode(FCreated));
    }
    if (!FExpires.empty()) {
        timestamp.AppendChild(document.CreateElement("wsu:Expires")).AppendChild(document.CreateTextNode(FExpires));
    }
}

// Starts from empty fields, so a root without a timestamp leaves no values of an earlier one. The
// fields are set without OnChange.
void TclSoapTimestamp::Parse(TXmlNode ARoot, const std::string& AIdName)
{
    Clear();
    TXmlNode timestamp;
    for (TXmlNode child = ARoot.FirstChild(); child; child = child.NextSibling()) {
        // Looks at direct children only and takes the first match. The comparison includes the
        // prefix, so the element must be written with "wsu", while its children are found by local
        // name.
        if (child.IsElement() && child.NodeName() == "wsu:Timestamp") {
            timestamp = child;
            break;
        }
    }
    if (!timestamp) {
        return;
    }
    FID = timestamp.GetAttribute("wsu:" + AIdName);
    FCreated = FirstChildByLocalName(timestamp, "Created").TrimmedText();
    FExpires = FirstChildByLocalName(timestamp, "Expires").TrimmedText();
}

void TclBinarySecurityToken::Build(TXmlNode ASignature, TXmlNode ASecurity, const std::string& AIdName,
                                   const TclCertificate& ACertificate)
{
    // All three identifiers are needed. With one missing, neither the token nor the KeyInfo is
    // written, so no reference is left without its target.
    if (KeyID().empty() || ReferenceID().empty() || ID().empty()) {
        return;
    }
    auto& document = ASecurity.OwnerDocument();
    // The token becomes the first child of the security element, ahead of whatever is there
    // already.
    TXmlNode token = ASecurity.InsertBefore(document.CreateElement("wsse:BinarySecurityToken"), ASecurity.FirstChild());
    SetXmlAttribute(token, "ValueType", soapns::X509v3ValueType);
    SetXmlAttribute(token, "EncodingType", soapns::Base64BinaryEncoding);
    SetXmlAttribute(token, "wsu:" + AIdName, ID());
    token.AppendChild(document.CreateTextNode(Base64Encode(ACertificate.Context()->Encoded(), TBase64Lines::Lf76)));

    // KeyInfo goes to the end of the signature. XML Signature puts it after SignedInfo and
    // SignatureValue, so the caller must have added those already.
    TXmlNode keyInfo = ASignature.AppendChild(document.CreateElement("ds:KeyInfo"));
    TXmlNode tokenReference = keyInfo.AppendChild(document.CreateElement("wsse:SecurityTokenReference"));
    TXmlNode reference = tokenReference.AppendChild(document.CreateElement("wsse:Reference"));
    // Has to repeat the identifier put on the token above: "X509Token" there makes "#X509Token"
    // here.
    SetXmlAttribute(reference, "URI", "#" + ID());
    SetXmlAttribute(reference, "ValueType", soapns::X509v3ValueType);
    // Without the wsu prefix, unlike the other two, because ds:KeyInfo has an Id attribute of its
    // own. Parse reads it back under the same plain name.
    SetXmlAttribute(keyInfo, AIdName, KeyID());
    SetXmlAttribute(tokenReference, "wsu:" + AIdName, ReferenceID());
}

// Reads the three identifiers back, starting from the defaults that Clear puts in. They are stored
// together at the end without OnChange.
void TclBinarySecurityToken::Parse(TXmlNode ASecurity, const std::string& AIdName)
{
    Clear();
    std::string keyId = KeyID();
    std::string referenceId = ReferenceID();
    std::string id = ID();
    // A found element without the attribute reads as empty text; a missing
    // element keeps the default.
    if (const TXmlNode keyInfo = ASecurity.SelectSingleNode("//ds:KeyInfo")) {
        keyId = keyInfo.GetAttribute(AIdName);
    }
    if (const TXmlNode token = ASecurity.SelectSingleNode("//wsse:BinarySecurityToken")) {
        id = token.GetAttribute("wsu:" + AIdName);
    }
    if (const TXmlNode tokenReference = ASecurity.SelectSingleNode("//ds:KeyInfo/wsse:SecurityTokenReference")) {
        referenceId = tokenReference.GetAttribute("wsu:" + AIdName);
    }
    StoreIds(std::move(keyId), std::move(referenceId), std::move(id));
}

// Writes the items in list order under ARoot. Identifier and value are optional, so an item with
// only a name becomes an empty element.
void TclSoapAddressList::Build(TXmlNode ARoot, const std::string& AIdName)
{
    auto& document = ARoot.OwnerDocument();
    for (const auto& item : FItems) {
        // An empty name makes no element name: the document refuses it.
        TXmlNode element = ARoot.AppendChild(document.CreateElement("wsa:" + item->Name()));
        if (!item->ID().empty()) {
            SetXmlAttribute(element, "wsu:" + AIdName, item->ID());
        }
        if (!item->Value().empty()) {
            element.AppendChild(document.CreateTextNode(item->Value()));
        }
    }
}

void TclSoapAddressList::Parse(TXmlNode ARoot, const std::string& AIdName)
{
    // Clearing and filling the list reach the listeners as one change, reported when the update
    // ends.
    BeginUpdate();
    try {
        Clear();
        for (TXmlNode child = ARoot.FirstChild(); child; child = child.NextSibling()) {
            // Matches by namespace and not by prefix, so a message may bind its own prefix. An
            // element "a:To" in that namespace is stored as "To", and Build would write it as
            // "wsa:To". Children from other namespaces are passed over.
            if (child.IsElement() && AsciiSameText(child.NamespaceURI(), soapns::WsAddressing)) {
                TclSoapAddressItem* item = Add();
                item->SetName(std::string(child.LocalName()));
                item->SetID(child.GetAttribute("wsu:" + AIdName));
                item->SetValue(child.TrimmedText());
            }
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

}  // namespace keurvink
