// The data of the security header elements: values, assignment, clearing
// and change notification. Writing them into a document and reading them
// back is in clSoapSecurityXml.cpp.
#include "keurvink/xbrl/clSoapSecurity.h"

namespace keurvink {
namespace {

// Gives the class name for the CannotAssign message. Classes not tested here are reported as
// "TObject".
const char* ClassName(const TObject& AObject)
{
    if (dynamic_cast<const TclSoapTimestamp*>(&AObject) != nullptr) {
        return "TclSoapTimestamp";
    }
    if (dynamic_cast<const TclBinarySecurityToken*>(&AObject) != nullptr) {
        return "TclBinarySecurityToken";
    }
    if (dynamic_cast<const TclSoapAddressItem*>(&AObject) != nullptr) {
        return "TclSoapAddressItem";
    }
    return "TObject";
}

// Stores a value and tells whether it changed.
bool Store(std::string& AField, std::string AValue)
{
    if (AField == AValue) {
        return false;
    }
    AField = std::move(AValue);
    return true;
}

}  // namespace

// Makes the error without throwing it; the caller does that. A source of unlisted class gives
// "Cannot assign a TObject to a TclSoapTimestamp".
EConvertError EConvertError::CannotAssign(const char* ASourceClass, const char* ATargetClass)
{
    return EConvertError(std::string("Cannot assign a ") + ASourceClass + " to a " + ATargetClass);
}

void TclSoapTimestamp::SetExpires(std::string AValue)
{
    if (Store(FExpires, std::move(AValue))) {
        Changed();
    }
}

void TclSoapTimestamp::SetCreated(std::string AValue)
{
    if (Store(FCreated, std::move(AValue))) {
        Changed();
    }
}

void TclSoapTimestamp::SetID(std::string AValue)
{
    if (Store(FID, std::move(AValue))) {
        Changed();
    }
}

// Raises before any field is touched when the source is of another class. The fields are copied
// without OnChange, so a caller that wants listeners to know has to tell them, as
// TclSoapMessage::SetTimestamp does.
void TclSoapTimestamp::Assign(const TObject& ASource)
{
    const auto* source = dynamic_cast<const TclSoapTimestamp*>(&ASource);
    if (source == nullptr) {
        throw EConvertError::CannotAssign(ClassName(ASource), "TclSoapTimestamp");
    }
    FExpires = source->FExpires;
    FCreated = source->FCreated;
    FID = source->FID;
}

void TclSoapTimestamp::Changed()
{
    if (OnChange) {
        OnChange(this);
    }
}

// Silent like Assign; Parse uses it to start from empty fields.
void TclSoapTimestamp::Clear()
{
    FExpires.clear();
    FCreated.clear();
    FID.clear();
}

TclSecurityToken::TclSecurityToken()
{
    // Named with its class because a virtual call in a constructor does not reach a derived
    // override. It gives a new token its default identifiers.
    TclSecurityToken::Clear();
}

void TclSecurityToken::SetKeyID(std::string AValue)
{
    if (Store(FKeyID, std::move(AValue))) {
        Changed();
    }
}

void TclSecurityToken::SetReferenceID(std::string AValue)
{
    if (Store(FReferenceID, std::move(AValue))) {
        Changed();
    }
}

void TclSecurityToken::SetID(std::string AValue)
{
    if (Store(FID, std::move(AValue))) {
        Changed();
    }
}

void TclSecurityToken::Assign(const TObject& ASource)
{
    const auto* source = dynamic_cast<const TclSecurityToken*>(&ASource);
    if (source == nullptr) {
        throw EConvertError::CannotAssign(ClassName(ASource), "TclSecurityToken");
    }
    // The identifiers are passed by value, so assigning a token to itself is harmless. No change
    // is raised.
    StoreIds(source->FKeyID, source->FReferenceID, source->FID);
}

void TclSecurityToken::Changed()
{
    if (OnChange) {
        OnChange(this);
    }
}

// Puts back defaults instead of empty texts. TclBinarySecurityToken::Build writes nothing when one
// of the three is empty, so a cleared token can still be built.
void TclSecurityToken::Clear()
{
    StoreIds("X509KeyId", "X509TokenReference", "X509Token");
}

// The silent way to set all three at once, used by Clear, Assign and the binary token's Parse. The
// setters are the way that notifies.
void TclSecurityToken::StoreIds(std::string AKeyID, std::string AReferenceID, std::string AID)
{
    FKeyID = std::move(AKeyID);
    FReferenceID = std::move(AReferenceID);
    FID = std::move(AID);
}

void TclSoapAddressItem::SetName(std::string AValue)
{
    if (Store(FName, std::move(AValue))) {
        Changed();
    }
}

void TclSoapAddressItem::SetID(std::string AValue)
{
    if (Store(FID, std::move(AValue))) {
        Changed();
    }
}

void TclSoapAddressItem::SetValue(std::string AValue)
{
    if (Store(FValue, std::move(AValue))) {
        Changed();
    }
}

// Unlike the timestamp this goes through the setters, so each value that differs is reported to
// the list.
void TclSoapAddressItem::Assign(const TObject& ASource)
{
    const auto* source = dynamic_cast<const TclSoapAddressItem*>(&ASource);
    if (source == nullptr) {
        throw EConvertError::CannotAssign(ClassName(ASource), "TclSoapAddressItem");
    }
    SetName(source->FName);
    SetID(source->FID);
    SetValue(source->FValue);
}

void TclSoapAddressItem::Changed()
{
    // The item has no callback of its own. Going through the list lets an open update there hold
    // the notification back.
    FCollection.Changed();
}

TclSoapAddressItem* TclSoapAddressList::Items(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count()) {
        throw EListError::IndexOutOfBounds(AIndex);
    }
    return FItems[static_cast<std::size_t>(AIndex)].get();
}

// Notifies while the item is still blank. The list owns the item, and the pointer is good until
// the item is deleted or the list is cleared.
TclSoapAddressItem* TclSoapAddressList::Add()
{
    FItems.push_back(std::make_unique<TclSoapAddressItem>(*this));
    Changed();
    return FItems.back().get();
}

// Outside an update this can raise OnChange up to four times: once for the new item and once for
// each value set.
TclSoapAddressItem* TclSoapAddressList::AddItem(const std::string& AName, const std::string& AID,
                                                const std::string& AValue)
{
    TclSoapAddressItem* item = Add();
    item->SetName(AName);
    item->SetID(AID);
    item->SetValue(AValue);
    return item;
}

void TclSoapAddressList::Delete(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count()) {
        throw EListError::IndexOutOfBounds(AIndex);
    }
    FItems.erase(FItems.begin() + AIndex);
    Changed();
}

// An already empty list raises no change.
void TclSoapAddressList::Clear()
{
    if (FItems.empty()) {
        return;
    }
    FItems.clear();
    Changed();
}

// Exact comparison, case included. With several items of one name the first is returned, and null
// when there is none.
TclSoapAddressItem* TclSoapAddressList::ItemByName(const std::string& AName) const
{
    for (const auto& item : FItems) {
        if (item->Name() == AName) {
            return item.get();
        }
    }
    return nullptr;
}

// Works like ItemByName, so an empty identifier finds the first item that has none.
TclSoapAddressItem* TclSoapAddressList::ItemById(const std::string& AID) const
{
    for (const auto& item : FItems) {
        if (item->ID() == AID) {
            return item.get();
        }
    }
    return nullptr;
}

void TclSoapAddressList::Assign(const TclSoapAddressList& ASource)
{
    // Without this test Clear would empty the source before it is copied.
    if (&ASource == this) {
        return;
    }
    // The update folds the notifications of Clear, Add and the item setters into one at the end.
    // If copying throws, the items copied so far remain, and the update is still closed.
    BeginUpdate();
    try {
        Clear();
        for (const auto& item : ASource.FItems) {
            Add()->Assign(*item);
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TclSoapAddressList::EndUpdate()
{
    // A call without a matching BeginUpdate is ignored, which keeps the counter from going
    // negative.
    if (FUpdateCount == 0) {
        return;
    }
    // Only the outermost end reports, and only if something changed: with two nested updates the
    // first end just lowers the count to 1. The flag is reset before the call, so changes made by
    // the listener are not mixed with those already reported.
    if (--FUpdateCount == 0 && FChangedInUpdate) {
        FChangedInUpdate = false;
        Changed();
    }
}

void TclSoapAddressList::Changed()
{
    if (FUpdateCount > 0) {
        FChangedInUpdate = true;
        return;
    }
    if (OnChange) {
        OnChange(this);
    }
}

}  // namespace keurvink
