// Serialisation of a request: the transport header lines, the body bytes
// (one part, or multipart with a boundary) and the body read back as text.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "clHttpHeaderFields.h"
#include "keurvink/charset/clTranslator.h"
#include "keurvink/platform/CodePage.h"
#include "keurvink/Strings.h"
#include "keurvink/Unicode.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink {
namespace {

// The text is compared letter by letter without regard to ASCII case, so "Multipart/Related" is
// found by "multipart/".
bool ContainsNoCase(const std::string& AText, std::string_view APart)
{
    const auto it = std::search(AText.begin(), AText.end(), APart.begin(), APart.end(), [](char a, char b) {
        return AsciiToLower(a) == AsciiToLower(b);
    });
    return it != AText.end();
}

// Sets the parse flag for a scope and restores what was there.
class TParseScope {
public:
    // FSaved must take the old value before the body raises the flag. Scopes can therefore nest:
    // an inner one puts back true, the outer one what stood before. The destructor also runs when
    // the guarded call throws, so the flag cannot stay up by accident.
    TParseScope(bool& AFlag) : FFlag(AFlag), FSaved(AFlag) { FFlag = true; }
    ~TParseScope() { FFlag = FSaved; }
    TParseScope(const TParseScope&) = delete;
    TParseScope& operator=(const TParseScope&) = delete;

private:
    bool& FFlag;
    bool FSaved;
};

// UTF-8 goes through UTF-16 because the platform conversion takes UTF-16 text. PartHeader uses
// this for header lines only; the content of a part is converted on its own.
TBytes AnsiOf(const std::string& AText)
{
    return platform::TextToAnsi(Utf8ToUtf16(AText));
}

}  // namespace

// "Name: value"; nothing for an empty value. A line break in a value would
// start a header line of its own, so it is refused.
void TclHttpRequestHeader::AddField(TStringList& ALines, const char* AName, const std::string& AValue)
{
    if (AValue.empty()) {
        return;
    }
    if (AValue.find_first_of("\r\n") != std::string::npos) {
        throw Exception(std::string("The value of the header field ") + AName +
                        " holds a line break, which would start another header line");
    }
    ALines.Add(std::string(AName) + ": " + AValue);
}

namespace {

std::string Hex2(int AValue)
{
    char buffer[16];
    // The precision sets a minimum of two digits, not a maximum: 7 gives "07", 250 gives "FA" and
    // 999 gives "3E7".
    std::snprintf(buffer, sizeof buffer, "%.2X", static_cast<unsigned>(AValue));
    return buffer;
}

// 27 hyphens and the first 12 hexadecimal digits of month, day, hour,
// minute, second and millisecond.
std::string MakeBoundary(TDateTime ANow)
{
    const TDateTimeParts parts = DecodeDateTime(ANow);
    const std::string digits = Hex2(parts.Month) + Hex2(parts.Day) + Hex2(parts.Hour) + Hex2(parts.Minute) +
                               Hex2(parts.Second) + Hex2(parts.Millisecond);
    // Five fields give two digits each and the milliseconds two or three, so the cut at 12 keeps
    // the length fixed at 39 characters. 5 March 14:30:07.250 gives 03 05 0E 1E 07 FA, and 999
    // milliseconds would end in "3E".
    return std::string(27, '-') + digits.substr(0, 12);
}

}  // namespace

std::string TclHttpRequestHeader::ContentTypeValue() const
{
    // Without a boundary the type goes out bare, and without a type there is nothing for a
    // boundary to be a parameter of.
    return FContentType.empty() || FBoundary.empty()
               ? FContentType
               : FContentType + "; boundary=" + headerfields::ParameterValue(FBoundary);
}

// The order here is the order of the lines sent. Fields left empty make no line, since AddField
// drops them.
void TclHttpRequestHeader::WriteLines(TStringList& ALines) const
{
    AddField(ALines, "Accept", FAccept);
    AddField(ALines, "Accept-Charset", FAcceptCharSet);
    AddField(ALines, "Accept-Encoding", FAcceptEncoding);
    AddField(ALines, "Accept-Language", FAcceptLanguage);
    AddField(ALines, "Range", FRange);
    AddField(ALines, "Referer", FReferer);
    AddField(ALines, "Host", FHost);
    AddField(ALines, "User-Agent", FUserAgent);
    AddField(ALines, "Authorization", FAuthorization);
    AddField(ALines, "Proxy-Authorization", FProxyAuthorization);
    AddField(ALines, "Content-Encoding", FContentEncoding);
    AddField(ALines, "Content-Language", FContentLanguage);
    AddField(ALines, "Content-Length", FContentLength);
    AddField(ALines, "Content-Version", FContentVersion);
    AddField(ALines, "Content-Type", ContentTypeValue());
    AddField(ALines, "Date", FDate);
    AddField(ALines, "Expires", FExpires);
    AddField(ALines, "Last-Modified", FLastModified);
    AddField(ALines, "Transfer-Encoding", FTransferEncoding);
    AddField(ALines, "Cache-Control", FCacheControl);
    AddField(ALines, "Connection", FConnection);
    AddField(ALines, "Proxy-Connection", FProxyConnection);
    // Extra fields are whole lines already, name and value together, so they are added as they
    // stand, after the fixed ones.
    for (const auto& line : FExtraFields) {
        ALines.Add(line);
    }
}

std::string TclSoapMessageHeader::ContentTypeValue() const
{
    std::string value = TclHttpRequestHeader::ContentTypeValue();
    // With no content type there is nothing to attach parameters to, and AddField then leaves out
    // the whole line.
    if (value.empty()) {
        return value;
    }
    // Values are quoted where MIME needs it: a start parameter "<root@x>"
    // written bare is lost to standard readers.
    if (!FSubType.empty()) {
        value += "; type=" + headerfields::ParameterValue(FSubType);
    }
    if (!FStart.empty()) {
        value += "; start=" + headerfields::ParameterValue(FStart);
    }
    // The body's character set, so that no receiver falls back to US-ASCII
    // for text/xml.
    if (!CharSet().empty() && Boundary().empty()) {
        value += "; charset=" + headerfields::ParameterValue(CharSet());
    }
    return value;
}

void TclSoapMessageHeader::WriteLines(TStringList& ALines) const
{
    TclHttpRequestHeader::WriteLines(ALines);
    AddField(ALines, "SOAPAction", FSoapAction);
}

// The owner fills AData through the reference. It can come back null, which the attachment's
// GetData takes as no content.
void TclHttpRequestItem::RaiseOwnerLoadData(std::unique_ptr<TStream>& AData)
{
    FOwner.RaiseLoadData(this, AData);
}

std::int64_t TclHttpRequestItem::GetSize()
{
    // The size is found by making the full data, part header included. For an attachment this
    // raises the load event, which is raised again when the body is written.
    return GetData()->Size();
}

bool TclHttpRequest::IsMultipart() const
{
    // The content type alone decides, not the number of items: one item under a multipart type
    // still gets delimiters and a part header.
    return ContainsNoCase(FHeader->ContentType(), "multipart/");
}

void TclHttpRequest::PrepareBoundary()
{
    if (IsMultipart()) {
        // A boundary already there is kept, since header and body are made in separate calls and
        // must name the same one; a new one made from the clock would differ. For other types it
        // is cleared, so that no old boundary stays in the content type.
        if (FHeader->Boundary().empty()) {
            FHeader->SetBoundary(MakeBoundary(Clock()));
        }
    } else {
        FHeader->SetBoundary({});
    }
}

void TclHttpRequest::PrepareHeader()
{
    // The boundary comes first because TotalSize counts its length. A size of zero becomes an
    // empty value, which leaves out the Content-Length line.
    PrepareBoundary();
    const std::int64_t size = TotalSize();
    FHeader->SetContentLength(size == 0 ? std::string() : std::to_string(size));
}

std::int64_t TclHttpRequest::TotalSize()
{
    std::int64_t size = 0;
    for (const auto& item : FItems) {
        size += item->GetSize();
    }
    if (IsMultipart()) {
        const auto boundary = static_cast<std::int64_t>(FHeader->Boundary().size());
        // CR LF "--" boundary CR LF before each item, "--" boundary "--" CR LF at the end.
        size += Count() * (boundary + 6) + boundary + 6;
    }
    return size;
}

const TStringList& TclHttpRequest::HeaderSource()
{
    // An empty list means not built yet; otherwise the lines made earlier are returned, without
    // preparing the header again.
    if (!FHeaderSource.IsEmpty()) {
        return FHeaderSource;
    }
    {
        TParseScope parsing(FParsing);
        PrepareHeader();
    }
    // The lines are gathered in a local list first, so a value refused by AddField leaves
    // FHeaderSource empty rather than half filled.
    TStringList lines;
    FHeader->WriteLines(lines);
    FHeaderSource.Assign(lines);
    return FHeaderSource;
}

std::unique_ptr<TStream> TclHttpRequest::RequestStream()
{
    {
        TParseScope parsing(FParsing);
        PrepareBoundary();
    }
    const bool multipart = IsMultipart();
    // A body of one part is that part's bytes.
    if (!multipart && FItems.size() == 1) {
        // The item's own stream is passed on without a copy, which matters for a large message.
        auto single = FItems.front()->GetData();
        single->SetPosition(0);
        return single;
    }
    auto body = std::make_unique<TMemoryStream>();
    const std::string& boundary = FHeader->Boundary();
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (multipart) {
            // The CR LF before a delimiter belongs to the delimiter, not to the part, so the first
            // one, at the very start of the body, has none.
            body->WriteString((i > 0 ? "\r\n--" : "--") + boundary + "\r\n");
        }
        body->CopyFrom(*FItems[i]->GetData(), 0);
    }
    if (multipart) {
        body->WriteString("\r\n--" + boundary + "--\r\n");
    }
    body->SetPosition(0);
    return body;
}

const TStringList& TclHttpRequest::RequestSource()
{
    if (!FRequestSource.IsEmpty()) {
        return FRequestSource;
    }
    // The text is read back from the same stream that RequestStream delivers, so it shows
    // delimiters and part headers too.
    const TBytes bytes = RequestStream()->ReadToEnd();
    std::string text;
    auto startsWith = [&bytes](std::initializer_list<std::uint8_t> AMark) {
        // The length is checked first, so a body shorter than the mark is not read past its end.
        return bytes.size() >= AMark.size() && std::equal(AMark.begin(), AMark.end(), bytes.begin());
    };
    auto utf16 = [&bytes](std::size_t AFrom, bool ABigEndian) {
        std::u16string units;
        // Bytes are taken in pairs and an odd last byte is left out. Little-endian 3C 00 and
        // big-endian 00 3C both give "<".
        for (std::size_t i = AFrom; i + 1 < bytes.size(); i += 2) {
            units += ABigEndian ? static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1])
                                : static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        }
        return Utf16ToUtf8(units);
    };
    // The character set the body was written in, else the one a byte-order
    // mark names, else UTF-8 (XML's own default).
    const std::string charSet = BodyCharSet();
    if (!charSet.empty()) {
        text = TclTranslator::GetUtf8Text(bytes, 0, static_cast<std::ptrdiff_t>(bytes.size()), charSet);
    } else if (startsWith({0xEF, 0xBB, 0xBF})) {
        text = TclTranslator::GetUtf8Text(bytes, 3, static_cast<std::ptrdiff_t>(bytes.size()) - 3, "utf-8");
    } else if (startsWith({0xFF, 0xFE})) {
        text = utf16(2, false);
    } else if (startsWith({0xFE, 0xFF})) {
        text = utf16(2, true);
    } else {
        text = TclTranslator::GetUtf8Text(bytes, 0, static_cast<std::ptrdiff_t>(bytes.size()), "utf-8");
    }
    // With a named character set decoding starts at byte 0, so a byte-order mark can come through
    // as text; it is taken off here.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.erase(0, 3);
    }
    FRequestSource.SetText(text);
    return FRequestSource;
}

TBytes TclSoapMessageItem::PartHeader() const
{
    // An empty result tells TclXmlItem::GetData that there is no part header. In a multipart
    // message it is never empty, because the blank line that ends the header is written even when
    // no field is.
    if (!Owner().IsMultipart()) {
        return {};
    }
    std::string header;
    auto field = [&header](const char* AName, const std::string& AValue) {
        if (!AValue.empty()) {
            header += std::string(AName) + ": " + AValue + "\r\n";
        }
    };
    const std::string charSet = BodyCharSet();
    field("Content-Type", charSet.empty() || FContentType.empty()
                              ? FContentType
                              : FContentType + "; charset=" + headerfields::ParameterValue(charSet));
    field("Content-ID", FContentID);
    field("Content-Location", FContentLocation);
    field("Content-Transfer-Encoding", FContentTransferEncoding);
    for (const auto& line : FExtraFields) {
        header += line + "\r\n";
    }
    header += "\r\n";
    return AnsiOf(header);
}

std::unique_ptr<TStream> TclXmlItem::GetData()
{
    TBytes bytes = PartHeader();
    // Code pages are compared rather than names, so two names for the same page match. A part
    // header rules this path out, as it has to stand before the text.
    if (bytes.empty() && FXmlSource != nullptr &&
        TclTranslator::CharSetToCodePage(BodyCharSet()) == TclTranslator::CharSetToCodePage("utf-8")) {
        // Kept in its file and UTF-8 there: written from the file.
        return std::make_unique<TSplicedTextStream>(FXmlSource, FXmlPieces);
    }
    HoldXmlData();
    if (bytes.empty()) {
        // Text whose own bytes already serve in the body's character set needs no conversion. The
        // stream is made over FXmlData itself, so that text must stay unchanged while the stream
        // is read.
        if (TclTranslator::IsOwnBytesIn(FXmlData, BodyCharSet())) {
            return std::make_unique<TMemoryViewStream>(ByteViewOf(FXmlData));
        }
        bytes = TclTranslator::GetBytesOfUtf8Text(FXmlData, BodyCharSet());
    } else {
        const TBytes content = TclTranslator::GetBytesOfUtf8Text(FXmlData, BodyCharSet());
        bytes.insert(bytes.end(), content.begin(), content.end());
    }
    return std::make_unique<TMemoryStream>(std::move(bytes));
}

std::unique_ptr<TStream> TclAttachmentItem::GetData()
{
    auto data = std::make_unique<TMemoryStream>();
    data->WriteBytes(PartHeader());
    std::unique_ptr<TStream> loaded;
    RaiseOwnerLoadData(loaded);
    // When nothing was loaded the part consists of its header alone. A loaded stream is rewound
    // first, as the handler may leave it at any position.
    if (loaded) {
        loaded->SetPosition(0);
        data->CopyFrom(*loaded, loaded->Size());
    }
    data->SetPosition(0);
    return data;
}

std::string TclSoapMessage::BodyCharSet() const
{
    // Several items have no one character set. The empty answer makes RequestSource go by a
    // byte-order mark or UTF-8.
    if (IsMultipart() || Count() != 1) {
        return {};
    }
    const auto* item = dynamic_cast<const TclSoapMessageItem*>(Items(0));
    return item != nullptr ? item->BodyCharSet() : std::string();
}

void TclSoapMessage::PrepareHeader()
{
    TclHttpRequest::PrepareHeader();
    Header().SetCharSet(BodyCharSet());
    if (Count() > 1) {
        if (const auto* first = dynamic_cast<const TclSoapMessageItem*>(Items(0))) {
            // A start or type set beforehand is kept; only empty ones are taken from the first
            // item, which is thereby named as the root part.
            if (Header().Start().empty()) {
                Header().SetStart(first->ContentID());
            }
            if (Header().SubType().empty()) {
                Header().SetSubType(first->ContentType());
            }
        }
    }
}

}  // namespace keurvink
