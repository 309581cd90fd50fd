#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "keurvink/Object.h"
#include "keurvink/Strings.h"

namespace keurvink {

// A header field as read from a received header: the name as written and
// the value, unfolded and trimmed.
struct TclHeaderField {
    std::string Name;
    std::string Value;
};
using TclHeaderFieldList = std::vector<TclHeaderField>;

// The fields of an HTTP request header. Every setter notifies only when the
// value changes; BeginUpdate/EndUpdate bracket a group of changes, which then
// notify once when the outermost bracket closes.
class TclHttpRequestHeader : public TObject {
public:
    TclHttpRequestHeader();
    ~TclHttpRequestHeader() override = default;
    TclHttpRequestHeader(const TclHttpRequestHeader&) = delete;
    TclHttpRequestHeader& operator=(const TclHttpRequestHeader&) = delete;

    // Every field empty, Accept "*/*", ExtraFields emptied.
    virtual void Clear();
    // Copies every field of another header.
    virtual void Assign(const TclHttpRequestHeader& ASource);
    // A new, cleared header of the same class.
    virtual std::unique_ptr<TclHttpRequestHeader> NewOfSameClass() const;
    // Reading a received header: the property that carries the field takes
    // its value (Content-Type its main value, boundary and charset); false
    // for a field without a property. Raises EclSoapMessageError for a
    // Content-Type whose parameters do not parse.
    virtual bool ReadField(const TclHeaderField& AField);

    void BeginUpdate() noexcept { ++FUpdateCount; }
    void EndUpdate();

    // Raised after a change, or once at the end of an update bracket.
    std::function<void()> OnChange;

#define KEURVINK_HEADER_FIELD(Name)                                              \
    const std::string& Name() const noexcept { return F##Name; }                 \
    void Set##Name(std::string AValue) { SetField(F##Name, std::move(AValue)); }
    KEURVINK_HEADER_FIELD(Accept)
    KEURVINK_HEADER_FIELD(AcceptCharSet)
    KEURVINK_HEADER_FIELD(AcceptEncoding)
    KEURVINK_HEADER_FIELD(AcceptLanguage)
    KEURVINK_HEADER_FIELD(Range)
    KEURVINK_HEADER_FIELD(Referer)
    KEURVINK_HEADER_FIELD(Host)
    KEURVINK_HEADER_FIELD(UserAgent)
    KEURVINK_HEADER_FIELD(Authorization)
    KEURVINK_HEADER_FIELD(ProxyAuthorization)
    KEURVINK_HEADER_FIELD(CacheControl)
    KEURVINK_HEADER_FIELD(Connection)
    KEURVINK_HEADER_FIELD(ProxyConnection)
    KEURVINK_HEADER_FIELD(ContentEncoding)
    KEURVINK_HEADER_FIELD(ContentLanguage)
    KEURVINK_HEADER_FIELD(ContentLength)
    KEURVINK_HEADER_FIELD(ContentVersion)
    KEURVINK_HEADER_FIELD(ContentType)
    KEURVINK_HEADER_FIELD(Boundary)
    KEURVINK_HEADER_FIELD(CharSet)
    KEURVINK_HEADER_FIELD(Date)
    KEURVINK_HEADER_FIELD(Expires)
    KEURVINK_HEADER_FIELD(LastModified)
    KEURVINK_HEADER_FIELD(TransferEncoding)
#undef KEURVINK_HEADER_FIELD

    // Further header lines, each name, ": " and value.
    TStringList& ExtraFields() noexcept { return FExtraFields; }
    const TStringList& ExtraFields() const noexcept { return FExtraFields; }
    // The header as lines "Name: value", each field only when not empty.
    virtual void WriteLines(TStringList& ALines) const;
    // The Content-Type value with its parameters (never a charset).
    virtual std::string ContentTypeValue() const;

    // The names of the fields this header carries in properties.
    const TStringList& KnownFields() const noexcept { return FKnownFields; }

protected:
    static void AddField(TStringList& ALines, const char* AName, const std::string& AValue);
    void SetField(std::string& AField, std::string AValue);
    void Changed();
    void RegisterKnownField(const char* AName) { FKnownFields.Add(AName); }
    TStringList FKnownFields;

private:
    std::string FAccept, FAcceptCharSet, FAcceptEncoding, FAcceptLanguage, FRange, FReferer, FHost, FUserAgent,
        FAuthorization, FProxyAuthorization, FCacheControl, FConnection, FProxyConnection, FContentEncoding,
        FContentLanguage, FContentLength, FContentVersion, FContentType, FBoundary, FCharSet, FDate, FExpires,
        FLastModified, FTransferEncoding;
    TStringList FExtraFields;
    int FUpdateCount = 0;
    bool FChangedInUpdate = false;
};

}  // namespace keurvink
