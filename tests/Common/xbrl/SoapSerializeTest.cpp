/*
 * Checks how a SOAP message is turned into the header lines and body bytes of an HTTP request.
 * Each test fills a message with BuildSoapMessage, sometimes adds an attachment, and compares
 * HeaderSource, RequestStream, RequestSource and TotalSize with one another or with exact text.
 * The results are cached and the multipart boundary is made from the clock, so the order of
 * reading, changing and setting the clock matters in several tests.
 */
#include <gtest/gtest.h>

#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink {
namespace {

// Seven lines without a closing line break; the tests add "\r\n" where the message puts one after
// the XML.
const std::string Envelope =
    "<?xml version=\"1.0\"?>\r\n<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
    " <soapenv:Body>\r\n  <aanleverRequest>\r\n  </aanleverRequest>\r\n </soapenv:Body>\r\n</soapenv:Envelope>";

// 31 December, 14:42:59.999.
TDateTime FixedNow()
{
    return EncodeDateTime({2015, 12, 31, 14, 42, 59, 999});
}

TEST(SoapSerialize, ASinglePartBodyIsTheXmlTextAlone)
{
    TclSoapMessage message;
    message.BuildSoapMessage(Envelope, "urn:action");
    const TBytes body = message.RequestStream()->ReadToEnd();
    EXPECT_EQ(StringOfBytes(body), Envelope + "\r\n");
    EXPECT_EQ(message.TotalSize(), static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(message.HeaderSource().Lines(),
              (std::vector<std::string>{"Accept: */*", "Content-Length: " + std::to_string(body.size()),
                                        "Content-Type: text/xml; charset=utf-8", "SOAPAction: urn:action"}));
    EXPECT_EQ(message.RequestSource().Text(), Envelope + "\r\n");
    // The break at the end closes the seventh line and doesn't open an eighth.
    EXPECT_EQ(message.RequestSource().Count(), 7);
}

TEST(SoapSerialize, AnAttachmentMakesAMultipartBodyWithABoundary)
{
    TclSoapMessage message;
    message.Clock = &FixedNow;
    message.BuildSoapMessage(Envelope, "urn:action");
    // The ID given to the XML part returns twice: as its Content-ID and as the start parameter of
    // the multipart Content-Type.
    dynamic_cast<TclXmlItem*>(message.Items(0))->SetContentID("<envelope>");
    TclAttachmentItem* attachment = message.AddAttachment();
    attachment->SetContentType("application/octet-stream");
    attachment->ExtraFields().Add("X-Part: two");
    int loads = 0;
    message.OnLoadData = [&](TObject*, TclHttpRequestItem* AItem, std::unique_ptr<TStream>& AData) {
        EXPECT_EQ(AItem, attachment);
        ++loads;
        AData = std::make_unique<TMemoryStream>(std::string_view("\x01\x02payload"));
        AData->SetPosition(3);  // read from its start all the same
    };
    EXPECT_EQ(message.Header().ContentType(), "multipart/related");

    // The 27 dashes are followed by month, day, hour, minute and second as two hex digits each:
    // 12, 31, 14, 42, 59 give 0C 1F 0E 2A 3B. The milliseconds fill the last two places with their
    // leading digits, so 999, which is 3E7, ends as 3E. The year plays no part.
    const std::string boundary = std::string(27, '-') + "0C1F0E2A3B3E";
    // Fetched before Boundary is checked, because building the header makes the boundary; Boundary
    // itself only reports it and is empty until then.
    const auto& header = message.HeaderSource().Lines();
    EXPECT_EQ(message.Header().Boundary(), boundary);
    EXPECT_NE(std::find(header.begin(), header.end(),
                        "Content-Type: multipart/related; boundary=" + boundary +
                            "; type=\"text/xml\"; start=\"<envelope>\""),
              header.end());

    const std::string body = StringOfBytes(message.RequestStream()->ReadToEnd());
    // The line break before a later delimiter belongs to that delimiter, not to the part. The XML
    // therefore ends with its own "\r\n" and a second one follows, while the binary part keeps
    // exactly its nine bytes.
    const std::string expected = "--" + boundary + "\r\n" +
                                 "Content-Type: text/xml; charset=utf-8\r\nContent-ID: <envelope>\r\n\r\n" + Envelope + "\r\n" +
                                 "\r\n--" + boundary + "\r\n" +
                                 "Content-Type: application/octet-stream\r\nX-Part: two\r\n\r\n\x01\x02payload" +
                                 "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(body, expected);
    EXPECT_EQ(message.TotalSize(), static_cast<std::int64_t>(expected.size()));
    EXPECT_GT(loads, 1);  // asked every time the bytes are needed
    EXPECT_NE(std::find(header.begin(), header.end(), "Content-Length: " + std::to_string(expected.size())),
              header.end());
}

TEST(SoapSerialize, CachesHoldUntilTheNextChange)
{
    TclSoapMessage message;
    message.BuildSoapMessage(Envelope, "urn:action");
    message.AddAttachment();
    // Text and boundary are kept as copies, so they still hold the old values once the caches have
    // been dropped.
    const std::string first = message.RequestSource().Text();
    const std::string boundary = message.Header().Boundary();
    // No clock is set here, so only the form can be checked: 27 dashes and 12 hex digits make 39.
    ASSERT_EQ(boundary.size(), 39u);
    EXPECT_EQ(boundary.substr(0, 27), std::string(27, '-'));
    EXPECT_TRUE(std::all_of(boundary.begin() + 27, boundary.end(),
                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'); }));
    // The header derives the content length; the body keeps its boundary.
    message.HeaderSource();
    EXPECT_EQ(message.Header().Boundary(), boundary);
    EXPECT_EQ(message.RequestSource().Text(), first);

    // A change drops the caches and the boundary.
    message.SetIdName("Ident");
    EXPECT_EQ(message.Header().Boundary(), "");
    // The new time shows because the boundary was already dropped and is made afresh by the next
    // read. Six milliseconds are padded to 06.
    message.Clock = [] { return EncodeDateTime({2020, 1, 2, 3, 4, 5, 6}); };
    EXPECT_NE(message.RequestSource().Text(), first);
    EXPECT_EQ(message.Header().Boundary(), std::string(27, '-') + "010203040506");
}

// A line break in a value would start a header line of its own.
TEST(SoapSerialize, HeaderValuesWithLineBreaksAreRefused)
{
    // A lone "\n" or "\r" is refused just like the pair.
    for (const std::string value : {"first\r\nSecond: injected", "a\nb", "a\rb"}) {
        TclSoapMessage message;
        message.BuildSoapMessage(Envelope, "urn:action");
        // The setter takes the value as it is; the refusal comes when the header is built. After a
        // plain value is set, the same message builds normally, so the failure leaves nothing
        // behind.
        message.Header().SetUserAgent(value);
        EXPECT_THROW(message.HeaderSource(), Exception) << value;
        message.Header().SetUserAgent("plain");
        EXPECT_NE(std::find(message.HeaderSource().Lines().begin(), message.HeaderSource().Lines().end(),
                            "User-Agent: plain"),
                  message.HeaderSource().Lines().end());
    }
}

TEST(SoapSerialize, ItemBytesFollowTheirCharacterSet)
{
    TclSoapMessage message;
    message.BuildSoapMessage("<a>caf\xC3\xA9 \xE2\x82\xAC</a>", "");
    auto* item = dynamic_cast<TclXmlItem*>(message.Items(0));
    // Without a character set the bytes are UTF-8, as XML's own default,
    // and the Content-Type says so.
    EXPECT_EQ(StringOfBytes(item->GetData()->ReadToEnd()), "<a>caf\xC3\xA9 \xE2\x82\xAC</a>\r\n");
    // Counted in bytes, not characters: 3 for <a>, 3 for caf, 2 for the accented e, 1 for the
    // space, 3 for the euro sign, 4 for </a> and 2 for the added line break.
    EXPECT_EQ(item->GetSize(), 18);
    const auto& header = message.HeaderSource().Lines();
    EXPECT_NE(std::find(header.begin(), header.end(), "Content-Type: text/xml; charset=utf-8"), header.end());
    EXPECT_EQ(message.RequestSource().Lines(), (std::vector<std::string>{"<a>caf\xC3\xA9 \xE2\x82\xAC</a>"}));
    // In this set the accented e and the euro sign take one byte each, E9 and 80. RequestSource
    // still returns UTF-8, so its lines stay the same while the bytes sent differ.
    item->SetCharSet("windows-1252");
    EXPECT_EQ(StringOfBytes(item->GetData()->ReadToEnd()), "<a>caf\xE9 \x80</a>\r\n");
    // Read back in the body's own character set.
    EXPECT_EQ(message.RequestSource().Lines(), (std::vector<std::string>{"<a>caf\xC3\xA9 \xE2\x82\xAC</a>"}));
    // The body read back as text: a byte-order mark selects its decoding.
    item->SetCharSet("utf-8");
    item->SetXmlData("\xEF\xBB\xBF<b>\xC3\xA9</b>");
    // The mark steers the decoding and is then left out of the text. Under utf-16 the same item
    // gives the same single line.
    EXPECT_EQ(message.RequestSource().Lines(), (std::vector<std::string>{"<b>\xC3\xA9</b>"}));
    item->SetCharSet("utf-16");
    EXPECT_EQ(message.RequestSource().Lines(), (std::vector<std::string>{"<b>\xC3\xA9</b>"}));
}

}  // namespace
}  // namespace keurvink
