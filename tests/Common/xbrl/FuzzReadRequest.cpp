// Reading a request from arbitrary bytes: no crash, no leak, no hang; a
// read that fails leaves the message exactly as it was, and a read that
// succeeds gives a message that is written as a request that reads back
// to the same XML and is written again byte for byte.
//
// Input: one byte for the read size of the multipart reader, then the
// transport header lines, an empty line (CR LF CR LF) and the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "keurvink/xbrl/clSoapMessage.h"

namespace {

// The items as read: their fields and XML.
std::string ItemsOf(const keurvink::TclSoapMessage& AMessage)
{
    std::string items;
    for (int i = 0; i < AMessage.Count(); ++i) {
        const auto& item = dynamic_cast<const keurvink::TclSoapMessageItem&>(*AMessage.Items(i));
        items += item.ContentType() + item.CharSet() + item.ContentID() + item.ExtraFields().Text();
        if (const auto* xml = dynamic_cast<const keurvink::TclXmlItem*>(&item)) {
            items += xml->XmlData();
        }
        items += "\n";
    }
    return items;
}

// The XML of the items, in order.
std::string XmlOf(const keurvink::TclSoapMessage& AMessage)
{
    std::string texts;
    for (int i = 0; i < AMessage.Count(); ++i) {
        const auto* xml = dynamic_cast<const keurvink::TclXmlItem*>(AMessage.Items(i));
        texts += (xml != nullptr ? xml->XmlData() : std::string("(attachment)")) + "\n";
    }
    return texts;
}

std::string StateOf(const keurvink::TclSoapMessage& AMessage)
{
    keurvink::TStringList header;
    AMessage.Header().WriteLines(header);
    return header.Text() + AMessage.Header().CharSet() + "\n" + ItemsOf(AMessage);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace keurvink;
    if (ASize == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(AData) + 1, ASize - 1);
    const std::size_t split = input.find("\r\n\r\n");
    const std::string_view headerText = input.substr(0, split);
    const std::string_view bodyBytes = split == std::string_view::npos ? std::string_view() : input.substr(split + 4);

    TclSoapMessage message;
    message.BatchSize = AData[0] % 64;
    message.ReadLimits.MaxBodySize = 1 << 20;
    message.ReadLimits.MaxParts = 64;
    message.BuildSoapMessage("<a/>", "urn:before");
    message.AddAttachment()->SetContentID("<before>");
    message.OnSaveData = [](TObject*, TclHttpRequestItem*, std::unique_ptr<TStream>& AData) {
        AData = std::make_unique<TMemoryStream>();
    };
    message.OnDataAdded = [](TObject*, TclHttpRequestItem*, TStream& AData) { AData.ReadToEnd(); };

    std::string before = StateOf(message);
    TStringList header;
    header.SetText(headerText);
    try {
        message.SetHeaderSource(header);
    } catch (const EclSoapMessageError&) {
        if (StateOf(message) != before) {
            __builtin_trap();
        }
    }
    before = StateOf(message);
    TMemoryStream body(bodyBytes);
    try {
        message.SetRequestStream(body);
    } catch (const EclSoapMessageError&) {
        if (StateOf(message) != before || message.IsParsing()) {
            __builtin_trap();
        }
        return 0;
    }
    // What was read is written again, and what is written reads back to
    // items with the same XML, which write the same request again, byte for
    // byte (the first writing may tidy the header fields: a part without a
    // character set gets UTF-8's, and a byte beyond ASCII in a field a "?").
    // Attachments' bytes come from OnLoadData.
    message.OnLoadData = [](TObject*, TclHttpRequestItem*, std::unique_ptr<TStream>& AData) {
        AData = std::make_unique<TMemoryStream>(std::string_view("bytes"));
    };
    const TStringList written = message.HeaderSource();
    const TBytes writtenBody = message.RequestStream()->ReadToEnd();
    TclSoapMessage again;
    again.OnSaveData = message.OnSaveData;
    again.OnDataAdded = message.OnDataAdded;
    again.OnLoadData = message.OnLoadData;
    again.SetHeaderSource(written);  // an error escaping here ends the run
    TMemoryStream writtenStream(writtenBody);
    again.SetRequestStream(writtenStream);
    if (XmlOf(again) != XmlOf(message) || again.HeaderSource().Text() != written.Text() ||
        again.RequestStream()->ReadToEnd() != writtenBody) {
        __builtin_trap();
    }
    return 0;
}
