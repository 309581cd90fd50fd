/*
 * Builds a SOAP request held as a header and a list of items, and tells listeners when something
 * in it changes. Setters for single values compare first and notify only on a real difference;
 * owned objects report through callbacks that end in NotifyChange. The BuildSoapMessage and
 * BuildSoapWSDL overloads all arrive at BuildFromXmlText, which clears the message, adds one XML
 * item and fills the header. An XML item keeps its text either as a string or as a shared source
 * with pending pieces, and the second form is turned into the first once a plain string is needed.
 */
#include "keurvink/xbrl/clSoapMessage.h"

#include "clSoapSourceEdit.h"

namespace keurvink {
namespace {

// Cuts bytes up to and including the blank from both ends and leaves those inside alone: tab,
// blank, "a b", CR, LF gives "a b". A text of nothing but such bytes ends with first equal to last
// and gives an empty string.
std::string TrimControl(const std::string& AValue)
{
    std::size_t first = 0;
    std::size_t last = AValue.size();
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would otherwise compare as
    // negative and be cut off.
    while (first < last && static_cast<unsigned char>(AValue[first]) <= ' ') {
        ++first;
    }
    while (last > first && static_cast<unsigned char>(AValue[last - 1]) <= ' ') {
        --last;
    }
    return AValue.substr(first, last - first);
}

// A blank, the attribute name, "=" and the trimmed value in double quotes;
// nothing at all when the trimmed value is empty.
std::string AttributePiece(const std::string& AName, const std::string& AValue)
{
    const std::string value = TrimControl(AValue);
    if (value.empty()) {
        return {};
    }
    return " " + AName + "=\"" + value + "\"";
}

}  // namespace

TclSoapMessageHeader::TclSoapMessageHeader()
{
    RegisterKnownField("SOAPAction");
}

void TclSoapMessageHeader::Clear()
{
    // Puts the base clear and the three setters inside one update.
    BeginUpdate();
    TclHttpRequestHeader::Clear();
    SetStart({});
    SetSubType({});
    SetSoapAction({});
    EndUpdate();
}

void TclSoapMessageHeader::Assign(const TclHttpRequestHeader& ASource)
{
    BeginUpdate();
    TclHttpRequestHeader::Assign(ASource);
    // A source of another header class has no SOAP values to give, so the three setters are then
    // skipped.
    if (const auto* source = dynamic_cast<const TclSoapMessageHeader*>(&ASource)) {
        SetStart(source->FStart);
        SetSubType(source->FSubType);
        SetSoapAction(source->FSoapAction);
    }
    EndUpdate();
}

TclSoapMessageItem::TclSoapMessageItem(TclHttpRequest& AOwner) : TclHttpRequestItem(AOwner)
{
    // The callback captures this item's address, so the item must stay where it was created.
    FExtraFields.OnChange = [this](TStringList&) { Changed(); };
    RegisterKnownFields();
    // Written to the field itself, so construction raises no change.
    FContentType = "text/xml";
}

// These are the names that ReadPartHeader stores in members of their own, while other fields go to
// FExtraFields. A name added here needs handling there too.
void TclSoapMessageItem::RegisterKnownFields()
{
    for (const char* name : {"Content-Type", "Content-ID", "Content-Location", "Content-Transfer-Encoding"}) {
        FKnownFields.Add(name);
    }
}

// Works on whichever member the caller passes by reference. Storing an equal text raises no
// change.
void TclSoapMessageItem::SetField(std::string& AField, std::string AValue)
{
    if (AField != AValue) {
        AField = std::move(AValue);
        Changed();
    }
}

void TclSoapMessageItem::Assign(const TclHttpRequestItem& ASource)
{
    // The update on the owner has to be closed on the throwing path as well, or it would stay open
    // after a failed assignment.
    Owner().BeginUpdate();
    try {
        TclHttpRequestItem::Assign(ASource);
        if (const auto* source = dynamic_cast<const TclSoapMessageItem*>(&ASource)) {
            SetContentType(source->FContentType);
            SetCharSet(source->FCharSet);
            SetContentID(source->FContentID);
            SetContentLocation(source->FContentLocation);
            SetContentTransferEncoding(source->FContentTransferEncoding);
            // Equal lines are left alone, so assigning an item without differences does not touch
            // the list or its change callback.
            if (FExtraFields.Lines() != source->FExtraFields.Lines()) {
                FExtraFields.Assign(source->FExtraFields);
            }
        }
    } catch (...) {
        Owner().EndUpdate();
        throw;
    }
    Owner().EndUpdate();
}

// Although const, this may rewrite the members through HoldXmlData. The reference is to the item's
// own string, so it shows later changes and must not outlive the item.
const std::string& TclXmlItem::XmlData() const
{
    HoldXmlData();
    return FXmlData;
}

void TclXmlItem::SetXmlData(std::string AValue)
{
    // A held source counts as a change without a comparison, which would first need its text
    // loaded.
    if (FXmlSource != nullptr || FXmlData != AValue) {
        // Source and pieces must go, or the next HoldXmlData would overwrite the new text with the
        // old source.
        FXmlSource.reset();
        FXmlPieces.clear();
        FXmlData = std::move(AValue);
        Changed();
    }
}

// Replaces the text without comparing, so it notifies each time. A null source leaves an item with
// empty text, because FXmlData is cleared as well.
void TclXmlItem::SetXmlSource(std::shared_ptr<const TTextSource> ASource)
{
    FXmlSource = std::move(ASource);
    FXmlPieces.clear();
    FXmlData.clear();
    Changed();
}

// Hands out the shared source itself while no pieces are pending. Otherwise the pieces are worked
// into the text first, since the source alone would show the text before the edit.
std::shared_ptr<const TTextSource> TclXmlItem::XmlSource() const
{
    if (FXmlSource != nullptr && FXmlPieces.empty()) {
        return FXmlSource;
    }
    HoldXmlData();
    return std::make_shared<TTextView>(FXmlData);
}

bool TclXmlItem::IsXmlDataEmpty() const
{
    // Answers without loading the text. Pending pieces count as content, even on a source of size
    // 0.
    return FXmlSource != nullptr ? FXmlSource->Size() == 0 && FXmlPieces.empty() : FXmlData.empty();
}

// The first splice on a source is only remembered, which spares loading the text. A second one
// first has HoldXmlData apply the earlier pieces, so its positions refer to the text as already
// edited, not to the original source.
void TclXmlItem::SpliceXmlData(std::vector<TTextPiece> APieces)
{
    if (FXmlSource != nullptr && FXmlPieces.empty()) {
        FXmlPieces = std::move(APieces);
    } else {
        HoldXmlData();
        TSourceEdit::SpliceInPlace(FXmlData, APieces);
    }
    Changed();
}

// Turns source and pieces into FXmlData. It raises no change, because callers see the same text
// before and after.
void TclXmlItem::HoldXmlData() const
{
    if (FXmlSource == nullptr) {
        return;
    }
    // This has to come before the two resets, which discard its inputs. Clearing the pieces
    // afterwards keeps them from being applied a second time.
    FXmlData = SplicedText(FXmlSource, FXmlPieces);
    FXmlSource.reset();
    FXmlPieces.clear();
}

void TclXmlItem::Assign(const TclHttpRequestItem& ASource)
{
    TclUpdateBracket bracket(Owner());
    TclSoapMessageItem::Assign(ASource);
    if (const auto* source = dynamic_cast<const TclXmlItem*>(&ASource)) {
        // Reading XmlData makes the source item load its text if it held a shared source. The
        // target gets a string of its own, so later edits of either item do not reach the other.
        SetXmlData(source->XmlData());
    }
}

std::unique_ptr<TclHttpRequestItem> TclXmlItem::NewOfSameClass(TclHttpRequest& AOwner) const
{
    return std::make_unique<TclXmlItem>(AOwner);
}

std::unique_ptr<TclHttpRequestItem> TclAttachmentItem::NewOfSameClass(TclHttpRequest& AOwner) const
{
    return std::make_unique<TclAttachmentItem>(AOwner);
}

// The entry has no callback of its own: it reports through the list it was made with, which
// therefore has to outlive it.
void TclSoapNameSpace::SetPrefix(std::string AValue)
{
    if (FPrefix != AValue) {
        FPrefix = std::move(AValue);
        FCollection.Changed();
    }
}

void TclSoapNameSpace::SetNameSpace(std::string AValue)
{
    if (FNameSpace != AValue) {
        FNameSpace = std::move(AValue);
        FCollection.Changed();
    }
}

TclSoapNameSpace* TclSoapNameSpaceList::Items(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count()) {
        throw EListError::IndexOutOfBounds(AIndex);
    }
    return FItems[static_cast<std::size_t>(AIndex)].get();
}

// Listeners are told while the entry is not yet filled in. The pointer belongs to the list and
// stays valid when the list grows, because only the owning pointers move, until the entry is
// deleted or the list is cleared or assigned.
TclSoapNameSpace* TclSoapNameSpaceList::Add()
{
    FItems.push_back(std::make_unique<TclSoapNameSpace>(*this));
    Changed();
    return FItems.back().get();
}

// Can raise OnChange up to three times: once for the added entry and once for each setter that
// changes a value.
TclSoapNameSpace* TclSoapNameSpaceList::AddNameSpace(const std::string& APrefix, const std::string& ANameSpace)
{
    TclSoapNameSpace* item = Add();
    item->SetPrefix(APrefix);
    item->SetNameSpace(ANameSpace);
    return item;
}

void TclSoapNameSpaceList::Delete(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count()) {
        throw EListError::IndexOutOfBounds(AIndex);
    }
    FItems.erase(FItems.begin() + AIndex);
    Changed();
}

void TclSoapNameSpaceList::Clear()
{
    if (!FItems.empty()) {
        FItems.clear();
        Changed();
    }
}

// Compares the namespace exactly, case included, and gives the first match in list order, or null
// when there is none.
TclSoapNameSpace* TclSoapNameSpaceList::ItemByNameSpace(const std::string& ANameSpace) const
{
    for (const auto& item : FItems) {
        if (item->NameSpace() == ANameSpace) {
            return item.get();
        }
    }
    return nullptr;
}

void TclSoapNameSpaceList::Assign(const TclSoapNameSpaceList& ASource)
{
    // Clearing the list would destroy the very entries to be copied.
    if (&ASource == this) {
        return;
    }
    FItems.clear();
    for (const auto& item : ASource.FItems) {
        // The copy is bound to this list, so its later changes are reported here and not to the
        // source. Its fields are written directly, which leaves a single notification at the end.
        auto copy = std::make_unique<TclSoapNameSpace>(*this);
        copy->FPrefix = item->FPrefix;
        copy->FNameSpace = item->FNameSpace;
        FItems.push_back(std::move(copy));
    }
    Changed();
}

// The prefix serves as the whole attribute name, so an entry has to hold "xmlns:a" and not just
// "a". Entries whose namespace trims to nothing are left out.
std::string TclSoapNameSpaceList::ToString() const
{
    std::string text;
    for (const auto& item : FItems) {
        text += AttributePiece(item->Prefix(), item->NameSpace());
    }
    return text;
}

void TclSoapNameSpaceList::Changed()
{
    if (OnChange) {
        OnChange(this);
    }
}

TclSoapMessage::TclSoapMessage() : TclHttpRequest(std::make_unique<TclSoapMessageHeader>())
{
    FAddressing = std::make_unique<TclSoapAddressList>();
    FTimestamp = std::make_unique<TclSoapTimestamp>();
    FSecurityToken = std::make_unique<TclBinarySecurityToken>();
    FCertificates = std::make_unique<TclCertificateStore>();
    FCertificates->SetStoreName("addressbook");
    FNamespaces = std::make_unique<TclSoapNameSpaceList>();

    FAddressing->OnChange = [this](TObject*) { NotifyChange(); };
    FTimestamp->OnChange = [this](TObject*) { NotifyChange(); };
    FSecurityToken->OnChange = [this](TObject*) { NotifyChange(); };
    FSignReferences.OnChange = [this](TStringList&) { NotifyChange(); };
    FSignTransforms.OnChange = [this](TStringList&) { NotifyChange(); };
    FNamespaces->OnChange = [this](TObject*) { NotifyChange(); };

    // The default transform, added with the callbacks in place. Clear does not touch this list, so
    // neither the default nor later additions are lost between messages.
    FSignTransforms.Add(soapns::ExcC14N);
}

TclSoapMessage::~TclSoapMessage()
{
    // The owned objects notify no more while the message goes.
    FSignReferences.OnChange = nullptr;
    FSignTransforms.OnChange = nullptr;
    FNamespaces->OnChange = nullptr;
    FAddressing->OnChange = nullptr;
    FTimestamp->OnChange = nullptr;
    FSecurityToken->OnChange = nullptr;
}

// Opens an update and closes it at once, so a change in an owned object or a plain setting takes
// the same route as edits made inside an update.
void TclSoapMessage::NotifyChange()
{
    BeginUpdate();
    EndUpdate();
}

void TclSoapMessage::SetIdName(std::string AValue)
{
    if (FIdName != AValue) {
        FIdName = std::move(AValue);
        NotifyChange();
    }
}

void TclSoapMessage::SetIsIncludeCertificate(bool AValue)
{
    if (FIsIncludeCertificate != AValue) {
        FIsIncludeCertificate = AValue;
        NotifyChange();
    }
}

void TclSoapMessage::SetSignatureStyle(TclSignatureStyle AValue)
{
    if (FSignatureStyle != AValue) {
        FSignatureStyle = AValue;
        NotifyChange();
    }
}

void TclSoapMessage::SetSignatureID(std::string AValue)
{
    if (FSignatureID != AValue) {
        FSignatureID = std::move(AValue);
        NotifyChange();
    }
}

void TclSoapMessage::SetEncodingStyle(std::string AValue)
{
    if (FEncodingStyle != AValue) {
        FEncodingStyle = std::move(AValue);
        NotifyChange();
    }
}

void TclSoapMessage::SetTimestamp(const TclSoapTimestamp& AValue)
{
    FTimestamp->Assign(AValue);
    // Needed because TclSoapTimestamp::Assign writes its fields without raising OnChange.
    NotifyChange();
}

void TclSoapMessage::SetSecurityToken(const TclSecurityToken& AValue)
{
    FSecurityToken->Assign(AValue);
    // TclSecurityToken::Assign stores its identifiers silently too, so the change is reported
    // here.
    NotifyChange();
}

// Empties the content but leaves the sign transforms, the namespaces and settings such as FIdName
// and FEncodingStyle untouched here. The security token returns to its default identifiers rather
// than to empty ones.
void TclSoapMessage::Clear()
{
    FAddressing->Clear();
    FTimestamp->Clear();
    FSecurityToken->Clear();
    FSignReferences.Clear();
    FCertificates->Close();
    TclHttpRequest::Clear();
}

// One SOAP item alone gives text/xml; with two or more items, a single SOAP item among them is
// enough for multipart/related. Without any SOAP item the result is empty.
std::string TclSoapMessage::ContentTypeFromItems() const
{
    for (int i = 0; i < Count(); ++i) {
        if (dynamic_cast<const TclSoapMessageItem*>(Items(i)) != nullptr) {
            return Count() == 1 ? "text/xml" : "multipart/related";
        }
    }
    return {};
}

void TclSoapMessage::BuildSoapMessage(const TStringList& AEnvelope, const std::string& ASoapAction)
{
    BuildFromXmlText(AEnvelope.Text(), ASoapAction);
}

void TclSoapMessage::BuildSoapMessage(std::string AEnvelope, const std::string& ASoapAction)
{
    // A NUL character ends the text.
    if (const auto nul = AEnvelope.find('\0'); nul != std::string::npos) {
        AEnvelope.resize(nul);
    }
    // A text with CR LF line ends already is taken as it is, without a copy.
    BuildFromXmlText(IsCrLfText(AEnvelope) ? std::move(AEnvelope) : CrLfText(AEnvelope), ASoapAction);
}

void TclSoapMessage::BuildFromXmlText(std::string AXmlData, const std::string& ASoapAction)
{
    // Clearing comes first because it would also undo the header values set below. The XML was
    // taken by value, so text read from this same message survives it.
    Clear();
    TclXmlItem* item = AddXmlData(std::move(AXmlData));
    // The header's character set was just emptied, so the item's bytes are
    // produced as US-ASCII.
    item->SetCharSet(Header().CharSet());
    Header().SetContentType("text/xml");
    Header().SetSoapAction(ASoapAction);
}

void TclSoapMessage::BuildSoapMessage(const platform::TXmlDocument& AEnvelope, const std::string& ASoapAction)
{
    BuildSoapMessage(std::string(AEnvelope.Xml()), ASoapAction);
}

void TclSoapMessage::BuildSoapWSDL(const std::string& AMethodURI, const std::string& AMethod,
                                   const TStringList& AParamNames, const TStringList& AParamValues,
                                   const TStringList* AParamAttrs)
{
    // A missing attribute list becomes an empty one, which the other overload reads as "no
    // attributes".
    BuildSoapWSDL(AMethodURI, AMethod, AParamNames.Lines(), AParamValues.Lines(),
                  AParamAttrs != nullptr ? AParamAttrs->Lines() : std::vector<std::string>{});
}

void TclSoapMessage::BuildSoapWSDL(const std::string& AMethodURI, const std::string& AMethod,
                                   const std::vector<std::string>& AParamNames,
                                   const std::vector<std::string>& AParamValues,
                                   const std::vector<std::string>& AParamAttrs)
{
    const bool withAttributes = !AParamAttrs.empty();
    // Names and values must pair up, and attributes are either absent or one for each name: two
    // names go with two values and none or two attribute texts. The check runs before the message
    // is touched, so a refused call leaves it as it was.
    if (AParamNames.size() != AParamValues.size() || (withAttributes && AParamAttrs.size() != AParamNames.size())) {
        throw EclSoapMessageError("The parameter set is invalid", soaperror::InvalidParameters);
    }
    std::string call = "<m:" + AMethod + " xmlns:m=\"" + AMethodURI + "\">";
    for (std::size_t i = 0; i < AParamNames.size(); ++i) {
        call += "<" + AParamNames[i];
        if (withAttributes && !AParamAttrs[i].empty()) {
            call += " " + AParamAttrs[i];
        }
        // The value goes in unchanged as XML text, so it may hold nested elements and the caller
        // has to escape plain text.
        call += ">" + AParamValues[i] + "</" + AParamNames[i] + ">";
    }
    call += "</m:" + AMethod + ">";
    // The envelope must be made before BuildSoapMessage, which clears the header whose character
    // set goes into the XML declaration. The action joins both names: "urn:x" and "Get" give
    // "urn:x#Get".
    const std::string envelope = MakeCallEnvelope(call);
    BuildSoapMessage(envelope, AMethodURI + "#" + AMethod);
}

// Pieces with an empty value vanish, so without a character set the declaration has no encoding.
// The entries of FNamespaces follow the fixed soapenv, wsu and wsa bindings and must not bind
// these again, since XML forbids a repeated attribute.
std::string TclSoapMessage::MakeCallEnvelope(const std::string& ACallElement) const
{
    std::string envelope = "<?xml version=\"1.0\"" + AttributePiece("encoding", Header().CharSet()) + "?>";
    envelope += "<soapenv:Envelope " + AttributePiece("soapenv:encodingStyle", FEncodingStyle) +
                AttributePiece("xmlns:soapenv", soapns::SoapEnvelope) +
                AttributePiece("xmlns:wsu", soapns::WsuUtility) + AttributePiece("xmlns:wsa", soapns::WsAddressing) +
                " " + FNamespaces->ToString() + ">";
    // Without an identifier name the attribute would have no name at all.
    envelope += FIdName.empty() ? "<soapenv:Body>" : "<soapenv:Body wsu:" + FIdName + "=\"envBody\">";
    envelope += ACallElement;
    envelope += "</soapenv:Body></soapenv:Envelope>";
    return envelope;
}

TclXmlItem* TclSoapMessage::AddXmlData(std::string AXmlData)
{
    // Adding the item and giving it its text fall in one update.
    TclUpdateBracket bracket(*this);
    TclXmlItem* item = Add<TclXmlItem>();
    item->SetXmlData(std::move(AXmlData));
    return item;
}

TclAttachmentItem* TclSoapMessage::AddAttachment()
{
    return Add<TclAttachmentItem>();
}

// Only the first item counts: an XML item behind an attachment does not satisfy the check. The
// emptiness test does not force a shared source to be loaded.
void TclSoapMessage::CheckXmlData() const
{
    const auto* item = Count() > 0 ? dynamic_cast<const TclXmlItem*>(Items(0)) : nullptr;
    if (item == nullptr || item->IsXmlDataEmpty()) {
        throw EclSoapMessageError("The xml data is not specified in the SOAP request object", soaperror::NoXmlData);
    }
}

// Without a handler the arguments stay as they are, so the caller must set Handled before the
// call.
void TclSoapMessage::RaiseGetCertificate(TclCertificate*& ACertificate, TclCertificateList* AExtraCerts, bool& Handled)
{
    if (OnGetCertificate) {
        OnGetCertificate(this, ACertificate, AExtraCerts, Handled);
    }
}

void TclSoapMessage::RaiseTransformData(const std::string& AAlgorithm, std::string& ATemplate, bool& Handled)
{
    if (OnTransformData) {
        OnTransformData(this, AAlgorithm, ATemplate, Handled);
    }
}

}  // namespace keurvink
