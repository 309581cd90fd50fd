#pragma once
// The SOAP message: the envelope's XML text as its first item, attachments
// as further items, a transport header, and the settings and objects that
// signing and verification use.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "keurvink/Exception.h"
#include "keurvink/Strings.h"
#include "keurvink/cert/clCertificate.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/XmlDom.h"
#include "keurvink/xbrl/clHttpRequest.h"
#include "keurvink/xbrl/clSoapCanonicalizer.h"
#include "keurvink/xbrl/clSoapSecurity.h"
#include "keurvink/xbrl/clSoapVerification.h"

namespace keurvink {

namespace soapns {
constexpr const char* SoapEnvelope = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* SoapEnvelope12 = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* SoapEncoding = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr const char* WsuUtility = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
constexpr const char* WsseSecext = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr const char* XmlDsig = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* WsAddressing = "http://www.w3.org/2005/08/addressing";
constexpr const char* ExcC14N = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr const char* DigestSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
constexpr const char* SignatureRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
constexpr const char* X509v3ValueType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";
constexpr const char* Base64BinaryEncoding =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";
constexpr const char* EnvelopedSignature = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr const char* SubjectKeyIdentifierValueType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509SubjectKeyIdentifier";
constexpr const char* ThumbprintSha1ValueType =
    "http://docs.oasis-open.org/wss/oasis-wss-soap-message-security-1.1#ThumbprintSHA1";
}  // namespace soapns

// The message's errors: a text and a negative code.
class EclSoapMessageError : public Exception {
public:
    EclSoapMessageError(std::string AErrorMsg, int AErrorCode) : Exception(std::move(AErrorMsg)), FErrorCode(AErrorCode) {}
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

namespace soaperror {
constexpr int CertificateRequired = -1;
constexpr int AlreadySigned = -2;
constexpr int NotSigned = -3;
constexpr int DataItemNotFound = -10;
constexpr int RequestFormat = -11;
constexpr int NoEnvelopeNamespace = -12;
constexpr int NoXmlData = -13;
constexpr int NoReferences = -14;
constexpr int DigestsDiffer = -15;
constexpr int InvalidSignature = -16;
constexpr int InvalidParameters = -17;
constexpr int UnsupportedCanonicalization = -18;
// More than one element carries a referenced identifier, so which one a
// signature covers would be a guess.
constexpr int AmbiguousDataItem = -19;
// The document declares a relative namespace URI: no canonical form exists.
constexpr int RelativeNamespace = -20;
// What verification refuses beyond a wrong digest or signature value:
constexpr int ReferenceRefused = -21;     // not a same-document #id, or too many
constexpr int TransformRefused = -22;     // anything but exclusive canonicalization and enveloped
constexpr int AlgorithmRefused = -23;     // an algorithm or key outside the allow-list
constexpr int SignerNotTrusted = -24;     // not the expected certificate, or no trusted chain
constexpr int NotCovered = -25;           // the Body or the Timestamp is not signed
constexpr int TimestampOutOfTime = -26;   // expired, not yet valid, or unreadable
constexpr int SignatureStructure = -27;   // not one Signature in one Security header, parts missing
constexpr int TimestampMisplaced = -28;   // a signed Timestamp outside the Security header
// Reading a received request: it does not follow HTTP and MIME; it is
// beyond the message's ReadLimits; the text of its XML part does not decode.
constexpr int MalformedRequest = -31;
constexpr int RequestTooLarge = -32;
constexpr int UndecodableXmlPart = -33;
}  // namespace soaperror

enum class TclSignatureStyle { ssDotNet, ssJava };

// (Sender, Algorithm, in/out ATemplate, in/out Handled)
using TclTransformDataEvent =
    std::function<void(TObject* Sender, const std::string& Algorithm, std::string& ATemplate, bool& Handled)>;

// The transport header of a message: the HTTP request fields and Start,
// SubType and SoapAction.
class TclSoapMessageHeader : public TclHttpRequestHeader {
public:
    TclSoapMessageHeader();

    const std::string& Start() const noexcept { return FStart; }
    void SetStart(std::string AValue) { SetField(FStart, std::move(AValue)); }
    const std::string& SubType() const noexcept { return FSubType; }
    void SetSubType(std::string AValue) { SetField(FSubType, std::move(AValue)); }
    const std::string& SoapAction() const noexcept { return FSoapAction; }
    void SetSoapAction(std::string AValue) { SetField(FSoapAction, std::move(AValue)); }

    void Clear() override;
    void WriteLines(TStringList& ALines) const override;
    std::string ContentTypeValue() const override;
    // Also copies Start, SubType and SoapAction from another SOAP header.
    void Assign(const TclHttpRequestHeader& ASource) override;
    std::unique_ptr<TclHttpRequestHeader> NewOfSameClass() const override;
    // Also SOAPAction, and the start and type parameters of Content-Type.
    bool ReadField(const TclHeaderField& AField) override;

private:
    std::string FStart;
    std::string FSubType;
    std::string FSoapAction;
};

// A body part of a SOAP message, with its part-header fields.
class TclSoapMessageItem : public TclHttpRequestItem {
public:
    explicit TclSoapMessageItem(TclHttpRequest& AOwner);

    const std::string& ContentType() const noexcept { return FContentType; }
    void SetContentType(std::string AValue) { SetField(FContentType, std::move(AValue)); }
    const std::string& CharSet() const noexcept { return FCharSet; }
    void SetCharSet(std::string AValue) { SetField(FCharSet, std::move(AValue)); }
    const std::string& ContentID() const noexcept { return FContentID; }
    void SetContentID(std::string AValue) { SetField(FContentID, std::move(AValue)); }
    const std::string& ContentLocation() const noexcept { return FContentLocation; }
    void SetContentLocation(std::string AValue) { SetField(FContentLocation, std::move(AValue)); }
    const std::string& ContentTransferEncoding() const noexcept { return FContentTransferEncoding; }
    void SetContentTransferEncoding(std::string AValue) { SetField(FContentTransferEncoding, std::move(AValue)); }
    // Further part-header lines, each name, ": " and value.
    TStringList& ExtraFields() noexcept { return FExtraFields; }
    const TStringList& ExtraFields() const noexcept { return FExtraFields; }
    const TStringList& KnownFields() const noexcept { return FKnownFields; }

    void Assign(const TclHttpRequestItem& ASource) override;
    // The character set the part's text is written in.
    virtual std::string BodyCharSet() const { return FCharSet; }
    // The part header's Content-Type (main value and charset), Content-ID,
    // Content-Location and Content-Transfer-Encoding; every other field
    // goes to ExtraFields, which it replaces.
    void ReadPartHeader(const TStringList& AHeader, const TclHeaderFieldList& AFieldList) override;

protected:
    virtual void RegisterKnownFields();
    void SetField(std::string& AField, std::string AValue);
    // The part header in a multipart body (ANSI bytes, ending with an empty
    // line); nothing in a body of one part.
    TBytes PartHeader() const;

private:
    std::string FContentID;
    std::string FContentType;
    std::string FContentLocation;
    std::string FContentTransferEncoding;
    TStringList FExtraFields;
    std::string FCharSet;
    TStringList FKnownFields;
};

// The XML part of a message.
class TclXmlItem : public TclSoapMessageItem {
public:
    explicit TclXmlItem(TclHttpRequest& AOwner) : TclSoapMessageItem(AOwner) {}

    // The text; one kept in its file (SetXmlSource) is read whole the first
    // time it is asked for.
    const std::string& XmlData() const;
    void SetXmlData(std::string AValue);
    // Keeps the text (UTF-8) in ASource and reads it from there where it is
    // used, so that signing and writing a large message never hold it
    // whole. Writing raises EStreamError if the source has changed since.
    void SetXmlSource(std::shared_ptr<const TTextSource> ASource);
    // What the text is read from: the kept source, or a view of the text,
    // good while the text is not changed.
    std::shared_ptr<const TTextSource> XmlSource() const;
    bool IsXmlDataEmpty() const;
    // Puts APieces (in the order of their offsets) into the text: a held
    // text changes where it stands, so that a large message is not held
    // twice; a kept source keeps them until the text is written. Changes
    // the text completely or, raising, not at all.
    void SpliceXmlData(std::vector<TTextPiece> APieces);

    void Assign(const TclHttpRequestItem& ASource) override;
    std::unique_ptr<TclHttpRequestItem> NewOfSameClass(TclHttpRequest& AOwner) const override;
    // The part header, then XmlData in the item's character set.
    std::unique_ptr<TStream> GetData() override;
    // The item's character set; UTF-8, XML's own default, when none is set.
    std::string BodyCharSet() const override { return CharSet().empty() ? std::string("utf-8") : CharSet(); }
    // Reading: the part's bytes are kept until the part ends and then
    // decoded as one text (CharSet, else a byte-order mark, else the XML
    // declaration, else UTF-8), so no character is cut between two pieces.
    // FinishPartData raises -33 for bytes that do not decode, and hands
    // OnDataAdded the text in UTF-8.
    void AppendPartData(const std::uint8_t* AData, int ACount) override;
    void FinishPartData() override;

    // Room for a part of that many bytes, so that a large one is not
    // copied while it grows.
    void ReservePartData(std::size_t ASize) { FPartBytes.reserve(ASize); }

private:
    // Reads a kept source, with its pieces put in, into FXmlData.
    void HoldXmlData() const;

    mutable std::string FXmlData;
    mutable std::shared_ptr<const TTextSource> FXmlSource;
    mutable std::vector<TTextPiece> FXmlPieces;
    // The bytes of the part being read, held in a string because the
    // decoder returns UTF-8 input in place.
    std::string FPartBytes;
};

// Any other part; its bytes come through the message's events.
class TclAttachmentItem : public TclSoapMessageItem {
public:
    explicit TclAttachmentItem(TclHttpRequest& AOwner) : TclSoapMessageItem(AOwner) {}
    std::unique_ptr<TclHttpRequestItem> NewOfSameClass(TclHttpRequest& AOwner) const override;
    // The part header, then the stream OnLoadData hands back, from its start
    // (asked for every time).
    std::unique_ptr<TStream> GetData() override;
    // Reading: the bytes go to the stream OnSaveData hands back (dropped
    // without one); at the end OnDataAdded gets that stream from its start.
    void AppendPartData(const std::uint8_t* AData, int ACount) override;
    void FinishPartData() override;
};

class TclSoapNameSpaceList;
class TSourceEdit;

// One namespace declaration: Prefix is the whole attribute name
// ("xmlns:" and the prefix), NameSpace its value.
class TclSoapNameSpace : public TObject {
public:
    explicit TclSoapNameSpace(TclSoapNameSpaceList& ACollection) : FCollection(ACollection) {}

    const std::string& Prefix() const noexcept { return FPrefix; }
    void SetPrefix(std::string AValue);
    const std::string& NameSpace() const noexcept { return FNameSpace; }
    void SetNameSpace(std::string AValue);

private:
    friend class TclSoapNameSpaceList;
    TclSoapNameSpaceList& FCollection;
    std::string FPrefix;
    std::string FNameSpace;
};

// The namespace declarations a built envelope carries.
class TclSoapNameSpaceList : public TObject {
public:
    TclSoapNameSpaceList() = default;
    TclSoapNameSpaceList(const TclSoapNameSpaceList&) = delete;
    TclSoapNameSpaceList& operator=(const TclSoapNameSpaceList&) = delete;

    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    TclSoapNameSpace* Items(int AIndex) const;
    TclSoapNameSpace* Add();
    TclSoapNameSpace* AddNameSpace(const std::string& APrefix, const std::string& ANameSpace);
    void Delete(int AIndex);
    void Clear();
    // The first item whose NameSpace equals the text exactly, or null.
    TclSoapNameSpace* ItemByNameSpace(const std::string& ANameSpace) const;
    void Assign(const TclSoapNameSpaceList& ASource);
    // The attribute pieces of every item, in order.
    std::string ToString() const;

    // Raised after every change of the list or of an item.
    std::function<void(TObject* Sender)> OnChange;

private:
    friend class TclSoapNameSpace;
    void Changed();
    std::vector<std::unique_ptr<TclSoapNameSpace>> FItems;
};


// One SOAP request: items, header, and what signing and verification use.
class TclSoapMessage : public TclHttpRequest {
public:
    TclSoapMessage();
    ~TclSoapMessage() override;

    TclSoapMessageHeader& Header() noexcept { return static_cast<TclSoapMessageHeader&>(TclHttpRequest::Header()); }
    const TclSoapMessageHeader& Header() const noexcept
    {
        return static_cast<const TclSoapMessageHeader&>(TclHttpRequest::Header());
    }

    // Empties the per-message signing state (addressing, timestamp, token
    // identifiers, references) and closes Certificates; then removes the
    // items and clears the header.
    void Clear() override;

    // Replaces the content by one XML item holding the envelope, with every
    // line break written as CR LF and one CR LF after the last line.
    void BuildSoapMessage(std::string AEnvelope, const std::string& ASoapAction);
    void BuildSoapMessage(const TStringList& AEnvelope, const std::string& ASoapAction);
    // The document's XML text as envelope.
    void BuildSoapMessage(const platform::TXmlDocument& AEnvelope, const std::string& ASoapAction);

    // Builds an envelope for a call of AMethod (the action AMethodURI#AMethod)
    // and then acts as BuildSoapMessage. Lists of different lengths raise -17
    // before anything changes; a null or empty attribute list counts as none.
    void BuildSoapWSDL(const std::string& AMethodURI, const std::string& AMethod, const TStringList& AParamNames,
                       const TStringList& AParamValues, const TStringList* AParamAttrs = nullptr);
    void BuildSoapWSDL(const std::string& AMethodURI, const std::string& AMethod,
                       const std::vector<std::string>& AParamNames, const std::vector<std::string>& AParamValues,
                       const std::vector<std::string>& AParamAttrs = {});

    TclXmlItem* AddXmlData(std::string AXmlData);
    TclAttachmentItem* AddAttachment();

    // Raises -13 unless item 0 is an XML item with XML text.
    void CheckXmlData() const;

    // Signs the envelope of item 0 with WS-Security and XML Signature over
    // the Body (SignBody), the Security header's Timestamp (SignTimestamp)
    // and the elements named in SignReferences, each once and in that
    // order, with the certificate that OnGetCertificate supplies. A Body or
    // Timestamp without a wsu Id gets one in the sender's text. A Security
    // header of the sender's whose Timestamp has expired by UtcClock is
    // refused (-26): every receiver would refuse the message. Nothing in the
    // message changes unless every step succeeds. Raises
    // EclSoapMessageError.
    void Sign();
    // Whether item 0's XML holds a ds:Signature element; never raises.
    bool IsSigned() const;

    // Checks the WS-Security signature of item 0's envelope: exactly one
    // ds:Signature, in the Security header for the receiver, over the Body
    // (and the Timestamp when there is one), each reference a same-document
    // #id naming exactly one element, exclusive canonicalization and the
    // enveloped transform only, RSA with SHA-1 or SHA-2 only, the signer as
    // SignerTrust says, the timestamp within ClockSkewSeconds of UtcClock.
    // A signed Timestamp outside the Security header is held to the same
    // times and then refused (-28): it is the sign of a replayed message.
    // On success fills Timestamp, SecurityToken, SignatureID, Addressing and
    // LastVerification, and removes the signature and the security header
    // from the XML; on failure raises EclSoapMessageError and leaves the XML
    // as it was.
    void Verify();
    const TclSoapVerification& LastVerification() const noexcept { return FLastVerification; }
    TclSignerTrust SignerTrust = TclSignerTrust::stChain;
    // Refuse what the lenient form accepts with a warning (1024-bit keys).
    bool VerifyStrict = false;
    int ClockSkewSeconds = 300;
    // UTC milliseconds since 1970, for the timestamp checks of Sign and
    // Verify; the system's clock when unset.
    std::function<std::int64_t()> UtcClock;

    // Elements Sign covers by their place, whatever their identifiers.
    bool SignBody = false;
    bool SignTimestamp = false;
    TStringList& SignReferences() noexcept { return FSignReferences; }
    void SetSignReferences(const TStringList& AValue) { FSignReferences.Assign(AValue); }
    TStringList& SignTransforms() noexcept { return FSignTransforms; }
    void SetSignTransforms(const TStringList& AValue) { FSignTransforms.Assign(AValue); }
    const std::string& IdName() const noexcept { return FIdName; }
    void SetIdName(std::string AValue);
    bool IsIncludeCertificate() const noexcept { return FIsIncludeCertificate; }
    void SetIsIncludeCertificate(bool AValue);
    TclSignatureStyle SignatureStyle() const noexcept { return FSignatureStyle; }
    void SetSignatureStyle(TclSignatureStyle AValue);
    const std::string& SignatureID() const noexcept { return FSignatureID; }
    void SetSignatureID(std::string AValue);
    const std::string& EncodingStyle() const noexcept { return FEncodingStyle; }
    void SetEncodingStyle(std::string AValue);
    TclCertificateStore& Certificates() noexcept { return *FCertificates; }
    TclSoapNameSpaceList& Namespaces() noexcept { return *FNamespaces; }
    void SetNamespaces(const TclSoapNameSpaceList& AValue) { FNamespaces->Assign(AValue); }
    TclSoapTimestamp& Timestamp() noexcept { return *FTimestamp; }
    void SetTimestamp(const TclSoapTimestamp& AValue);
    TclSecurityToken& SecurityToken() noexcept { return *FSecurityToken; }
    void SetSecurityToken(const TclSecurityToken& AValue);
    TclSoapAddressList& Addressing() noexcept { return *FAddressing; }
    void SetAddressing(const TclSoapAddressList& AValue) { FAddressing->Assign(AValue); }

    // Plain values that notify nothing.
    int ProviderType = 1;
    std::string CSP = "Microsoft Base Cryptographic Provider v1.0";
    std::string DigestMethod = soapns::DigestSha1;
    std::string SignatureMethod = soapns::SignatureRsaSha1;
    std::uint32_t DigestType = 0x8004;

    TclGetCertificateEvent OnGetCertificate;
    TclTransformDataEvent OnTransformData;

protected:
    std::string ContentTypeFromItems() const override;
    // Also takes Start and SubType from item 0 when there are several items,
    // and a single part's character set.
    void PrepareHeader() override;
    std::string BodyCharSet() const override;
    // An XML item for a text/xml (or application/soap+xml) body; raises
    // -31 for a body of any other type.
    void ReadSinglePartBody(TStream& AStream) override;
    // The root part of multipart/related (the part whose Content-ID start
    // names, or the first part when there is no start) becomes the XML
    // item, placed first, when it is text/xml or application/soap+xml;
    // every other part an attachment. Two parts with one Content-ID are
    // -31.
    TclHttpRequestItem* CreateItemForPart(const TStringList& AHeader, const TclHeaderFieldList& AFieldList) override;
    virtual void RaiseGetCertificate(TclCertificate*& ACertificate, TclCertificateList* AExtraCerts, bool& Handled);
    virtual void RaiseTransformData(const std::string& AAlgorithm, std::string& ATemplate, bool& Handled);

private:
    std::string MakeCallEnvelope(const std::string& ACallElement) const;
    // The build of every form: AXmlData already has its CR LF line ends.
    void BuildFromXmlText(std::string AXmlData, const std::string& ASoapAction);

    // Signing, one step each.
    TclCertificate* GetCertificate();
    void BindPrefix(TSourceEdit& AEdit, platform::TXmlNode AElement, const char* APrefix, const char* ANamespace);
    // One reference for each element to sign, by the identifier given with it.
    platform::TXmlNode BuildSignedInfo(platform::TXmlDocument& ADocument,
                                       const std::vector<std::pair<std::string, platform::TXmlNode>>& ATargets);
    // Writes the reference's transforms and returns the digest of what they
    // make of AElement.
    TBytes DigestReference(platform::TXmlNode AReference, platform::TXmlNode AElement);
    platform::TXmlNode ApplyTransform(platform::TXmlNode ANode, const std::string& AAlgorithm);
    void BuildSignatureValue(const TclCertificate& ACertificate, platform::TXmlNode ASignature,
                             platform::TXmlNode ASignedInfo);
    TBytes SignData(const TclCertificate& ACertificate, TByteSpan AData) const;
    TBytes GetDigest(TByteSpan AData, std::uint32_t AAlgorithm) const;

    // Verification, one step each.
    struct TSignatureParts;
    const TclCertificate& TrustedSigner(const platform::TXmlDocument& ADocument, const TSignatureParts& AParts);
    void VerifySignedInfo(const TclCertificate& ASigner, const TSignatureParts& AParts);
    struct TReferencePlan {
        std::string Id;
        std::vector<std::string> Prefixes;
        bool Enveloped = false;
        std::string DigestMethod;
        std::uint32_t DigestType = 0;
        TBytes Digest;
    };
    std::vector<TReferencePlan> PlanReferences(const TSignatureParts& AParts);
    // Returns the elements the references cover.
    std::vector<platform::TXmlNode> VerifyReferences(const platform::TXmlDocument& ADocument,
                                                     const TSignatureParts& AParts,
                                                     const std::vector<TReferencePlan>& APlans);
    void CheckTimestamps(const TSignatureParts& AParts, const std::vector<platform::TXmlNode>& ACovered);
    TclSoapVerification FLastVerification;

    // Output documents of style-sheet transforms, kept while their nodes
    // are digested.
    std::vector<std::unique_ptr<platform::TXmlDocument>> FTransformOutputs;
    void NotifyChange();

    TStringList FSignReferences;
    TStringList FSignTransforms;
    std::string FIdName = "Id";
    bool FIsIncludeCertificate = true;
    TclSignatureStyle FSignatureStyle = TclSignatureStyle::ssJava;
    std::unique_ptr<TclCertificateStore> FCertificates;
    std::string FEncodingStyle = soapns::SoapEncoding;
    std::unique_ptr<TclSoapNameSpaceList> FNamespaces;
    std::unique_ptr<TclSoapTimestamp> FTimestamp;
    std::unique_ptr<TclSecurityToken> FSecurityToken;
    std::string FSignatureID;
    std::unique_ptr<TclSoapAddressList> FAddressing;
    TclXmlC14NCanonicalizer FCanonicalizer;
};

}  // namespace keurvink
