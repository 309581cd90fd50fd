/*
 * Keeps the fields of an HTTP request header as separate strings and reports changes to them
 * through OnChange. A new value goes through SetField to Changed, which calls the handler or,
 * inside a BeginUpdate and EndUpdate bracket, only notes that something changed. The outermost
 * EndUpdate then reports once for the whole bracket, which is how Clear and Assign appear as a
 * single change.
 */
#include "keurvink/xbrl/clHttpRequestHeader.h"

namespace keurvink {

TclHttpRequestHeader::TclHttpRequestHeader()
{
    FExtraFields.OnChange = [this](TStringList&) { Changed(); };
    FAccept = "*/*";
    // Boundary and charset are absent because they are parameters of Content-Type, not fields of
    // their own. A further field also needs an entry in ReadField, or SetHeaderSource puts it
    // among the extra fields, and a line in Clear and in Assign.
    for (const char* name :
         {"Accept", "Accept-Charset", "Accept-Encoding", "Accept-Language", "Range", "Referer", "Host", "User-Agent",
          "Authorization", "Proxy-Authorization", "Cache-Control", "Connection", "Proxy-Connection",
          "Content-Encoding", "Content-Language", "Content-Length", "Content-Version", "Content-Type", "Date",
          "Expires", "Last-Modified", "Transfer-Encoding"}) {
        RegisterKnownField(name);
    }
}

void TclHttpRequestHeader::SetField(std::string& AField, std::string AValue)
{
    if (AField != AValue) {
        AField = std::move(AValue);
        Changed();
    }
}

void TclHttpRequestHeader::Changed()
{
    if (FUpdateCount > 0) {
        FChangedInUpdate = true;
        return;
    }
    if (OnChange) {
        OnChange();
    }
}

void TclHttpRequestHeader::EndUpdate()
{
    if (FUpdateCount == 0) {
        return;
    }
    // With two nested brackets the count goes 2, 1, 0 and only the last step notifies. The mark is
    // cleared before Changed runs, so a handler that opens a bracket of its own starts without it.
    if (--FUpdateCount == 0 && FChangedInUpdate) {
        FChangedInUpdate = false;
        Changed();
    }
}

void TclHttpRequestHeader::Clear()
{
    BeginUpdate();
    for (std::string* field :
         {&FAcceptCharSet, &FAcceptEncoding, &FAcceptLanguage, &FRange, &FReferer, &FHost, &FUserAgent,
          &FAuthorization, &FProxyAuthorization, &FCacheControl, &FConnection, &FProxyConnection, &FContentEncoding,
          &FContentLanguage, &FContentLength, &FContentVersion, &FContentType, &FBoundary, &FCharSet, &FDate,
          &FExpires, &FLastModified, &FTransferEncoding}) {
        SetField(*field, {});
    }
    SetAccept("*/*");
    FExtraFields.Clear();
    EndUpdate();
}

void TclHttpRequestHeader::Assign(const TclHttpRequestHeader& ASource)
{
    if (&ASource == this) {
        return;
    }
    BeginUpdate();
    SetAccept(ASource.Accept());
    SetAcceptCharSet(ASource.AcceptCharSet());
    SetAcceptEncoding(ASource.AcceptEncoding());
    SetAcceptLanguage(ASource.AcceptLanguage());
    SetRange(ASource.Range());
    SetReferer(ASource.Referer());
    SetHost(ASource.Host());
    SetUserAgent(ASource.UserAgent());
    SetAuthorization(ASource.Authorization());
    SetProxyAuthorization(ASource.ProxyAuthorization());
    SetCacheControl(ASource.CacheControl());
    SetConnection(ASource.Connection());
    SetProxyConnection(ASource.ProxyConnection());
    SetContentEncoding(ASource.ContentEncoding());
    SetContentLanguage(ASource.ContentLanguage());
    SetContentLength(ASource.ContentLength());
    SetContentVersion(ASource.ContentVersion());
    SetContentType(ASource.ContentType());
    SetBoundary(ASource.Boundary());
    SetCharSet(ASource.CharSet());
    SetDate(ASource.Date());
    SetExpires(ASource.Expires());
    SetLastModified(ASource.LastModified());
    SetTransferEncoding(ASource.TransferEncoding());
    // Equal lists are left alone, so they cannot cause a notification.
    if (FExtraFields.Lines() != ASource.FExtraFields.Lines()) {
        FExtraFields.Assign(ASource.FExtraFields);
    }
    EndUpdate();
}

}  // namespace keurvink
