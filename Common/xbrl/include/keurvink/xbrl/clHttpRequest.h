#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "keurvink/DateTime.h"
#include "keurvink/Object.h"
#include "keurvink/Streams.h"
#include "keurvink/Strings.h"
#include "keurvink/xbrl/clHttpRequestHeader.h"

namespace keurvink {

class TclHttpRequest;
class TclHttpRequestItem;

// (Sender, AItem, in/out AData): a handler hands back a stream; the request
// takes it over.
using TclGetDataStreamEvent =
    std::function<void(TObject* Sender, TclHttpRequestItem* AItem, std::unique_ptr<TStream>& AData)>;
// (Sender, AItem, AData)
using TclDataAddedEvent = std::function<void(TObject* Sender, TclHttpRequestItem* AItem, TStream& AData)>;
using TNotifyEvent = std::function<void(TObject* Sender)>;

// What a received request may hold at most. A request beyond a limit is
// refused as soon as the reader meets the excess, before more is read.
struct TclRequestLimits {
    std::int64_t MaxBodySize = 64 * 1024 * 1024;
    std::int64_t MaxPartSize = 64 * 1024 * 1024;
    int MaxParts = 1000;
    // Per header: the transport header and each part header.
    int MaxHeaderLines = 200;
    // Bytes of one header line, without its line break.
    int MaxLineLength = 8192;
};

// One body part of a request, owned by the request.
class TclHttpRequestItem : public TObject {
public:
    explicit TclHttpRequestItem(TclHttpRequest& AOwner);
    ~TclHttpRequestItem() override = default;
    TclHttpRequestItem(const TclHttpRequestItem&) = delete;
    TclHttpRequestItem& operator=(const TclHttpRequestItem&) = delete;

    TclHttpRequest& Owner() const noexcept { return FOwner; }
    bool Canonicalized() const noexcept { return FCanonicalized; }
    void SetCanonicalized(bool AValue);
    // Free for the caller.
    int Tag = 0;

    virtual void Assign(const TclHttpRequestItem& ASource);
    // An empty item of the same class for another request.
    virtual std::unique_ptr<TclHttpRequestItem> NewOfSameClass(TclHttpRequest& AOwner) const = 0;

    // The item's bytes in the body, in a stream owned by the caller. It may
    // read the item's own text in place (a large message is not copied):
    // read it before the item changes.
    virtual std::unique_ptr<TStream> GetData() = 0;
    // The size of those bytes.
    std::int64_t GetSize();

    // Reading a body: the part's header lines as received and its fields,
    // its bytes in pieces, and the end of the part.
    virtual void ReadPartHeader(const TStringList& AHeader, const TclHeaderFieldList& AFieldList);
    virtual void AppendPartData(const std::uint8_t* AData, int ACount);
    virtual void FinishPartData();

protected:
    // A change of a property is a change of the owning request.
    void Changed();
    // Asks the owner's OnLoadData for this item's bytes.
    void RaiseOwnerLoadData(std::unique_ptr<TStream>& AData);
    // While a body is read: the stream the part's bytes go to, which the
    // owner asks of OnSaveData once per part when AAskForOne; null when no
    // handler hands one back. The owner keeps it until the part ends.
    TStream* OwnerPartDataStream(bool AAskForOne);
    void RaiseOwnerDataAdded(TStream& AData);

private:
    TclHttpRequest& FOwner;
    bool FCanonicalized = true;
};

// A request: its items in order (owned), its header, caches of the
// serialised header and body, and change notification.
class TclHttpRequest : public TObject {
public:
    ~TclHttpRequest() override;
    TclHttpRequest(const TclHttpRequest&) = delete;
    TclHttpRequest& operator=(const TclHttpRequest&) = delete;

    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    // Raises EListError for an index outside 0 .. Count - 1.
    TclHttpRequestItem* Items(int AIndex) const;

    // Creates an item of that class with this request as owner and appends
    // it; unless a body is being read, the header's content type follows
    // the items.
    template <class TItem>
    TItem* Add()
    {
        auto item = std::make_unique<TItem>(*this);
        TItem* raw = item.get();
        AddItem(std::move(item));
        return raw;
    }
    // Destroys the item at AIndex; the content type follows.
    void DeleteItem(int AIndex);
    // Destroys every item, the last first.
    void ClearItems();

    void BeginUpdate() noexcept { ++FUpdateCount; }
    void EndUpdate();

    TclHttpRequestHeader& Header() noexcept { return *FHeader; }
    const TclHttpRequestHeader& Header() const noexcept { return *FHeader; }
    // Copies the values of another header.
    void SetHeader(const TclHttpRequestHeader& AValue) { FHeader->Assign(AValue); }

    // Empties the items and clears the header, in one update bracket.
    virtual void Clear();
    // Replaces the items by copies of another request's and copies its header.
    virtual void Assign(const TclHttpRequest& ASource);

    // True while a header or body is read, and while header values are
    // derived for serialisation.
    bool IsParsing() const noexcept { return FParsing; }
    // Whether the body has one part per item, with delimiters.
    bool IsMultipart() const;

    // The transport header as lines; derives the content length, the start
    // and type parameters and the boundary first. Cached until the next change.
    const TStringList& HeaderSource();
    // A stream of the body, owned by the caller; a body of one part may be
    // read in place, as GetData says: read it before the request changes.
    std::unique_ptr<TStream> RequestStream();
    // The body read back as lines of text. Cached until the next change.
    const TStringList& RequestSource();
    // The byte count of the body.
    std::int64_t TotalSize();

    // Reading a received request: the transport header first, then the
    // body. A read is all or nothing: when it raises (EclSoapMessageError
    // for a malformed request or one beyond ReadLimits; errors of streams
    // and event handlers pass through) the header and the items are as
    // they were, and nothing is notified.
    //
    // Reads header lines up to the first empty one (a request line
    // "METHOD target HTTP/n.n" in front is passed over) into a cleared
    // Header: folded lines are joined, known fields go to their
    // properties, the others to ExtraFields.
    void SetHeaderSource(const TStringList& ALines);
    // Reads a body from AStream's position to its end into items that
    // replace the present ones. A multipart Content-Type is read with the
    // header's boundary; without a Content-Type a first line "--boundary"
    // makes the body multipart; anything else is one part.
    void SetRequestStream(TStream& AStream);
    // Reads a body given as lines: each line followed by CR LF, in UTF-8.
    void SetRequestSource(const TStringList& ALines);

    TclRequestLimits ReadLimits;

    // Where the time for a new boundary comes from.
    NowFunction Clock = &keurvink::Now;

    // Read size of the multipart reader.
    int BatchSize = 8192;

    TNotifyEvent OnChanged;
    TclGetDataStreamEvent OnSaveData;
    TclGetDataStreamEvent OnLoadData;
    TclDataAddedEvent OnDataAdded;

protected:
    explicit TclHttpRequest(std::unique_ptr<TclHttpRequestHeader> AHeader);

    void AddItem(std::unique_ptr<TclHttpRequestItem> AItem);
    virtual std::string ContentTypeFromItems() const;
    // Derives header values before the header is written.
    virtual void PrepareHeader();
    // The character set the body's text is written in; empty when the body
    // is not one text in one named set.
    virtual std::string BodyCharSet() const { return {}; }
    // Runs when a change ends: drops the boundary (unless parsing) and the
    // caches, then raises OnChanged.
    virtual void Changed();

    // Reading a body: a body without delimiters, all of AStream; and the
    // item for a part of a multipart body, added with AddReadItem.
    virtual void ReadSinglePartBody(TStream& AStream) = 0;
    virtual TclHttpRequestItem* CreateItemForPart(const TStringList& AHeader,
                                                  const TclHeaderFieldList& AFieldList) = 0;
    // An item made while a body is read; it joins the items, first or in
    // the order made, only when the whole body has been read.
    TclHttpRequestItem* AddReadItem(std::unique_ptr<TclHttpRequestItem> AItem, bool AAsFirst = false);
    // The items made so far by the body being read.
    const std::vector<std::unique_ptr<TclHttpRequestItem>>& ReadItems() const noexcept { return FReadItems; }

    virtual void RaiseSaveData(TclHttpRequestItem* AItem, std::unique_ptr<TStream>& AData);
    virtual void RaiseLoadData(TclHttpRequestItem* AItem, std::unique_ptr<TStream>& AData);
    virtual void RaiseDataAdded(TclHttpRequestItem* AItem, TStream& AData);

    void SetParsing(bool AValue) noexcept { FParsing = AValue; }
    // A boundary for a multipart body when there is none yet; none for a
    // body of one part.
    void PrepareBoundary();
    TStringList FRequestSource;
    TStringList FHeaderSource;

private:
    friend class TclHttpRequestItem;
    void UpdateContentType();

    void ReadMultipartBody(TStream& AStream, const std::string& ABoundary);
    // Ends a read that failed: what it made goes, the bracket closes
    // without notifying, the parse flag is restored.
    void AbandonRead(bool AParsing) noexcept;

    std::vector<std::unique_ptr<TclHttpRequestItem>> FItems;
    std::unique_ptr<TclHttpRequestHeader> FHeader;
    // While a body is read: the items made, and the data stream of the
    // attachment being read (owned here).
    std::vector<std::unique_ptr<TclHttpRequestItem>> FReadItems;
    std::unique_ptr<TStream> FPartData;
    bool FPartDataAsked = false;
    int FUpdateCount = 0;
    bool FParsing = false;
    bool FInChanged = false;
    bool FDestroying = false;
};

// Runs a request's BeginUpdate now and its EndUpdate when leaving the scope.
class TclUpdateBracket {
public:
    explicit TclUpdateBracket(TclHttpRequest& ARequest) : FRequest(ARequest) { FRequest.BeginUpdate(); }
    ~TclUpdateBracket() { FRequest.EndUpdate(); }
    TclUpdateBracket(const TclUpdateBracket&) = delete;
    TclUpdateBracket& operator=(const TclUpdateBracket&) = delete;

private:
    TclHttpRequest& FRequest;
};

}  // namespace keurvink
