// Signing a SOAP message: the security header, the signed info with one
// reference per identifier, the signature value and the security token.
#include <algorithm>
#include <cctype>

#include "keurvink/Base64.h"
#include "keurvink/Unicode.h"
#include "keurvink/charset/clTranslator.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Keys.h"
#include "keurvink/xbrl/clSoapMessage.h"
#include "keurvink/xbrl/clSoapXmlUtils.h"

namespace keurvink {

using platform::TXmlDocument;
using platform::TXmlNode;

namespace {

std::string Lower(std::string AText)
{
    std::transform(AText.begin(), AText.end(), AText.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return AText;
}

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

}  // namespace

bool TclSoapMessage::IsSigned() const
{
    try {
        CheckXmlData();
        TXmlDocument document;
        document.LoadXml(static_cast<const TclXmlItem*>(Items(0))->XmlData());
        return static_cast<bool>(document.SelectSingleNode("//ds:Signature"));
    } catch (...) {
        return false;
    }
}

void TclSoapMessage::Sign()
{
    CheckXmlData();
    if (FSignReferences.IsEmpty()) {
        throw EclSoapMessageError("The SOAP References are not defined for the SOAP request object",
                                  soaperror::NoReferences);
    }
    auto* item = static_cast<TclXmlItem*>(Items(0));
    TXmlDocument document;
    // A text that does not parse leaves an empty document, which the step
    // after the signature check reports. One load serves both.
    document.LoadXml(item->XmlData());
    if (document.SelectSingleNode("//ds:Signature")) {
        throw EclSoapMessageError("The message is already signed", soaperror::AlreadySigned);
    }

    const TXmlNode last = document.LastChild();
    const std::string lastName = last ? last.NodeName() : std::string();
    const auto colon = lastName.find(':');
    if (colon == std::string::npos) {
        throw EclSoapMessageError("Unable to obtain the namespace for the envelope node",
                                  soaperror::NoEnvelopeNamespace);
    }
    const std::string prefix = lastName.substr(0, colon);

    TXmlNode header = document.SelectSingleNode("//" + prefix + ":Header");
    if (!header) {
        TXmlNode envelope = document.SelectSingleNode("//" + prefix + ":Envelope");
        if (!envelope) {
            throw EclSoapMessageError("SOAP request format error", soaperror::RequestFormat);
        }
        header = envelope.InsertBefore(document.CreateElement(prefix + ":Header"), envelope.FirstChild());
    }
    if (header.GetAttribute("xmlns:wsu").empty()) {
        header.SetAttribute("xmlns:wsu", soapns::WsuUtility);
    }
    if (FAddressing->Count() > 0 && header.GetAttribute("xmlns:wsa").empty()) {
        header.SetAttribute("xmlns:wsa", soapns::WsAddressing);
    }

    TclCertificate* certificate = GetCertificate();
    if (certificate == nullptr) {
        throw EclSoapMessageError("Certificate required to complete operation", soaperror::CertificateRequired);
    }

    TXmlNode security = Append(document, header, "wsse:Security");
    security.SetAttribute("xmlns:wsse", soapns::WsseSecext);
    FAddressing->Build(header, FIdName);
    TXmlNode signature = Append(document, security, "ds:Signature");
    signature.SetAttribute("xmlns:ds", soapns::XmlDsig);
    SetXmlAttribute(signature, FIdName, FSignatureID);
    FTimestamp->Build(security, FIdName);

    FTransformOutputs.clear();
    struct TReleaseOutputs {
        std::vector<std::unique_ptr<TXmlDocument>>& Outputs;
        ~TReleaseOutputs() { Outputs.clear(); }
    } release{FTransformOutputs};
    TXmlNode signedInfo = signature.AppendChild(BuildSignedInfo(document));
    BuildSignatureValue(*certificate, signature, signedInfo);
    if (FIsIncludeCertificate) {
        FSecurityToken->Build(signature, security, FIdName, *certificate);
    }
    item->SetXmlData(document.Xml());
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

TXmlNode TclSoapMessage::FindElementByAttribute(const TXmlDocument& ADocument, const std::string& AName,
                                                const std::string& AValue)
{
    // A walk in document order, so that an identifier never becomes part of
    // a path expression.
    TXmlNode node = ADocument.DocumentElement();
    while (node) {
        if (node.IsElement() && node.HasAttribute(AName) && node.GetAttribute(AName) == AValue) {
            return node;
        }
        if (TXmlNode child = node.FirstChild()) {
            node = child;
            continue;
        }
        while (node && !node.NextSibling()) {
            node = node.Parent();
        }
        if (node) {
            node = node.NextSibling();
        }
    }
    return {};
}

TXmlNode TclSoapMessage::BuildSignedInfo(TXmlDocument& ADocument)
{
    TXmlNode signedInfo = ADocument.CreateElement("ds:SignedInfo");
    Append(ADocument, signedInfo, "ds:CanonicalizationMethod").SetAttribute("Algorithm", soapns::ExcC14N);
    SetXmlAttribute(Append(ADocument, signedInfo, "ds:SignatureMethod"), "Algorithm", SignatureMethod);
    for (const auto& identifier : FSignReferences) {
        TXmlNode reference = Append(ADocument, signedInfo, "ds:Reference");
        SetXmlAttribute(reference, "URI", "#" + identifier);
        TXmlNode element = FindElementByAttribute(ADocument, "wsu:" + FIdName, identifier);
        if (!element) {
            element = FindElementByAttribute(ADocument, FIdName, identifier);
        }
        if (!element) {
            throw EclSoapMessageError("Can not find the specified SOAP data item", soaperror::DataItemNotFound);
        }
        const TBytes data = BuildReferenceData(reference, element);
        SetXmlAttribute(Append(ADocument, reference, "ds:DigestMethod"), "Algorithm", DigestMethod);
        Append(ADocument, reference, "ds:DigestValue")
            .AppendChild(ADocument.CreateTextNode(Base64Encode(GetDigest(data, DigestType))));
    }
    return signedInfo;
}

TBytes TclSoapMessage::BuildReferenceData(TXmlNode AReference, TXmlNode AElement)
{
    TXmlDocument& document = AReference.OwnerDocument();
    TXmlNode node = AElement;
    bool canonicalize = false;
    TXmlNode transforms = Append(document, AReference, "ds:Transforms");
    for (const auto& transform : FSignTransforms) {
        SetXmlAttribute(Append(document, transforms, "ds:Transform"), "Algorithm", transform);
        if (Lower(transform).find(soapns::ExcC14N) != std::string::npos) {
            canonicalize = true;
        } else {
            node = ApplyTransform(node, transform);
        }
    }
    // Canonicalization, when listed, runs once after every other transform.
    // The body is digested over its canonical form like any other element,
    // so that standard verifiers accept what is signed here.
    if (canonicalize) {
        return FCanonicalizer.Canonicalize(node);
    }
    return TclTranslator::TranslateToUtf8(Utf8ToUtf16(node.Xml()));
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
