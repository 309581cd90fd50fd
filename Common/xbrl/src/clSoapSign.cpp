// Signing a SOAP message: the security header, the signed info with one
// reference per identifier, the signature value and the security token.
#include <algorithm>

#include "keurvink/Base64.h"
#include "keurvink/Strings.h"
#include "keurvink/Unicode.h"
#include "keurvink/charset/clTranslator.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Keys.h"
#include "keurvink/xbrl/clSoapMessage.h"
#include "keurvink/xbrl/clSoapXmlUtils.h"
#include "clSoapEnvelope.h"
#include "clSoapSignatureAlgorithms.h"
#include "clSoapSourceEdit.h"
#include "clSoapTimestampTimes.h"
#include "clSoapWsuId.h"

namespace keurvink {

using platform::TXmlDocument;
using platform::TXmlNode;

namespace {

// A failed platform call as the message's error: the platform's code and
// text, or the call's name and " error" when there is no text.
[[noreturn]] void RaisePlatformError(const char* ACallName, const EclCryptError& AError)
{
    std::string text = platform::TrimErrorText(AError.Message());
    if (text.empty()) {
        text = std::string(ACallName) + " error";
    }
    throw EclSoapMessageError(text, AError.ErrorCode());
}

template <class TStep>
decltype(auto) PlatformCall(const char* ACallName, TStep&& AStep)
{
    try {
        return AStep();
    } catch (const EclCryptError& error) {
        RaisePlatformError(ACallName, error);
    }
}

// A document's parse error as the message's error: its source text, CR LF
// and its reason, with the parser's code.
[[noreturn]] void RaiseParseError(const TXmlDocument& ADocument)
{
    const auto& error = ADocument.ParseError();
    throw EclSoapMessageError(error.SrcText + "\r\n" + error.Reason, error.ErrorCode);
}

TXmlNode Append(TXmlDocument& ADocument, TXmlNode AParent, const char* AName)
{
    return AParent.AppendChild(ADocument.CreateElement(AName));
}

// A sender's Security header holds at most the one Timestamp (AOwnTimestamp:
// the message brings one), and one that has run out would have every
// receiver refuse the signed message.
void CheckSendersTimestamp(const TXmlNode& ASecurity, bool AOwnTimestamp, std::int64_t ANowMs)
{
    const auto timestamps = ChildElements(ASecurity, soapns::WsuUtility, "Timestamp");
    if (timestamps.size() + (AOwnTimestamp ? 1 : 0) > 1) {
        throw EclSoapMessageError("SOAP request format error: the Security element already holds a Timestamp",
                                  soaperror::RequestFormat);
    }
    if (timestamps.empty()) {
        return;
    }
    const TTimestampTimes times = ReadTimestampTimes(timestamps.front());
    if (times.Expires && *times.Expires <= ANowMs) {
        const auto expires = ChildElements(timestamps.front(), soapns::WsuUtility, "Expires");
        throw EclSoapMessageError("The Timestamp in the sender's Security header expired at " +
                                      expires.front().TrimmedText(),
                                  soaperror::TimestampOutOfTime);
    }
}

// What Sign covers.
struct TSignParts {
    bool Body = false;
    bool Timestamp = false;
    std::vector<std::string> Identifiers;
    std::string IdName;
};

// The Body and the Security header's Timestamp by their place, then the
// elements named by identifier, each with the identifier its reference
// names; an element named twice is signed once. ASendersTimestamp: the
// Timestamp stands in the sender's text.
std::vector<std::pair<std::string, TXmlNode>> SignTargets(const TSignParts& AParts, TSourceEdit& AEdit,
                                                          const TXmlDocument& ADocument, const TXmlNode& ABody,
                                                          const TXmlNode& ASecurity, bool ASendersTimestamp)
{
    std::vector<std::pair<std::string, TXmlNode>> targets;
    auto add = [&](const TXmlNode& AElement, std::string AId) {
        for (const auto& target : targets) {
            if (target.second == AElement) {
                return;
            }
        }
        targets.emplace_back(std::move(AId), AElement);
    };
    if (AParts.Body) {
        if (!ABody) {
            throw EclSoapMessageError("SOAP request format error: the Envelope has no Body", soaperror::RequestFormat);
        }
        add(ABody, GiveWsuId(AEdit, ABody, AParts.IdName, true));
    }
    const auto timestamps = ChildElements(ASecurity, soapns::WsuUtility, "Timestamp");
    if (AParts.Timestamp && !timestamps.empty()) {
        add(timestamps.front(), GiveWsuId(AEdit, timestamps.front(), AParts.IdName, ASendersTimestamp));
    }
    const auto identified = FindIdentifiedElements(ADocument, AParts.Identifiers, AParts.IdName);
    for (const auto& identifier : AParts.Identifiers) {
        add(SingleIdentifiedElement(identified, identifier), identifier);
    }
    if (targets.empty()) {
        throw EclSoapMessageError("The SOAP References are not defined for the SOAP request object",
                                  soaperror::NoReferences);
    }
    return targets;
}

}  // namespace

bool TclSoapMessage::IsSigned() const
{
    try {
        CheckXmlData();
        TXmlDocument document;
        document.LoadXml(static_cast<const TclXmlItem*>(Items(0))->XmlData());
        return FindSoapEnvelope(document).HasSignature;
    } catch (...) {
        return false;
    }
}

void TclSoapMessage::Sign()
{
    CheckXmlData();
    if (FSignReferences.IsEmpty() && !SignBody && !SignTimestamp) {
        throw EclSoapMessageError("The SOAP References are not defined for the SOAP request object",
                                  soaperror::NoReferences);
    }
    auto* item = static_cast<TclXmlItem*>(Items(0));
    const std::shared_ptr<const TTextSource> source = item->XmlSource();
    auto ownedDocument = std::make_unique<TXmlDocument>();
    TXmlDocument& document = *ownedDocument;
    // All text is kept: whitespace in the body is data the signature covers
    // and the receiver sees. The envelope, header, body, security header and
    // its timestamp remember where they stand, so that the signed text is
    // the sender's text with the new elements and identifiers put in. A text
    // that does not parse leaves an empty document, which the envelope check
    // reports.
    document.LoadXml(*source, {.KeepWhitespace = true, .SourceRangeDepth = 4});
    TSoapEnvelope envelope = FindSoapEnvelope(document);
    if (envelope.HasSignature) {
        throw EclSoapMessageError("The message is already signed", soaperror::AlreadySigned);
    }
    // Better no signature than one no receiver can check.
    TclXmlC14NCanonicalizer::CheckNamespaces(document);

    TSourceEdit edit;
    edit.Watch(envelope.Envelope);
    TXmlNode header = envelope.Header;
    if (header) {
        edit.Watch(header);
    } else {
        const std::string_view prefix = envelope.Envelope.Prefix();
        header = envelope.Envelope.InsertBefore(
            document.CreateElement(prefix.empty() ? std::string("Header") : std::string(prefix) + ":Header"),
            envelope.Envelope.FirstChild());
    }
    BindPrefix(edit, header, "wsu", soapns::WsuUtility);
    if (FAddressing->Count() > 0) {
        BindPrefix(edit, header, "wsa", soapns::WsAddressing);
    }

    TclCertificate* certificate = GetCertificate();
    if (certificate == nullptr) {
        throw EclSoapMessageError("Certificate required to complete operation", soaperror::CertificateRequired);
    }

    // A security header the sender wrote is used, never a second one added.
    TXmlNode security = FindSecurityHeader(header);
    if (security) {
        edit.Watch(security);
        BindPrefix(edit, security, "wsse", soapns::WsseSecext);
        BindPrefix(edit, security, "wsu", soapns::WsuUtility);
        CheckSendersTimestamp(security, !FTimestamp->IsEmpty(), UtcNowMs(UtcClock));
    } else {
        security = Append(document, header, "wsse:Security");
        security.SetAttribute("xmlns:wsse", soapns::WsseSecext);
    }
    const bool sendersTimestamp = !ChildElements(security, soapns::WsuUtility, "Timestamp").empty();
    FAddressing->Build(header, FIdName);
    TXmlNode signature = Append(document, security, "ds:Signature");
    signature.SetAttribute("xmlns:ds", soapns::XmlDsig);
    SetXmlAttribute(signature, FIdName, FSignatureID);
    FTimestamp->Build(security, FIdName);
    const TSignParts parts{SignBody, SignTimestamp, {FSignReferences.begin(), FSignReferences.end()}, FIdName};
    const auto targets = SignTargets(parts, edit, document, envelope.Body, security, sendersTimestamp);

    FTransformOutputs.clear();
    struct TReleaseOutputs {
        std::vector<std::unique_ptr<TXmlDocument>>& Outputs;
        ~TReleaseOutputs() { Outputs.clear(); }
    } release{FTransformOutputs};
    TXmlNode signedInfo = signature.AppendChild(BuildSignedInfo(document, targets));
    BuildSignatureValue(*certificate, signature, signedInfo);
    if (FIsIncludeCertificate) {
        FSecurityToken->Build(signature, security, FIdName, *certificate);
    }
    auto pieces = edit.Plan(*source);
    // The tree goes before the signed text is made, and the text takes the
    // new elements where it stands (or, kept in its file, when it is
    // written): a large message is never held twice.
    release.Outputs.clear();
    ownedDocument.reset();
    item->SpliceXmlData(std::move(pieces));
}

// Makes APrefix stand for ANamespace at AElement: declared there unless
// already so. An element of the sender's that binds it to another namespace
// cannot take the new elements: a declaration there would change what its
// own children mean.
void TclSoapMessage::BindPrefix(TSourceEdit& AEdit, TXmlNode AElement, const char* APrefix, const char* ANamespace)
{
    const auto bound = AElement.LookupNamespaceURI(APrefix);
    if (bound == std::optional<std::string_view>(ANamespace)) {
        return;
    }
    if (bound && AElement.SourceRange()) {
        throw EclSoapMessageError(std::string("SOAP request format error: the prefix ") + APrefix +
                                      " is bound to another namespace in the " + std::string(AElement.LocalName()),
                                  soaperror::RequestFormat);
    }
    const std::string name = std::string("xmlns:") + APrefix;
    AElement.SetAttribute(name, ANamespace);
    if (AElement.SourceRange()) {
        AEdit.Declared(AElement, name, ANamespace);
    }
}

TclCertificate* TclSoapMessage::GetCertificate()
{
    // Whatever a handler puts into the extra list is not used.
    TclCertificateList extraCertificates(false);
    TclCertificate* certificate = nullptr;
    bool handled = false;
    RaiseGetCertificate(certificate, &extraCertificates, handled);
    return certificate;
}

TXmlNode TclSoapMessage::BuildSignedInfo(TXmlDocument& ADocument,
                                         const std::vector<std::pair<std::string, TXmlNode>>& ATargets)
{
    const TSignatureAlgorithms algorithms = SignatureAlgorithmsFor(DigestType, DigestMethod, SignatureMethod);
    TXmlNode signedInfo = ADocument.CreateElement("ds:SignedInfo");
    Append(ADocument, signedInfo, "ds:CanonicalizationMethod").SetAttribute("Algorithm", soapns::ExcC14N);
    SetXmlAttribute(Append(ADocument, signedInfo, "ds:SignatureMethod"), "Algorithm", algorithms.SignatureMethod);
    for (const auto& [identifier, element] : ATargets) {
        TXmlNode reference = Append(ADocument, signedInfo, "ds:Reference");
        SetXmlAttribute(reference, "URI", "#" + identifier);
        const TBytes digest = DigestReference(reference, element);
        SetXmlAttribute(Append(ADocument, reference, "ds:DigestMethod"), "Algorithm", algorithms.DigestMethod);
        Append(ADocument, reference, "ds:DigestValue").AppendChild(ADocument.CreateTextNode(Base64Encode(digest)));
    }
    return signedInfo;
}

TBytes TclSoapMessage::DigestReference(TXmlNode AReference, TXmlNode AElement)
{
    TXmlDocument& document = AReference.OwnerDocument();
    TXmlNode node = AElement;
    bool canonicalize = false;
    TXmlNode transforms = Append(document, AReference, "ds:Transforms");
    for (const auto& transform : FSignTransforms) {
        SetXmlAttribute(Append(document, transforms, "ds:Transform"), "Algorithm", transform);
        if (AsciiLowerCase(transform).find(soapns::ExcC14N) != std::string::npos) {
            canonicalize = true;
        } else {
            node = ApplyTransform(node, transform);
        }
    }
    // Canonicalization, when listed, runs once after every other transform.
    // The body is digested over its canonical form like any other element,
    // so that standard verifiers accept what is signed here; the octets go
    // to the hash as they are made.
    if (!canonicalize) {
        return GetDigest(TclTranslator::TranslateToUtf8(Utf8ToUtf16(node.Xml())), DigestType);
    }
    PlatformCall("CryptAcquireContext", [&] {
        return platform::TKeyProvider::Acquire("", CSP, static_cast<std::uint32_t>(ProviderType),
                                               platform::AcquireVerifyContext);
    });
    auto hash = PlatformCall("CryptCreateHash", [&] { return platform::THash::Create(DigestType); });
    FCanonicalizer.Canonicalize(node, {}, [&](TByteSpan APiece) {
        PlatformCall("CryptHashData", [&] { hash->HashData(APiece); });
    });
    return PlatformCall("CryptGetHashParam", [&] { return hash->Value(); });
}

TXmlNode TclSoapMessage::ApplyTransform(TXmlNode ANode, const std::string& AAlgorithm)
{
    std::string styleSheetText;
    bool handled = false;
    RaiseTransformData(AAlgorithm, styleSheetText, handled);
    if (!handled) {
        return ANode;
    }
    auto styleSheet = std::make_unique<TXmlDocument>();
    auto output = std::make_unique<TXmlDocument>();
    styleSheet->LoadXml(styleSheetText);
    if (styleSheet->Xml().empty()) {
        RaiseParseError(*styleSheet);
    }
    ANode.TransformNodeToObject(*styleSheet, *output);
    if (output->Xml().empty()) {
        RaiseParseError(*output);
    }
    // The node belongs to the output document, which stays until signing ends.
    const TXmlNode result = output->FirstChild();
    FTransformOutputs.push_back(std::move(output));
    return result;
}

void TclSoapMessage::BuildSignatureValue(const TclCertificate& ACertificate, TXmlNode ASignature,
                                         TXmlNode ASignedInfo)
{
    TXmlDocument& document = ASignature.OwnerDocument();
    TXmlNode signatureValue = Append(document, ASignature, "ds:SignatureValue");
    // Canonicalized in place, so that the signature's ds declaration is in scope.
    const TBytes data = FCanonicalizer.Canonicalize(ASignedInfo);
    TBytes value = SignData(ACertificate, data);
    // The platform delivers the octets least significant first (the Java
    // style); the .NET style is the standard order.
    if (FSignatureStyle == TclSignatureStyle::ssDotNet) {
        std::reverse(value.begin(), value.end());
    }
    signatureValue.AppendChild(document.CreateTextNode(Base64Encode(value, TBase64Lines::CrLf76)));
}

TBytes TclSoapMessage::SignData(const TclCertificate& ACertificate, TByteSpan AData) const
{
    platform::TCertPrivateKey key = PlatformCall("CryptAcquireCertificatePrivateKey", [&] {
        return platform::AcquireCertificatePrivateKey(*ACertificate.Context(), platform::AcquireCompareKeyFlag);
    });
    if (!key.CallerMustFree) {
        throw EclSoapMessageError("CryptAcquireCertificatePrivateKey error", platform::code::InternalError);
    }
    auto hash = PlatformCall("CryptCreateHash", [&] { return platform::THash::Create(DigestType); });
    PlatformCall("CryptHashData", [&] { hash->HashData(AData); });
    return PlatformCall("CryptSignHash", [&] { return key.Provider->GetUserKey(key.KeySpec)->SignHash(*hash); });
}

TBytes TclSoapMessage::GetDigest(TByteSpan AData, std::uint32_t AAlgorithm) const
{
    PlatformCall("CryptAcquireContext", [&] {
        return platform::TKeyProvider::Acquire("", CSP, static_cast<std::uint32_t>(ProviderType),
                                               platform::AcquireVerifyContext);
    });
    auto hash = PlatformCall("CryptCreateHash", [&] { return platform::THash::Create(AAlgorithm); });
    PlatformCall("CryptHashData", [&] { hash->HashData(AData); });
    return PlatformCall("CryptGetHashParam", [&] { return hash->Value(); });
}

}  // namespace keurvink
