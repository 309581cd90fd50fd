/*
 * Keeps an HTTP request as one header and an owned list of items, and discards its stored source
 * texts whenever either changes. Header and item changes pass through BeginUpdate and EndUpdate,
 * and when the outermost update ends, Changed drops the boundary and the sources and then calls
 * OnChanged. Adding or deleting an item also sets the header's content type anew. FParsing
 * suspends both header adjustments.
 */
#include "keurvink/xbrl/clHttpRequest.h"

#include "keurvink/Exception.h"

namespace keurvink {

TclHttpRequestItem::TclHttpRequestItem(TclHttpRequest& AOwner) : FOwner(AOwner) {}

void TclHttpRequestItem::SetCanonicalized(bool AValue)
{
    if (FCanonicalized != AValue) {
        FCanonicalized = AValue;
        Changed();
    }
}

void TclHttpRequestItem::Assign(const TclHttpRequestItem& ASource)
{
    SetCanonicalized(ASource.FCanonicalized);
}

void TclHttpRequestItem::ReadPartHeader(const TStringList&, const TclHeaderFieldList&) {}

void TclHttpRequestItem::AppendPartData(const std::uint8_t*, int) {}

void TclHttpRequestItem::FinishPartData() {}

// An empty update pair: on its own it notifies at once, within a running update it leaves that to
// the outer EndUpdate.
void TclHttpRequestItem::Changed()
{
    FOwner.BeginUpdate();
    FOwner.EndUpdate();
}

// AHeader must not be null. It is cleared before OnChange is attached, so this reset notifies
// nobody.
TclHttpRequest::TclHttpRequest(std::unique_ptr<TclHttpRequestHeader> AHeader) : FHeader(std::move(AHeader))
{
    FHeader->Clear();
    FHeader->OnChange = [this] {
        BeginUpdate();
        EndUpdate();
    };
}

TclHttpRequest::~TclHttpRequest()
{
    FDestroying = true;
    // The handler captures this, so it is detached before the object's members go.
    FHeader->OnChange = nullptr;
    // Items go first: they refer to their owner.
    FItems.clear();
}

TclHttpRequestItem* TclHttpRequest::Items(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count()) {
        throw EListError::IndexOutOfBounds(AIndex);
    }
    return FItems[static_cast<std::size_t>(AIndex)].get();
}

void TclHttpRequest::AddItem(std::unique_ptr<TclHttpRequestItem> AItem)
{
    TclUpdateBracket bracket(*this);
    // The item must be in the list before UpdateContentType runs, as the type is derived from the
    // items.
    FItems.push_back(std::move(AItem));
    UpdateContentType();
}

void TclHttpRequest::DeleteItem(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count()) {
        throw EListError::IndexOutOfBounds(AIndex);
    }
    TclUpdateBracket bracket(*this);
    FItems.erase(FItems.begin() + AIndex);
    UpdateContentType();
}

void TclHttpRequest::ClearItems()
{
    TclUpdateBracket bracket(*this);
    while (!FItems.empty()) {
        DeleteItem(Count() - 1);
    }
}

void TclHttpRequest::UpdateContentType()
{
    if (!FParsing && !FDestroying) {
        FHeader->SetContentType(ContentTypeFromItems());
    }
}

std::string TclHttpRequest::ContentTypeFromItems() const
{
    return {};
}

void TclHttpRequest::EndUpdate()
{
    // A surplus EndUpdate is ignored and the count cannot fall below 0. With two nested updates,
    // the first EndUpdate only lowers the count to 1 and the second calls Changed.
    if (FUpdateCount == 0) {
        return;
    }
    if (--FUpdateCount == 0) {
        Changed();
    }
}

void TclHttpRequest::Changed()
{
    // Dropping the boundary is itself a header change; it must not start a
    // second round of notification.
    if (FInChanged) {
        return;
    }
    FInChanged = true;
    try {
        if (!FParsing) {
            FHeader->SetBoundary({});
        }
        FHeaderSource.Clear();
        FRequestSource.Clear();
    } catch (...) {
        // Left set, the flag would make each later call of Changed return at once, and stale
        // sources would stay.
        FInChanged = false;
        throw;
    }
    FInChanged = false;
    // The flag is already reset here, so a handler that changes the request starts a full new
    // round.
    if (OnChanged) {
        OnChanged(this);
    }
}

void TclHttpRequest::Clear()
{
    TclUpdateBracket bracket(*this);
    ClearItems();
    FHeader->Clear();
}

void TclHttpRequest::Assign(const TclHttpRequest& ASource)
{
    // Clear would otherwise empty the very list that is to be copied.
    if (&ASource == this) {
        return;
    }
    TclUpdateBracket bracket(*this);
    Clear();
    for (const auto& source : ASource.FItems) {
        auto item = source->NewOfSameClass(*this);
        // The pointer is taken before the move, which leaves item null.
        TclHttpRequestItem* added = item.get();
        AddItem(std::move(item));
        added->Assign(*source);
    }
    // The header comes last because each AddItem sets the content type and would overwrite the
    // copied one.
    FHeader->Assign(*ASource.FHeader);
}

// The stream pointer is passed by reference, so a handler can put its own stream in place.
void TclHttpRequest::RaiseSaveData(TclHttpRequestItem* AItem, std::unique_ptr<TStream>& AData)
{
    if (OnSaveData) {
        OnSaveData(this, AItem, AData);
    }
}

void TclHttpRequest::RaiseLoadData(TclHttpRequestItem* AItem, std::unique_ptr<TStream>& AData)
{
    if (OnLoadData) {
        OnLoadData(this, AItem, AData);
    }
}

void TclHttpRequest::RaiseDataAdded(TclHttpRequestItem* AItem, TStream& AData)
{
    if (OnDataAdded) {
        OnDataAdded(this, AItem, AData);
    }
}

}  // namespace keurvink
