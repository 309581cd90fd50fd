// Reading a received request into a request container: the transport
// header into Header, the body into items, all or nothing.
#include <algorithm>
#include "keurvink/Strings.h"

#include "clHttpHeaderFields.h"
#include "clMultipartReader.h"
#include "keurvink/xbrl/clSoapMessage.h"
#include "keurvink/xbrl/clSoapXmlUtils.h"

namespace keurvink {
namespace {

// "POST /path HTTP/1.1", as a captured request begins.
bool IsRequestLine(const std::string& ALine)
{
    // For "POST /path HTTP/1.1" the blanks are at 4 and 10, which leaves "POST" and the eight
    // characters "HTTP/1.1" with the dot at index 6. A line with fewer than two blanks, or with
    // one at the start, is no request line. A field such as "Host: a b" fails on the lower case
    // letters and the colon.
    const std::size_t first = ALine.find(' ');
    const std::size_t last = ALine.rfind(' ');
    if (first == std::string::npos || first == 0 || last == first) {
        return false;
    }
    const std::string_view method = std::string_view(ALine).substr(0, first);
    const std::string_view version = std::string_view(ALine).substr(last + 1);
    return std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) &&
           version.size() == 8 && version.starts_with("HTTP/") && version[6] == '.';
}

// The boundary of a body whose first line is a delimiter, read when no
// Content-Type tells what the body is; empty otherwise. The stream goes
// back to where it was.
std::string FirstLineBoundary(TStream& AStream)
{
    // A boundary has at most 70 characters, so 250 bytes hold the delimiter and a good deal of
    // padding. A longer first line is cut there, and TMultipartReader refuses the overlong
    // boundary that results.
    const std::int64_t start = AStream.Position();
    std::string line(250, '\0');
    line.resize(AStream.Read(line.data(), line.size()));
    AStream.SetPosition(start);
    if (const std::size_t end = line.find_first_of("\r\n"); end != std::string::npos) {
        line.resize(end);
    }
    if (!line.starts_with("--")) {
        return {};
    }
    std::string_view boundary = std::string_view(line).substr(2);
    // Blanks at the end are transport padding, and TMultipartReader refuses a boundary that ends
    // in a blank. A line of just "--" gives an empty result, which the caller takes as not
    // multipart.
    while (!boundary.empty() && (boundary.back() == ' ' || boundary.back() == '\t')) {
        boundary.remove_suffix(1);
    }
    return std::string(boundary);
}

}  // namespace

std::unique_ptr<TclHttpRequestHeader> TclHttpRequestHeader::NewOfSameClass() const
{
    return std::make_unique<TclHttpRequestHeader>();
}

// Returns false for a field it has no setter for, and SetHeaderSource then keeps that field among
// the extra ones. Content-Type is handled apart from the table because its one line fills three
// values: the type, the boundary and the charset.
bool TclHttpRequestHeader::ReadField(const TclHeaderField& AField)
{
    using TSetter = void (TclHttpRequestHeader::*)(std::string);
    static const std::pair<const char*, TSetter> setters[] = {
        {"Accept", &TclHttpRequestHeader::SetAccept},
        {"Accept-Charset", &TclHttpRequestHeader::SetAcceptCharSet},
        {"Accept-Encoding", &TclHttpRequestHeader::SetAcceptEncoding},
        {"Accept-Language", &TclHttpRequestHeader::SetAcceptLanguage},
        {"Range", &TclHttpRequestHeader::SetRange},
        {"Referer", &TclHttpRequestHeader::SetReferer},
        {"Host", &TclHttpRequestHeader::SetHost},
        {"User-Agent", &TclHttpRequestHeader::SetUserAgent},
        {"Authorization", &TclHttpRequestHeader::SetAuthorization},
        {"Proxy-Authorization", &TclHttpRequestHeader::SetProxyAuthorization},
        {"Cache-Control", &TclHttpRequestHeader::SetCacheControl},
        {"Connection", &TclHttpRequestHeader::SetConnection},
        {"Proxy-Connection", &TclHttpRequestHeader::SetProxyConnection},
        {"Content-Encoding", &TclHttpRequestHeader::SetContentEncoding},
        {"Content-Language", &TclHttpRequestHeader::SetContentLanguage},
        {"Content-Length", &TclHttpRequestHeader::SetContentLength},
        {"Content-Version", &TclHttpRequestHeader::SetContentVersion},
        {"Date", &TclHttpRequestHeader::SetDate},
        {"Expires", &TclHttpRequestHeader::SetExpires},
        {"Last-Modified", &TclHttpRequestHeader::SetLastModified},
        {"Transfer-Encoding", &TclHttpRequestHeader::SetTransferEncoding},
    };
    if (AsciiSameText(AField.Name, "Content-Type")) {
        const headerfields::TContentType type = headerfields::ParseContentType(AField.Value);
        SetContentType(type.MainValue);
        SetBoundary(type.Parameter("boundary"));
        SetCharSet(type.Parameter("charset"));
        return true;
    }
    for (const auto& [name, setter] : setters) {
        if (AsciiSameText(AField.Name, name)) {
            (this->*setter)(AField.Value);
            return true;
        }
    }
    return false;
}

void TclHttpRequestItem::RaiseOwnerDataAdded(TStream& AData)
{
    FOwner.RaiseDataAdded(this, AData);
}

// Gives the stream for the data of the current part, or null when there is none. The owner is
// asked at most once for a part: a handler that supplies nothing is not asked again for the next
// piece. The stream still belongs to the owner and is gone once FPartData is reset, so the pointer
// must not be kept beyond the part.
TStream* TclHttpRequestItem::OwnerPartDataStream(bool AAskForOne)
{
    if (!FOwner.FPartData && AAskForOne && !FOwner.FPartDataAsked) {
        // Set before the event is raised, so that a handler that leads back here does not raise it
        // again.
        FOwner.FPartDataAsked = true;
        std::unique_ptr<TStream> data;
        FOwner.RaiseSaveData(this, data);
        FOwner.FPartData = std::move(data);
    }
    return FOwner.FPartData.get();
}

// Call this before SetRequestStream, which decides by the Content-Type and boundary read here how
// to take the body apart. A request line in front is dropped, since it is not a field.
void TclHttpRequest::SetHeaderSource(const TStringList& ALines)
{
    const std::string where = "the transport header";
    std::vector<std::string> lines = ALines.Lines();
    if (!lines.empty() && IsRequestLine(lines.front())) {
        lines.erase(lines.begin());
    }
    TclHeaderFieldList fields = headerfields::ReadFields(lines, ReadLimits, where);
    // Read into a header of its own first, so that a field that does not
    // parse leaves this one as it was.
    const std::unique_ptr<TclHttpRequestHeader> header = FHeader->NewOfSameClass();
    // This has to come before the fields are read: a setter replaces the value, so of a field that
    // occurs twice only the last one would remain.
    headerfields::MergeRepeatedFields(fields, header->KnownFields(), {"Content-Type", "Content-Length", "SOAPAction"},
                                      where);
    for (const TclHeaderField& field : fields) {
        if (!header->ReadField(field)) {
            header->ExtraFields().Add(field.Name + ": " + field.Value);
        }
    }
    // The parse flag keeps the boundary just read when the change is
    // notified.
    const bool parsing = FParsing;
    FParsing = true;
    try {
        // The header read starts from the defaults, so a field missing from the lines is reset
        // here rather than kept from an earlier request. A handler may throw during the
        // notification, hence the restored flag.
        FHeader->Assign(*header);
    } catch (...) {
        FParsing = parsing;
        throw;
    }
    FParsing = parsing;
}

// Takes ownership and puts the item on the waiting list, not among the items of the request. The
// returned pointer survives later insertions, because the list moves its owning pointers and not
// the items.
TclHttpRequestItem* TclHttpRequest::AddReadItem(std::unique_ptr<TclHttpRequestItem> AItem, bool AAsFirst)
{
    TclHttpRequestItem* item = AItem.get();
    FReadItems.insert(AAsFirst ? FReadItems.begin() : FReadItems.end(), std::move(AItem));
    return item;
}

// Takes back what SetRequestStream set up before it failed. AParsing is the flag as it was before
// the read, so a read started while parsing leaves it set.
void TclHttpRequest::AbandonRead(bool AParsing) noexcept
{
    FPartData.reset();
    FPartDataAsked = false;
    FReadItems.clear();
    // The read's own bracket: nothing of the request changed, so nothing is
    // notified.
    --FUpdateCount;
    FParsing = AParsing;
}

// Takes the body as multipart when the header says so, or when there is no Content-Type and the
// first line looks like a delimiter; otherwise as a single part. A body that starts with "--abc"
// is thus read with the boundary "abc". Items gather in FReadItems until the whole body has been
// read, so an error on the way leaves the present items in place.
void TclHttpRequest::SetRequestStream(TStream& AStream)
{
    const bool parsing = FParsing;
    FParsing = true;
    BeginUpdate();
    FReadItems.clear();
    std::string boundary;
    // A body read without a Content-Type is written again as what it was.
    std::string contentType = FHeader->ContentType();
    try {
        if (IsMultipart()) {
            boundary = FHeader->Boundary();
            if (boundary.empty()) {
                throw EclSoapMessageError("The Content-Type " + FHeader->ContentType() + " of the request names no boundary",
                                          soaperror::MalformedRequest);
            }
            ReadMultipartBody(AStream, boundary);
        } else if (FHeader->ContentType().empty() && !(boundary = FirstLineBoundary(AStream)).empty()) {
            ReadMultipartBody(AStream, boundary);
            // Kept in the local variable for now; the header gets it only after the body has been
            // read.
            contentType = "multipart/related";
        } else {
            ReadSinglePartBody(AStream);
        }
        FPartData.reset();
        // The items read replace the present ones in one step that cannot
        // fail halfway.
        std::vector<std::unique_ptr<TclHttpRequestItem>> replaced;
        // After the two swaps FReadItems is empty again, and the old items are destroyed only when
        // FItems already holds the new ones.
        replaced.swap(FItems);
        FItems.swap(FReadItems);
        replaced.clear();
        FHeader->SetContentType(contentType);
        // For a single part the local boundary is still empty, which removes one left over from an
        // earlier request.
        FHeader->SetBoundary(boundary);
    } catch (...) {
        AbandonRead(parsing);
        throw;
    }
    // Outside the first try block on purpose: the new items are in place by now, and AbandonRead
    // would lower the update count a second time.
    try {
        EndUpdate();
    } catch (...) {
        FParsing = parsing;
        throw;
    }
    FParsing = parsing;
}

void TclHttpRequest::SetRequestSource(const TStringList& ALines)
{
    TMemoryStream body(ALines.Text());
    SetRequestStream(body);
}

void TclHttpRequest::ReadMultipartBody(TStream& AStream, const std::string& ABoundary)
{
    // The batch size is raised to at least 1 before the cast, which would turn a negative one into
    // a huge block size.
    TMultipartReader reader(AStream, ABoundary, static_cast<std::size_t>(std::max(BatchSize, 1)), ReadLimits);
    std::vector<std::string> lines;
    while (reader.NextPart(lines)) {
        TStringList header;
        for (const std::string& line : lines) {
            header.Add(headerfields::HeaderTextOfBytes(line));
        }
        const TclHeaderFieldList fields = headerfields::ReadFields(
            header.Lines(), ReadLimits, "the header of part " + std::to_string(reader.PartNumber()) + " of the request body");
        TclHttpRequestItem* item = CreateItemForPart(header, fields);
        item->ReadPartHeader(header, fields);
        // Each part starts without a stream and may ask for its own. Otherwise the data of part 2
        // would go to the stream of part 1.
        FPartData.reset();
        FPartDataAsked = false;
        reader.ReadData([item](const std::uint8_t* AData, std::size_t ACount) {
            item->AppendPartData(AData, static_cast<int>(ACount));
        });
        // Runs before the stream is released, so the item can still reach the data it was given.
        item->FinishPartData();
        FPartData.reset();
        FPartDataAsked = false;
    }
}

}  // namespace keurvink
