/*
 * Turns the KeyInfo of a signature into a TKeyInfoName, which holds either a certificate carried
 * in the message or a predicate that recognises the certificate meant. ReadKeyInfo goes through
 * the children and hands each to ReadTokenReference or ReadX509Data, the former passing embedded
 * X509Data on to the latter. Carried certificates are put in the caller's store, while the
 * predicates compare serial and issuer, key identifier or thumbprint. How records the kind of
 * naming in words and also tells ReadKeyInfo whether something was recognised.
 */
#include "clSoapKeyInfo.h"

#include <algorithm>

#include "clSoapEnvelope.h"
#include "keurvink/Base64.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink {

using platform::TXmlAttribute;
using platform::TXmlDocument;
using platform::TXmlNode;

namespace {

constexpr const char* SubjectKeyIdentifierOid = "2.5.29.14";

bool Is(const TXmlNode& ANode, std::string_view ANamespace, std::string_view ALocalName)
{
    return ANode.IsElement() && ANode.LocalName() == ALocalName && ANode.NamespaceURI() == ANamespace;
}

TXmlNode Child(const TXmlNode& AParent, std::string_view ANamespace, std::string_view ALocalName)
{
    for (TXmlNode child = AParent.FirstChild(); child; child = child.NextSibling()) {
        if (Is(child, ANamespace, ALocalName)) {
            return child;
        }
    }
    return {};
}

TclCertificate* Carry(TclCertificateStore& ACarried, const TBytes& ADer)
{
    auto certificate = std::make_unique<TclCertificate>(ADer.data(), static_cast<int>(ADer.size()));
    // Ownership moves to the store, so the returned pointer is good only as long as the store
    // keeps the certificate.
    return ACarried.Items().Add(std::move(certificate));
}

// The key identifier of the certificate's extension: the content of the
// OCTET STRING the extension's value is.
TBytes SubjectKeyIdentifier(const TclCertificate& ACertificate)
{
    const auto value = platform::FindExtension(*ACertificate.Context(), SubjectKeyIdentifierOid);
    if (!value || value->size() < 2 || (*value)[0] != 0x04) {
        return {};
    }
    // A length below 0x80 is the length itself: 04 14 and 20 octets gives 20. Otherwise the low
    // seven bits count the length octets that follow: 04 81 80 gives 128, with the content
    // starting at 3.
    std::size_t length = (*value)[1];
    std::size_t at = 2;
    if (length & 0x80) {
        const std::size_t octets = length & 0x7F;
        length = 0;
        for (std::size_t i = 0; i < octets && at < value->size(); ++i, ++at) {
            length = (length << 8) | (*value)[at];
        }
    }
    // The content must fill the value exactly; a short value or trailing octets yield an empty
    // result, which callers treat as no identifier.
    if (at + length != value->size()) {
        return {};
    }
    return TBytes(value->begin() + static_cast<std::ptrdiff_t>(at), value->end());
}

// A big-endian unsigned integer in decimal digits.
std::string Decimal(TBytes ANumber)
{
    std::string digits;
    // Divides the whole number by ten on each pass, leaving the quotient in ANumber and putting
    // the remainder in front as the next digit. For 01 00 the passes give 6, 5 and 2, so "256".
    // The remainder is at most 9, so value is at most 2559 and the quotient fits an octet. Empty
    // or all-zero input skips the loop and becomes "0".
    while (std::any_of(ANumber.begin(), ANumber.end(), [](std::uint8_t AByte) { return AByte != 0; })) {
        unsigned remainder = 0;
        for (std::uint8_t& byte : ANumber) {
            const unsigned value = (remainder << 8) | byte;
            byte = static_cast<std::uint8_t>(value / 10);
            remainder = value % 10;
        }
        digits.insert(digits.begin(), static_cast<char>('0' + remainder));
    }
    return digits.empty() ? "0" : digits;
}

// An issuer name as XML Signature writes it (RFC 4514 text, most specific
// part first) against the certificate's; the encoded order is taken too.
bool SameIssuer(const TclCertificate& ACertificate, const std::string& AText)
{
    // Text that cannot be parsed as a name makes the issuer differ instead of ending the search
    // with an exception.
    try {
        const platform::TDecodedName ours = platform::DecodeName(platform::IssuerNameDer(*ACertificate.Context()));
        platform::TDecodedName theirs = platform::DecodeName(platform::StringToName(AText));
        auto equal = [](const platform::TDecodedName& A, const platform::TDecodedName& B) {
            // Both ranges are given with their ends, so names with different numbers of parts are
            // unequal. The order inside a part counts too.
            return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](const auto& ARdnA, const auto& ARdnB) {
                return std::equal(ARdnA.begin(), ARdnA.end(), ARdnB.begin(), ARdnB.end(),
                                  [](const auto& X, const auto& Y) { return X.Oid == Y.Oid && X.Value == Y.Value; });
            });
        };
        if (equal(ours, theirs)) {
            return true;
        }
        std::reverse(theirs.begin(), theirs.end());
        return equal(ours, theirs);
    } catch (const std::exception&) {
        return false;
    }
}

std::string Trimmed(const TXmlNode& ANode)
{
    // A missing element reads as empty text, so callers can pass the result of Child unchecked.
    return ANode ? ANode.TrimmedText() : std::string();
}

// Names found in ds:X509Data, in the order of preference.
TKeyInfoName ReadX509Data(const TXmlNode& AData, TclCertificateStore& ACarried)
{
    TKeyInfoName name;
    if (const TXmlNode certificate = Child(AData, soapns::XmlDsig, "X509Certificate")) {
        name.Carried = Carry(ACarried, Base64Decode(certificate.Text()));
        name.How = "an X509Certificate";
        return name;
    }
    if (const TXmlNode issuerSerial = Child(AData, soapns::XmlDsig, "X509IssuerSerial")) {
        const std::string issuer = Trimmed(Child(issuerSerial, soapns::XmlDsig, "X509IssuerName"));
        std::string serial = Trimmed(Child(issuerSerial, soapns::XmlDsig, "X509SerialNumber"));
        // Leading zeros say nothing; one digit stays.
        while (serial.size() > 1 && serial.front() == '0') {
            // Brings the text to the form Decimal produces: "007" becomes "7" and "000" becomes
            // "0". An empty serial stays empty and matches no certificate, since Decimal gives at
            // least one digit.
            serial.erase(0, 1);
        }
        // Captures copies, because the predicate is called after this function has returned. The
        // serial is compared first, so issuer names are decoded only for certificates that agree
        // on it.
        name.Names = [issuer, serial](const TclCertificate& ACertificate) {
            return Decimal(platform::SerialNumberDer(*ACertificate.Context())) == serial &&
                   SameIssuer(ACertificate, issuer);
        };
        name.How = "an X509IssuerSerial";
        return name;
    }
    if (const TXmlNode ski = Child(AData, soapns::XmlDsig, "X509SKI")) {
        const TBytes identifier = Base64Decode(ski.Text());
        name.Names = [identifier](const TclCertificate& ACertificate) {
            // The emptiness test matters: a certificate without the extension also gives an empty
            // identifier, and two empty ones would otherwise match.
            return !identifier.empty() && SubjectKeyIdentifier(ACertificate) == identifier;
        };
        name.How = "an X509SKI";
    }
    return name;
}

TKeyInfoName ReadTokenReference(const TXmlDocument& ADocument, const TXmlNode& AReference, const std::string& AIdName,
                                TclCertificateStore& ACarried)
{
    TKeyInfoName name;
    if (const TXmlNode direct = Child(AReference, soapns::WsseSecext, "Reference")) {
        std::string id = direct.GetAttribute("URI");
        if (id.starts_with('#')) {
            id.erase(0, 1);
        }
        const auto found = FindIdentifiedElements(ADocument, {id}, AIdName);
        // Raises when no element or more than one carries the identifier, so an ambiguous
        // reference ends the reading here.
        const TXmlNode token = SingleIdentifiedElement(found, id);
        // Set before the token's content is examined, so a token that yields no certificate still
        // says how the key was named.
        name.How = "a BinarySecurityToken";
        if (Is(token, soapns::WsseSecext, "BinarySecurityToken") &&
            token.GetAttribute("EncodingType").find("Base64Binary") != std::string::npos) {
            const TBytes der = Base64Decode(token.Text());
            if (!der.empty()) {
                name.Carried = Carry(ACarried, der);
            }
        }
        return name;
    }
    if (const TXmlNode keyIdentifier = Child(AReference, soapns::WsseSecext, "KeyIdentifier")) {
        const std::string valueType = keyIdentifier.GetAttribute("ValueType");
        const TBytes identifier = Base64Decode(keyIdentifier.Text());
        // A value type other than these two leaves both Names and How unset, and ReadKeyInfo goes
        // on to the next child.
        if (valueType == soapns::SubjectKeyIdentifierValueType) {
            name.Names = [identifier](const TclCertificate& ACertificate) {
                return !identifier.empty() && SubjectKeyIdentifier(ACertificate) == identifier;
            };
            name.How = "a subject key identifier";
        } else if (valueType == soapns::ThumbprintSha1ValueType) {
            name.Names = [identifier](const TclCertificate& ACertificate) {
                return ACertificate.Context()->Sha1() == identifier;
            };
            name.How = "a SHA-1 thumbprint";
        }
        return name;
    }
    if (const TXmlNode data = Child(AReference, soapns::XmlDsig, "X509Data")) {
        return ReadX509Data(data, ACarried);
    }
    return name;
}

}  // namespace

TKeyInfoName ReadKeyInfo(const TXmlDocument& ADocument, TXmlNode ASignature, const std::string& AIdName,
                         TclCertificateStore& ACarried)
{
    TKeyInfoName name;
    const TXmlNode keyInfo = Child(ASignature, soapns::XmlDsig, "KeyInfo");
    if (!keyInfo) {
        return name;
    }
    // Stops at the first child that gives a usable name; later ones are not read. Until then each
    // recognised child replaces the result of the one before.
    for (TXmlNode child = keyInfo.FirstChild(); child && name.IsEmpty(); child = child.NextSibling()) {
        if (Is(child, soapns::WsseSecext, "SecurityTokenReference")) {
            name = ReadTokenReference(ADocument, child, AIdName, ACarried);
        } else if (Is(child, soapns::XmlDsig, "X509Data")) {
            name = ReadX509Data(child, ACarried);
        }
    }
    // A bare key is reported only when nothing else was recognised. A reference that was
    // recognised but gave no certificate has How set and does not count as KeyValueOnly.
    if (name.IsEmpty() && name.How.empty()) {
        name.KeyValueOnly = static_cast<bool>(Child(keyInfo, soapns::XmlDsig, "KeyValue"));
    }
    return name;
}

bool SameCertificate(const TclCertificate& A, const TclCertificate& B)
{
    // Compares the full encodings, so separately loaded copies are equal, while two certificates
    // for the same key are not.
    return A.Context()->Encoded() == B.Context()->Encoded();
}

}  // namespace keurvink
