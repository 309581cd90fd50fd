// Reading a received SOAP request: which part holds the envelope, the
// part headers of the items, and the envelope's text decoded whole.
#include <algorithm>
#include "keurvink/Strings.h"

#include "clHttpHeaderFields.h"
#include "clMultipartReader.h"
#include "keurvink/xbrl/clSoapMessage.h"
#include "keurvink/xbrl/clSoapXmlUtils.h"

namespace keurvink {
namespace {

// Marked as not returning, so callers can use it as the end of a branch.
[[noreturn]] void Malformed(const std::string& AText)
{
    throw EclSoapMessageError(AText, soaperror::MalformedRequest);
}

}  // namespace

std::unique_ptr<TclHttpRequestHeader> TclSoapMessageHeader::NewOfSameClass() const
{
    return std::make_unique<TclSoapMessageHeader>();
}

// SOAPAction is used up here. Content-Type gives its start and type parameters to this class and
// then still goes to the base, which has to see the whole field.
bool TclSoapMessageHeader::ReadField(const TclHeaderField& AField)
{
    if (AsciiSameText(AField.Name, "SOAPAction")) {
        SetSoapAction(AField.Value);
        return true;
    }
    if (AsciiSameText(AField.Name, "Content-Type")) {
        const headerfields::TContentType type = headerfields::ParseContentType(AField.Value);
        SetStart(type.Parameter("start"));
        SetSubType(type.Parameter("type"));
    }
    return TclHttpRequestHeader::ReadField(AField);
}

void TclSoapMessageItem::ReadPartHeader(const TStringList&, const TclHeaderFieldList& AFieldList)
{
    // Merging works on a copy, as the caller's list is const. It comes first so that the loop and
    // the later lookups see the merged fields.
    TclHeaderFieldList fields = AFieldList;
    headerfields::MergeRepeatedFields(fields, FKnownFields,
                                      {"Content-Type", "Content-ID", "Content-Location", "Content-Transfer-Encoding"},
                                      "a part header of the request body");
    std::string contentType;
    std::string charSet;
    TStringList extra;
    for (const TclHeaderField& field : fields) {
        if (AsciiSameText(field.Name, "Content-Type")) {
            const headerfields::TContentType type = headerfields::ParseContentType(field.Value);
            contentType = type.MainValue;
            charSet = type.Parameter("charset");
        } else if (!AsciiSameText(field.Name, "Content-ID") && !AsciiSameText(field.Name, "Content-Location") &&
                   !AsciiSameText(field.Name, "Content-Transfer-Encoding")) {
            extra.Add(field.Name + ": " + field.Value);
        }
    }
    // The fields are parsed before the first setter runs, so an error in parsing leaves the item
    // unchanged.
    TclUpdateBracket bracket(Owner());
    // A part without a Content-Type ends with an empty type here, not with the constructor's
    // "text/xml".
    SetContentType(std::move(contentType));
    SetCharSet(std::move(charSet));
    SetContentID(headerfields::FindField(fields, "Content-ID"));
    SetContentLocation(headerfields::FindField(fields, "Content-Location"));
    SetContentTransferEncoding(headerfields::FindField(fields, "Content-Transfer-Encoding"));
    if (FExtraFields.Lines() != extra.Lines()) {
        FExtraFields.Assign(extra);
    }
}

// Only collects raw bytes. A block may end in the middle of a multi-byte character, so decoding
// waits for FinishPartData.
void TclXmlItem::AppendPartData(const std::uint8_t* AData, int ACount)
{
    FPartBytes.append(reinterpret_cast<const char*>(AData), static_cast<std::size_t>(ACount));
}

void TclXmlItem::FinishPartData()
{
    std::string bytes;
    // Swapping empties the member before decoding, so no old bytes remain in the item even when
    // the decoder throws.
    bytes.swap(FPartBytes);
    std::string text;
    try {
        text = platform::DecodeXmlText(std::move(bytes), CharSet());
    } catch (const platform::EXmlError& error) {
        throw EclSoapMessageError("The XML part of the request cannot be read: " + error.Message(),
                                  soaperror::UndecodableXmlPart);
    }
    SetXmlData(std::move(text));
    // The listener gets the decoded text and not the bytes received. The stream is made only when
    // someone listens.
    if (Owner().OnDataAdded) {
        TMemoryStream data(XmlData());
        RaiseOwnerDataAdded(data);
    }
}

void TclAttachmentItem::AppendPartData(const std::uint8_t* AData, int ACount)
{
    // Without a stream the bytes of the part are dropped and reading goes on.
    if (TStream* data = OwnerPartDataStream(true)) {
        data->WriteBuffer(AData, static_cast<std::size_t>(ACount));
    }
}

void TclAttachmentItem::FinishPartData()
{
    TStream* data = OwnerPartDataStream(false);
    if (data != nullptr && Owner().OnDataAdded) {
        // Writing left the position at the end, so it is set back for the listener to read from
        // the start.
        data->SetPosition(0);
        RaiseOwnerDataAdded(*data);
    }
}

// Reads a body that is one envelope without parts. A body without a Content-Type is accepted; a
// named type must be one for envelopes. The item takes its character set from the message header,
// and this must happen before FinishPartData decodes with it.
void TclSoapMessage::ReadSinglePartBody(TStream& AStream)
{
    const std::string& type = Header().ContentType();
    if (!type.empty() && !headerfields::IsEnvelopeContentType(type)) {
        Malformed("A request body of Content-Type " + type + " holds no SOAP envelope");
    }
    auto* item = static_cast<TclXmlItem*>(AddReadItem(std::make_unique<TclXmlItem>(*this)));
    if (!type.empty()) {
        item->SetContentType(type);
    }
    item->SetCharSet(Header().CharSet());
    // The block size is BatchSize but at least 65536: a BatchSize of 0 or 1000 gives 65536, and
    // 100000 stays 100000.
    TBodyInput input(AStream, std::max<std::size_t>(static_cast<std::size_t>(std::max(BatchSize, 1)), 65536),
                     ReadLimits.MaxBodySize);
    // Reserving only saves regrowth. A stream that claims more than MaxPartSize gets no memory in
    // advance; the loop below decides by the bytes really read.
    if (const std::int64_t remaining = AStream.Size() - AStream.Position();
        remaining > 0 && remaining <= ReadLimits.MaxPartSize) {
        item->ReservePartData(static_cast<std::size_t>(remaining));
    }
    TBytes block;
    std::int64_t size = 0;
    while (input.ReadBlock(block)) {
        size += static_cast<std::int64_t>(block.size());
        // Checked before the block is added, so the item never collects more than MaxPartSize
        // bytes. A part of exactly that size passes.
        if (size > ReadLimits.MaxPartSize) {
            throw EclSoapMessageError("The XML part of the request is larger than " +
                                          std::to_string(ReadLimits.MaxPartSize) + " bytes",
                                      soaperror::RequestTooLarge);
        }
        item->AppendPartData(block.data(), static_cast<int>(block.size()));
        block.clear();
    }
    item->FinishPartData();
}

// Picks the item class for a part from the message header, the part's own fields and the parts
// read so far. At most the root part becomes an XML item; the others become attachments.
TclHttpRequestItem* TclSoapMessage::CreateItemForPart(const TStringList&, const TclHeaderFieldList& AFieldList)
{
    const std::string id = headerfields::FindField(AFieldList, "Content-ID");
    // A reference to a part by its Content-ID, the start parameter among
    // them, must not have two parts to choose from.
    if (!id.empty()) {
        for (const auto& read : ReadItems()) {
            const auto* item = dynamic_cast<const TclSoapMessageItem*>(read.get());
            if (item != nullptr && AsciiSameText(item->ContentID(), id)) {
                Malformed("Two parts of the request body have the Content-ID " + id);
            }
        }
    }
    // A body read without a Content-Type is taken for multipart/related.
    const std::string& bodyType = Header().ContentType();
    if (bodyType.empty() || AsciiSameText(bodyType, "multipart/related")) {
        // Without a start parameter the first part is the root.
        const bool root = Header().Start().empty() ? ReadItems().empty() : AsciiSameText(id, Header().Start());
        const std::string type =
            headerfields::ParseContentType(headerfields::FindField(AFieldList, "Content-Type")).MainValue;
        // Being the root is not enough: a root whose type is not one for envelopes is kept as an
        // attachment. The same holds for all parts when the body is of another type than
        // multipart/related.
        if (root && headerfields::IsEnvelopeContentType(type)) {
            return AddReadItem(std::make_unique<TclXmlItem>(*this), true);
        }
    }
    return AddReadItem(std::make_unique<TclAttachmentItem>(*this));
}

}  // namespace keurvink
