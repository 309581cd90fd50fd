/*
 * Feeds header lines and body bytes to a message and checks the items, events and error codes that
 * come out. The header goes in first, since its content type, boundary and start decide how the
 * body is split and which part becomes the XML item. A refused read must leave the message as it
 * was, which StateOf shows by comparing snapshots taken before and after. The last test closes the
 * circle: what one message writes, another reads into equal items and writes again byte for byte.
 * Small batch sizes make characters and delimiters fall across read blocks.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>

#include "ErrorCode.h"
#include "SoapSamples.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink {
namespace {

// Each string is added as one line, so the CR in the control character case below reaches the
// parser inside its line instead of splitting it into two valid fields.
TStringList LinesOf(const std::vector<std::string>& ALines)
{
    TStringList lines;
    for (const std::string& line : ALines) {
        lines.Add(line);
    }
    return lines;
}

// The order matters, because the body is split by the boundary that the header gives. The stream
// lives only for the length of this call, so the message must have taken all it needs when
// SetRequestStream returns.
void Read(TclSoapMessage& AMessage, const std::vector<std::string>& AHeader, const std::string& ABody)
{
    AMessage.SetHeaderSource(LinesOf(AHeader));
    TMemoryStream body(ABody);
    AMessage.SetRequestStream(body);
}

int CodeOf(const std::function<void()>& AAction)
{
    return test::ErrorCodeOf<EclSoapMessageError>(AAction);
}

// One letter per item, X for an XML item and A for an attachment.
std::string KindsOf(const TclSoapMessage& AMessage)
{
    std::string kinds;
    for (int i = 0; i < AMessage.Count(); ++i) {
        kinds += dynamic_cast<const TclXmlItem*>(AMessage.Items(i)) != nullptr ? 'X' : 'A';
    }
    return kinds;
}

// The cast to a reference throws std::bad_cast when the item is an attachment, so a wrong kind
// ends the test at once instead of giving a null pointer.
const TclXmlItem& XmlItem(const TclSoapMessage& AMessage, int AIndex = 0)
{
    return dynamic_cast<const TclXmlItem&>(*AMessage.Items(AIndex));
}

const TclSoapMessageItem& Item(const TclSoapMessage& AMessage, int AIndex)
{
    return dynamic_cast<const TclSoapMessageItem&>(*AMessage.Items(AIndex));
}

// Everything a read could change: the header's fields and every item.
std::string StateOf(const TclSoapMessage& AMessage)
{
    // A snapshot covers only what is put into the text here. The data of attachments and settings
    // such as BatchSize are not in it, so a field that a read learns to change has to be added, or
    // a failed read could alter it unnoticed.
    TStringList header;
    AMessage.Header().WriteLines(header);
    std::string state = header.Text() + "charset " + AMessage.Header().CharSet() + "\n";
    for (int i = 0; i < AMessage.Count(); ++i) {
        const TclSoapMessageItem& item = Item(AMessage, i);
        // The kind letter is included so that an attachment and an XML item with the same fields
        // still give different snapshots.
        state += KindsOf(AMessage).substr(static_cast<std::size_t>(i), 1) + " " + item.ContentType() + " " +
                 item.CharSet() + " " + item.ContentID() + " " + item.ExtraFields().Text();
        if (const auto* xml = dynamic_cast<const TclXmlItem*>(&item)) {
            state += xml->XmlData();
        }
        state += "\n";
    }
    return state;
}

// Writes the low byte first and a zero after it, so "<" becomes 3C 00. This also holds for the
// Latin-1 range: E9 becomes E9 00, which is the letter é. No byte-order mark is written; a case
// that needs one puts FF FE in front.
std::string Utf16Le(std::string_view AAscii)
{
    std::string bytes;
    for (const char c : AAscii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

TEST(SoapReadHeader, FieldsGoToTheirPropertiesAndParametersAreUnquoted)
{
    TclSoapMessage message;
    // The request line is passed over, field names match in any case, and reading stops at the
    // empty line. Content-Type is folded over three lines, led by a tab or by blanks, and still
    // makes one field with three parameters.
    message.SetHeaderSource(LinesOf({
        "POST /soap/aanlever HTTP/1.1",
        "Host: example.nl",
        "content-type: multipart/related;",
        "\tboundary=\"==b\\\"q (x)==\"; type=\"text/xml\";",
        "   start=\"<root;1@x>\"",
        "SOAPAction: \"urn:act\"",
        "X-Trace: one",
        "Accept: text/xml",
        "x-TRACE: two",
        "Accept: application/soap+xml",
        "User-Agent: a long",
        "  agent name",
        "",
        "Ignored: after the empty line",
    }));
    // This is a reference, not a copy. The later reads in this test are checked through it, so
    // SetHeaderSource has to refill the same header object.
    const TclSoapMessageHeader& header = message.Header();
    EXPECT_EQ(header.Host(), "example.nl");
    EXPECT_EQ(header.ContentType(), "multipart/related");
    // A backslash inside the quoted string escapes the character after it: the quote after b stays
    // in the value, and only the backslash and the outer quotes go.
    EXPECT_EQ(header.Boundary(), "==b\"q (x)==");
    EXPECT_EQ(header.SubType(), "text/xml");
    // The semicolon lies inside quotes, so it does not end the parameter.
    EXPECT_EQ(header.Start(), "<root;1@x>");
    EXPECT_EQ(header.CharSet(), "");
    // Only the parameters of Content-Type lose their quotes; the value of SOAPAction is kept as it
    // was sent.
    EXPECT_EQ(header.SoapAction(), "\"urn:act\"");
    // Repeated Accept fields are joined into one list in their order, unlike a repeated
    // Content-Type or SOAPAction, which the next test expects to be refused.
    EXPECT_EQ(header.Accept(), "text/xml, application/soap+xml");
    EXPECT_EQ(header.UserAgent(), "a long agent name");
    // Fields without a property of their own stay whole lines, with their spelling, their order
    // and their repeats.
    EXPECT_EQ(header.ExtraFields().Lines(), (std::vector<std::string>{"X-Trace: one", "x-TRACE: two"}));

    // Senders that do not quote: a value runs to the next ";".
    message.SetHeaderSource(LinesOf({"Content-Type: multipart/related; boundary=" + std::string(27, '-') +
                                     "0C1F0E2A3B3E; type=text/xml; start=<envelope>"}));
    EXPECT_EQ(header.Boundary(), std::string(27, '-') + "0C1F0E2A3B3E");
    EXPECT_EQ(header.Start(), "<envelope>");
    EXPECT_EQ(header.Accept(), "*/*");  // the header was cleared first
    EXPECT_EQ(header.Host(), "");
    // Blanks around the equals sign and before a semicolon are dropped, and the last semicolon
    // does not start a parameter without a name.
    message.SetHeaderSource(LinesOf({"Content-Type: text/xml ; charset = utf-8 ;"}));
    EXPECT_EQ(header.ContentType(), "text/xml");
    EXPECT_EQ(header.CharSet(), "utf-8");
    EXPECT_EQ(header.Boundary(), "");
    // Apostrophes do not quote (RFC 2045): they belong to the value.
    message.SetHeaderSource(LinesOf({"Content-Type: multipart/related; boundary='b'"}));
    EXPECT_EQ(header.Boundary(), "'b'");
}

TEST(SoapReadHeader, AHeaderThatDoesNotParseChangesNothing)
{
    struct TCase {
        const char* Name;
        std::vector<std::string> Lines;
        int Code;
    };
    // With its name, colon and blank the line is 8 + 8192 = 8200 characters, over the limit of
    // 8192. The 201 lines below it are one more than the 200 allowed.
    const std::string longLine = "X-Long: " + std::string(8192, 'a');
    std::vector<std::string> manyLines(201, "X-Many: 1");
    // Names are compared without regard to case, so boundary and BOUNDARY are the same parameter
    // given twice. The table holds its own copies of the lines, so shortening manyLines after the
    // loop does not touch it.
    const TCase cases[] = {
        {"a line without a colon", {"Host: a", "no colon here"}, soaperror::MalformedRequest},
        {"a blank before the colon", {"Content-Type : text/xml"}, soaperror::MalformedRequest},
        {"a continuation first", {" boundary=b"}, soaperror::MalformedRequest},
        {"a control character", {"Host: a\rInjected: b"}, soaperror::MalformedRequest},
        {"an unclosed quoted string", {"Content-Type: multipart/related; boundary=\"b"}, soaperror::MalformedRequest},
        {"text after a quoted string", {"Content-Type: multipart/related; boundary=\"b\"c"},
         soaperror::MalformedRequest},
        {"a parameter without a value", {"Content-Type: text/xml; charset"}, soaperror::MalformedRequest},
        {"a parameter twice", {"Content-Type: multipart/related; boundary=a; BOUNDARY=b"}, soaperror::MalformedRequest},
        {"Content-Type twice", {"Content-Type: text/xml", "content-type: multipart/related; boundary=b"},
         soaperror::MalformedRequest},
        {"SOAPAction twice", {"SOAPAction: a", "SOAPAction: b"}, soaperror::MalformedRequest},
        {"a line too long", {longLine}, soaperror::RequestTooLarge},
        {"too many lines", manyLines, soaperror::RequestTooLarge},
    };
    // One message serves all the cases. It is filled first, so that a header cleared before the
    // parse succeeds would show in the snapshot.
    TclSoapMessage message;
    message.BuildSoapMessage(test::DummyRequest, "urn:before");
    message.Header().SetHost("before.example");
    const std::string before = StateOf(message);
    int changes = 0;
    message.OnChanged = [&](TObject*) { ++changes; };
    for (const TCase& c : cases) {
        EXPECT_EQ(CodeOf([&] { message.SetHeaderSource(LinesOf(c.Lines)); }), c.Code) << c.Name;
        EXPECT_EQ(StateOf(message), before) << c.Name;
    }
    // A refused header must not notify either: no listener hears of a change that did not happen.
    EXPECT_EQ(changes, 0);
    // Exactly at the limits is allowed.
    manyLines.pop_back();
    // These two calls stand without a check of a code, since an exception that escapes fails the
    // test.
    message.SetHeaderSource(LinesOf(manyLines));
    message.SetHeaderSource(LinesOf({longLine.substr(0, 8192)}));
}

TEST(SoapReadBody, BodiesBecomeAnXmlItemAndAttachments)
{
    struct TCase {
        const char* Name;
        std::vector<std::string> Header;
        std::string Body;
        std::string Kinds;
        std::string Xml;  // item 0's XmlData
        std::string CharSet;  // item 0's CharSet
        // It comes last with a default, so that only the cases about cut characters need to give a
        // block size.
        int BatchSize = 8192;
    };
    const std::string related = "Content-Type: multipart/related; type=\"text/xml\"; boundary=b";
    // The CR LF at the end belongs to the delimiter that follows, not to the part, so the XML text
    // read from it has no line break.
    const std::string xmlPart = "--b\r\nContent-Type: text/xml\r\n\r\n<a/>\r\n";
    // Only the root becomes an XML item. It moves to index 0 even when it is the second part, and
    // a further text/xml part stays an attachment. The root is the part that start names, compared
    // without regard to case, or the first part when there is no start. A start that matches
    // nothing gives attachments only. An encoding declaration is rewritten to UTF-8 because
    // XmlData is UTF-8, while CharSet reports only what the content type said.
    const TCase cases[] = {
        {"text/xml without a charset", {"Content-Type: text/xml"}, "<a>caf\xC3\xA9</a>\r\n", "X",
         "<a>caf\xC3\xA9</a>\r\n", ""},
        {"text/xml with a quoted charset", {"Content-Type: text/xml; charset=\"UTF-8\""}, "<a>\xE2\x82\xAC</a>", "X",
         "<a>\xE2\x82\xAC</a>", "UTF-8"},
        {"UTF-16 with a byte-order mark", {"Content-Type: text/xml"}, "\xFF\xFE" + Utf16Le("<a>") + "\xE9" +
         std::string(1, '\0') + Utf16Le("</a>"), "X", "<a>\xC3\xA9</a>", ""},
        {"ISO-8859-1 by charset", {"Content-Type: text/xml; charset=ISO-8859-1"}, "<a>caf\xE9</a>", "X",
         "<a>caf\xC3\xA9</a>", "ISO-8859-1"},
        {"ISO-8859-1 by declaration", {"Content-Type: text/xml"},
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9</a>", "X",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>caf\xC3\xA9</a>", ""},
        {"SOAP 1.2", {"Content-Type: application/soap+xml; charset=utf-8; action=\"urn:a\""}, "<a/>", "X", "<a/>",
         "utf-8"},
        {"no header at all", {}, "<a/>", "X", "<a/>", ""},
        {"start names the second part",
         {"Content-Type: multipart/related; type=\"text/xml\"; boundary=\"==b:q (x)==\"; start=\"<root;1@x>\""},
         "--==b:q (x)==\r\nContent-Type: application/octet-stream\r\nContent-ID: <att@x>\r\n\r\nDATA\r\n"
         "--==b:q (x)==\r\nContent-Type: text/xml; charset=utf-8\r\nContent-ID: <ROOT;1@x>\r\n\r\n<a/>\r\n"
         "--==b:q (x)==--\r\n",
         "XA", "<a/>", "utf-8"},
        {"start names no part", {related + "; start=\"<other@x>\""},
         "--b\r\nContent-Type: text/xml\r\nContent-ID: <root@x>\r\n\r\n<a/>\r\n--b\r\n\r\nDATA\r\n--b--", "AA", "",
         ""},
        {"without start the first part is the root", {related},
         "--b\r\nContent-Type: text/xml\r\nContent-ID: <root@x>\r\n\r\n<a/>\r\n"
         "--b\r\nContent-Type: text/xml\r\n\r\n<b/>\r\n--b--",
         "XA", "<a/>", ""},
        {"a preamble, padding and text after the closing delimiter", {related},
         "preamble --b\r\n\r\n--b \t\r\nContent-Type: text/xml\r\n\r\n<a/>\r\n--b--\r\nepilogue\r\n" + xmlPart +
             "--b--",
         "X", "<a/>", ""},
        {"no Content-Type, but a delimiter first", {}, xmlPart + "--b--\r\n", "X", "<a/>", ""},
        {"a folded part header", {related},
         "--b\r\nContent-Type: text/xml;\r\n  charset=iso-8859-1\r\n\r\n<a>\xE9</a>\r\n--b--", "X", "<a>\xC3\xA9</a>",
         "iso-8859-1"},
        {"a part without a header", {"Content-Type: multipart/related; boundary=b"},
         "--b\r\n\r\n<a/>\r\n--b--", "A", "", ""},
        // Blocks of five bytes cut most of these two-byte characters in half.
        {"UTF-8 characters cut by the read blocks", {related},
         "--b\r\nContent-Type: text/xml\r\n\r\n<a>\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x82\xAC</a>\r\n--b--",
         "X", "<a>\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x82\xAC</a>", "", 1},
        {"UTF-16 cut by the read blocks", {related},
         "--b\r\nContent-Type: text/xml; charset=utf-16\r\n\r\n" + Utf16Le("<a>\xE9</a>") + "\r\n--b--", "X",
         "<a>\xC3\xA9</a>", "utf-16", 1},
    };
    for (const TCase& c : cases) {
        TclSoapMessage message;
        message.BatchSize = c.BatchSize;
        Read(message, c.Header, c.Body);
        ASSERT_EQ(KindsOf(message), c.Kinds) << c.Name;
        // The root stands first when there is one, so the first letter tells whether the message
        // has XML to check.
        if (c.Kinds[0] == 'X') {
            EXPECT_EQ(XmlItem(message).XmlData(), c.Xml) << c.Name;
            EXPECT_EQ(XmlItem(message).CharSet(), c.CharSet) << c.Name;
            EXPECT_NO_THROW(message.CheckXmlData()) << c.Name;
        } else {
            // Such a read succeeds all the same; that there is no envelope comes out only when the
            // XML is asked for.
            EXPECT_EQ(CodeOf([&] { message.CheckXmlData(); }), soaperror::NoXmlData) << c.Name;
        }
    }
}

TEST(SoapReadBody, TheBodyReadWithoutAHeaderIsWrittenAgainAsMultipart)
{
    TclSoapMessage message;
    Read(message, {}, "--b\r\nContent-Type: text/xml\r\n\r\n<a/>\r\n--b--\r\n");
    EXPECT_EQ(message.Header().ContentType(), "multipart/related");
    // Without a header the boundary can only come from the first delimiter line of the body, and
    // the read stores it in the header, where the writer finds it.
    EXPECT_EQ(message.Header().Boundary(), "b");
    // The part came in without a character set and goes out with utf-8 named, so the second
    // writing differs from the bytes that were read.
    EXPECT_EQ(StringOfBytes(message.RequestStream()->ReadToEnd()),
              "--b\r\nContent-Type: text/xml; charset=utf-8\r\n\r\n<a/>\r\n--b--\r\n");
}

TEST(SoapReadBody, AttachmentsGoToTheStreamsThatOnSaveDataHandsBack)
{
    // Bytes of a delimiter, but not a whole one, cut by blocks of three.
    const std::string payload = std::string("\x00\x01\r\n--\r\n-", 9) + "c\r\n\xFF";
    // The last part is empty: after the empty line that closes its header the next CR LF already
    // belongs to the closing delimiter, which leaves zero bytes of data.
    const std::string body = "--c\r\nContent-Type: text/xml; charset=utf-8\r\nContent-ID: <r>\r\n\r\n<a>\xC3\xA9</a>\r\n"
                             "--c\r\nContent-Type: application/octet-stream\r\nContent-ID: <one>\r\n"
                             "Content-Location: one.bin\r\nContent-Transfer-Encoding: binary\r\nx-CUSTOM: v\r\n\r\n" +
                             payload +
                             "\r\n--c\r\nContent-Type: text/plain\r\nContent-ID: <empty>\r\n\r\n"
                             "\r\n--c--\r\n";
    const std::vector<std::string> header = {"Content-Type: multipart/related; boundary=c; start=<r>"};
    // The second round has no OnSaveData. The attachments still become items with all their
    // fields, but their bytes have nowhere to go and are not announced.
    for (const bool withSaveData : {true, false}) {
        TclSoapMessage message;
        message.BatchSize = 3;
        int asked = 0;
        // The item pointers are kept to be compared with Items() after the read, so the handlers
        // must be given the very objects that the message ends up holding.
        std::vector<std::pair<TclHttpRequestItem*, std::string>> added;
        if (withSaveData) {
            message.OnSaveData = [&](TObject* Sender, TclHttpRequestItem*, std::unique_ptr<TStream>& AData) {
                EXPECT_EQ(Sender, &message);
                ++asked;
                AData = std::make_unique<TMemoryStream>();
            };
        }
        message.OnDataAdded = [&](TObject*, TclHttpRequestItem* AItem, TStream& AData) {
            // The stream has just been written to, so it must be rewound before it is handed over;
            // a handler that simply reads on would otherwise get nothing.
            EXPECT_EQ(AData.Position(), 0);
            added.emplace_back(AItem, StringOfBytes(AData.ReadToEnd()));
        };
        Read(message, header, body);
        ASSERT_EQ(KindsOf(message), "XAA");
        EXPECT_EQ(Item(message, 1).ContentID(), "<one>");
        EXPECT_EQ(Item(message, 1).ContentType(), "application/octet-stream");
        EXPECT_EQ(Item(message, 1).ContentLocation(), "one.bin");
        EXPECT_EQ(Item(message, 1).ContentTransferEncoding(), "binary");
        EXPECT_EQ(Item(message, 1).ExtraFields().Lines(), std::vector<std::string>{"x-CUSTOM: v"});
        EXPECT_EQ(Item(message, 2).ContentType(), "text/plain");
        // The XML text is handed over in UTF-8; an empty part asks for no
        // stream and so is not announced.
        std::vector<std::pair<TclHttpRequestItem*, std::string>> expected = {{message.Items(0), "<a>\xC3\xA9</a>"}};
        if (withSaveData) {
            expected.emplace_back(message.Items(1), payload);
        }
        EXPECT_EQ(added, expected);
        // The XML item asks for no stream and neither does the empty part, so of three parts only
        // one asks.
        EXPECT_EQ(asked, withSaveData ? 1 : 0);
    }
}

TEST(SoapReadBody, AMalformedRequestChangesNothing)
{
    struct TCase {
        const char* Name;
        std::vector<std::string> Header;
        std::string Body;
        int Code;
        // Limits stays at its defaults unless a case sets it, so the malformed cases cannot fail
        // on a size by accident.
        TclRequestLimits Limits = {};
    };
    const std::string related = "Content-Type: multipart/related; boundary=b";
    const std::string xmlPart = "--b\r\nContent-Type: text/xml\r\n\r\n<a/>\r\n";
    // Starts from the default limits and changes a single one, so that a case can only trip over
    // the limit it is about.
    auto limits = [](auto AChange) {
        TclRequestLimits limits;
        AChange(limits);
        return limits;
    };
    // The sizes lie just over their limits where that is easy to arrange: a boundary of 71
    // characters against 70, a part of 11 bytes against 10, three parts against two, and the line
    // "A: 123456" of 9 characters against 8. The Content-IDs of two parts differ only in case and
    // so count as the same. Delimiters need CR LF, so a body with LF alone has none.
    const TCase cases[] = {
        {"multipart without a boundary", {"Content-Type: multipart/related; start=<r>"}, xmlPart + "--b--",
         soaperror::MalformedRequest},
        {"a boundary over 70 characters", {"Content-Type: multipart/related; boundary=" + std::string(71, 'b')},
         "--" + std::string(71, 'b') + "\r\n\r\n\r\n--" + std::string(71, 'b') + "--", soaperror::MalformedRequest},
        {"no closing delimiter", {related}, xmlPart + "--b\r\n\r\nDATA", soaperror::MalformedRequest},
        {"no closing delimiter after a delimiter", {related}, xmlPart + "--b", soaperror::MalformedRequest},
        {"a part header without the empty line", {related}, "--b\r\nContent-Type: text/xml\r\n",
         soaperror::MalformedRequest},
        {"a delimiter inside a part header", {related}, "--b\r\nContent-Type: text/xml\r\n--b--\r\n",
         soaperror::MalformedRequest},
        {"text after the boundary", {related}, "--bb\r\n\r\n<a/>\r\n--b--", soaperror::MalformedRequest},
        {"no delimiter at all", {related}, "<a/>", soaperror::MalformedRequest},
        {"lines ending in LF alone", {related}, "--b\nContent-Type: text/xml\n\n<a/>\n--b--\n",
         soaperror::MalformedRequest},
        {"no part", {related}, "--b--\r\n", soaperror::MalformedRequest},
        {"a part header line that is no field", {related}, "--b\r\nnot a field\r\n\r\n<a/>\r\n--b--",
         soaperror::MalformedRequest},
        {"a part header with Content-ID twice", {related},
         "--b\r\nContent-ID: <a>\r\nContent-ID: <b>\r\n\r\n<a/>\r\n--b--", soaperror::MalformedRequest},
        {"two parts with one Content-ID", {related + "; start=<r>"},
         "--b\r\nContent-Type: text/xml\r\nContent-ID: <r>\r\n\r\n<a/>\r\n"
         "--b\r\nContent-Type: text/xml\r\nContent-ID: <R>\r\n\r\n<b/>\r\n--b--",
         soaperror::MalformedRequest},
        {"a single part that is no envelope", {"Content-Type: application/json"}, "{}", soaperror::MalformedRequest},
        {"not UTF-8", {"Content-Type: text/xml"}, "<a>\xE9</a>", soaperror::UndecodableXmlPart},
        {"not what the charset says", {"Content-Type: text/xml; charset=us-ascii"}, "<a>\xC3\xA9</a>",
         soaperror::UndecodableXmlPart},
        {"an unknown charset", {related}, "--b\r\nContent-Type: text/xml; charset=x-none\r\n\r\n<a/>\r\n--b--",
         soaperror::UndecodableXmlPart},
        {"a body over its limit", {"Content-Type: text/xml"}, "<a>" + std::string(100, ' ') + "</a>",
         soaperror::RequestTooLarge, limits([](auto& l) { l.MaxBodySize = 100; })},
        {"a multipart body over its limit", {related}, xmlPart + "--b\r\n\r\n" + std::string(100, 'x') + "\r\n--b--",
         soaperror::RequestTooLarge, limits([](auto& l) { l.MaxBodySize = 100; })},
        {"a part over its limit", {related}, xmlPart + "--b\r\n\r\n" + std::string(11, 'x') + "\r\n--b--",
         soaperror::RequestTooLarge, limits([](auto& l) { l.MaxPartSize = 10; })},
        {"too many parts", {related}, xmlPart + xmlPart + xmlPart + "--b--", soaperror::RequestTooLarge,
         limits([](auto& l) { l.MaxParts = 2; })},
        {"too many part header lines", {related}, "--b\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n<a/>\r\n--b--",
         soaperror::RequestTooLarge, limits([](auto& l) { l.MaxHeaderLines = 2; })},
        {"a part header line too long", {related}, "--b\r\nA: 123456\r\n\r\n<a/>\r\n--b--",
         soaperror::RequestTooLarge, limits([](auto& l) { l.MaxLineLength = 8; })},
    };
    for (const TCase& c : cases) {
        TclSoapMessage message;
        message.BuildSoapMessage(test::DummyRequest, "urn:before");
        // A second item with a name of its own shows that the old attachments survive a failed
        // read as well, not only the XML.
        message.AddAttachment()->SetContentID("<kept>");
        message.OnSaveData = [](TObject*, TclHttpRequestItem*, std::unique_ptr<TStream>& AData) {
            AData = std::make_unique<TMemoryStream>();
        };
        // The header is read before the small limits are set, so they can bear only on the body.
        message.SetHeaderSource(LinesOf(c.Header));
        message.ReadLimits = c.Limits;
        // The snapshot is taken after the new header went in. A failing body therefore leaves that
        // header in place along with the old items; it does not bring back the header from before.
        const std::string before = StateOf(message);
        int changes = 0;
        message.OnChanged = [&](TObject*) { ++changes; };
        TMemoryStream body(c.Body);
        EXPECT_EQ(CodeOf([&] { message.SetRequestStream(body); }), c.Code) << c.Name;
        EXPECT_EQ(StateOf(message), before) << c.Name;
        EXPECT_EQ(changes, 0) << c.Name;
        // A flag left standing after an error would make the message look busy for good.
        EXPECT_FALSE(message.IsParsing()) << c.Name;
        // The message takes the next read as if nothing had happened.
        message.ReadLimits = {};
        message.SetHeaderSource(LinesOf({"Content-Type: text/xml"}));
        // The count starts again after the header, so that the one change expected below is that
        // of the body alone, although it replaces two items by one.
        changes = 0;
        TMemoryStream good("<b/>");
        message.SetRequestStream(good);
        EXPECT_EQ(XmlItem(message).XmlData(), "<b/>") << c.Name;
        EXPECT_EQ(changes, 1) << c.Name;
    }
}

TEST(SoapReadBody, AnErrorOfAHandlerPassesThroughAndChangesNothing)
{
    TclSoapMessage message;
    message.BuildSoapMessage(test::DummyRequest, "urn:before");
    message.SetHeaderSource(LinesOf({"Content-Type: multipart/related; boundary=b"}));
    const std::string before = StateOf(message);
    message.OnSaveData = [](TObject*, TclHttpRequestItem*, std::unique_ptr<TStream>&) {
        throw std::runtime_error("disk full");
    };
    // The XML part comes first and is complete when the handler throws on the second part. The old
    // items must still be there, so new ones cannot take their place before the whole body has
    // been read.
    TMemoryStream body("--b\r\nContent-Type: text/xml\r\n\r\n<a/>\r\n--b\r\n\r\nDATA\r\n--b--");
    // The exception arrives with its own type, not turned into an EclSoapMessageError, so a caller
    // can tell a failing handler from a bad request.
    EXPECT_THROW(message.SetRequestStream(body), std::runtime_error);
    EXPECT_EQ(StateOf(message), before);
}

TEST(SoapReadBody, LinesAreReadAsUtf8)
{
    TclSoapMessage message;
    message.SetHeaderSource(LinesOf({"Content-Type: text/xml"}));
    // Neither character has a place in the ANSI code page.
    message.SetRequestSource(LinesOf({"<a>\xC5\x91", "\xE2\x86\x92</a>"}));
    // Every line gets CR LF, the last one too, so the text ends in a line break that the list
    // itself did not hold.
    EXPECT_EQ(XmlItem(message).XmlData(), "<a>\xC5\x91\r\n\xE2\x86\x92</a>\r\n");
}

// What the message writes reads back into the same items, and those write
// the same bytes again.
TEST(SoapReadRoundTrip, WrittenMessagesReadBackIntoEqualItems)
{
    // The letter ő is in neither windows-1252 nor ISO-8859-1, and the euro sign is not in
    // ISO-8859-1, so the cases with those sets use the second text.
    const std::string unicode = test::DummyRequest + "\r\n<!-- caf\xC3\xA9 \xE2\x82\xAC \xC5\x91 -->";
    const std::string latin = test::DummyRequest + "\r\n<!-- caf\xC3\xA9 -->";
    // The second is all of the writer's delimiter but its last character.
    const std::map<std::string, std::string> payloads = {
        {"<one@x>", std::string("\x00\r\n--\r\n\xFF", 8)},
        {"<two@x>", "\r\n--" + std::string(27, '-') + "0C1F0E2A3B3"},
    };
    struct TCase {
        const char* Name;
        const char* CharSet;
        // A reference, so the strings must outlive the table; both are declared before it.
        const std::string& Xml;
        bool Attachments;
    };
    for (const TCase& c : {TCase{"single part", "", unicode, false}, TCase{"windows-1252", "windows-1252", latin, false},
                           TCase{"utf-16", "utf-16", unicode, false}, TCase{"attachments", "", unicode, true},
                           TCase{"attachments and iso-8859-1", "iso-8859-1", latin, true}}) {
        TclSoapMessage sent;
        // The fixed time gives the writer a known boundary, which the second payload needs to come
        // so close to it. Month 12, day 31, hour 14, minute 42 and second 59 are 0C, 1F, 0E, 2A
        // and 3B in hexadecimal, and 999 is 3E7, which supplies the 3 after them.
        sent.Clock = [] { return EncodeDateTime({2015, 12, 31, 14, 42, 59, 999}); };
        sent.BuildSoapMessage(c.Xml, "urn:action");
        auto* envelope = dynamic_cast<TclXmlItem*>(sent.Items(0));
        envelope->SetCharSet(c.CharSet);
        if (c.Attachments) {
            envelope->SetContentID("<root@x>");
            for (const auto& [id, bytes] : payloads) {
                TclAttachmentItem* attachment = sent.AddAttachment();
                attachment->SetContentID(id);
                attachment->SetContentType("application/octet-stream");
                attachment->ExtraFields().Add("X-Name: caf\xC3\xA9");
            }
        }
        // The handler keeps a reference to the map, which must live as long as the message may ask
        // for data. A Content-ID that is not in the map makes at() throw, so an identifier lost on
        // the way ends the test.
        auto loadFrom = [](const std::map<std::string, std::string>& ASource) {
            return [&ASource](TObject*, TclHttpRequestItem* AItem, std::unique_ptr<TStream>& AData) {
                AData = std::make_unique<TMemoryStream>(
                    ASource.at(dynamic_cast<TclSoapMessageItem*>(AItem)->ContentID()));
            };
        };
        sent.OnLoadData = loadFrom(payloads);
        const TStringList header = sent.HeaderSource();
        const TBytes body = sent.RequestStream()->ReadToEnd();

        TclSoapMessage received;
        std::map<std::string, std::string> saved;
        received.OnSaveData = [](TObject*, TclHttpRequestItem*, std::unique_ptr<TStream>& AData) {
            AData = std::make_unique<TMemoryStream>();
        };
        received.OnDataAdded = [&saved](TObject*, TclHttpRequestItem* AItem, TStream& AData) {
            // The handler is also called for the XML item, whose text is checked through XmlData
            // instead.
            if (auto* attachment = dynamic_cast<TclAttachmentItem*>(AItem)) {
                saved[attachment->ContentID()] = StringOfBytes(AData.ReadToEnd());
            }
        };
        received.SetHeaderSource(header);
        TMemoryStream stream(body);
        received.SetRequestStream(stream);

        // This one has to be an ASSERT, because the loop below uses the indexes of the sent
        // message on the received one.
        ASSERT_EQ(KindsOf(received), KindsOf(sent)) << c.Name;
        EXPECT_EQ(XmlItem(received).XmlData(), envelope->XmlData()) << c.Name;
        for (int i = 0; i < sent.Count(); ++i) {
            EXPECT_EQ(Item(received, i).ContentID(), Item(sent, i).ContentID()) << c.Name;
            EXPECT_EQ(Item(received, i).ContentType(), Item(sent, i).ContentType()) << c.Name;
            EXPECT_EQ(Item(received, i).ExtraFields().Lines(), Item(sent, i).ExtraFields().Lines()) << c.Name;
        }
        EXPECT_EQ(received.Header().SoapAction(), "urn:action");
        if (c.Attachments) {
            EXPECT_EQ(saved, payloads) << c.Name;
        }
        // The second writing takes the bytes that were saved during the read, not the original
        // payloads, so the data has made the whole trip.
        received.OnLoadData = loadFrom(saved);
        // This message has no fixed clock, so equal bytes also mean that it writes with the
        // boundary it read and does not make a new one.
        EXPECT_EQ(received.RequestStream()->ReadToEnd(), body) << c.Name;
        EXPECT_EQ(received.HeaderSource().Lines(), header.Lines()) << c.Name;

        // The body as lines, as the message hands it out, reads back too.
        if (!c.Attachments) {
            TclSoapMessage fromLines;
            // No character set is named, even for the windows-1252 and utf-16 cases: the lines
            // hold text in UTF-8, whatever set the stream is written in.
            fromLines.SetHeaderSource(LinesOf({"Content-Type: text/xml"}));
            fromLines.SetRequestSource(sent.RequestSource());
            EXPECT_EQ(XmlItem(fromLines).XmlData(), envelope->XmlData()) << c.Name;
        }
    }
}

}  // namespace
}  // namespace keurvink
