// Requests with attachments as another MIME implementation writes and
// reads them: Python's email package, both ways.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Process.h"
#include "SoapSamples.h"
#include "TestFolders.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink {
namespace {

namespace fs = std::filesystem;

// Envelopes in the character sets a request comes in, each with letters
// that only its set (of these) can carry, and the bytes Python's encoder
// makes of it where they are fixed.
struct TCharSetCase {
    const char* CharSet;
    std::string Envelope;  // UTF-8
    std::optional<std::string> Encoded;
};

std::string OneLine(std::string AText)
{
    std::erase(AText, '\r');
    std::erase(AText, '\n');
    return AText;
}

const std::vector<TCharSetCase>& CharSetCases()
{
    static const std::vector<TCharSetCase> cases = {
        {"iso-8859-1", test::DummyRequest + "\r\n<!-- caf\xC3\xA9 na\xC3\xAF""ve -->\r\n",
         test::DummyRequest + "\r\n<!-- caf\xE9 na\xEF""ve -->\r\n"},
        // The euro sign and the low and high quotes: 0x80, 0x84 and 0x93.
        {"windows-1252", test::DummyRequest + "\r\n<!-- \xE2\x82\xAC \xE2\x80\x9E""caf\xC3\xA9\xE2\x80\x9C -->\r\n",
         test::DummyRequest + "\r\n<!-- \x80 \x84""caf\xE9\x93 -->\r\n"},
        // A letter beyond Latin-1 and one beyond the 16-bit plane (a pair of
        // surrogates); the byte order is the writer's to choose. On one line:
        // Python's generator takes the lone CR and LF bytes of UTF-16 line
        // ends for line breaks and rewrites them.
        {"utf-16", OneLine(test::DummyRequest) + "<!-- caf\xC3\xA9 \xC5\x91 \xF0\x9F\x98\x80 -->", std::nullopt},
    };
    return cases;
}

// Every byte value, CR and LF only as a pair: Python writes a lone one as
// a line break of its own.
std::string AttachmentBytes()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes += i == '\r' ? std::string("\r\n--") : i == '\n' ? std::string() : std::string(1, static_cast<char>(i));
    }
    return bytes + "\r\n";
}

std::string Hex(const std::string& ABytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : ABytes) {
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 0x0F];
    }
    return hex;
}

test::TProgramResult RunPeer(std::vector<std::string> AArguments)
{
    AArguments.insert(AArguments.begin(), {"/usr/bin/python3", KEURVINK_MIME_PEER});
    return test::RunProgram(AArguments);
}

std::vector<std::string> Split(const std::string& AText, char ASeparator)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at = AText.find(ASeparator); at != std::string::npos; at = AText.find(ASeparator, from)) {
        parts.push_back(AText.substr(from, at - from));
        from = at + 1;
    }
    parts.push_back(AText.substr(from));
    return parts;
}

TEST(SoapReadInterop, ReadsWhatPythonsEmailPackageWrites)
{
    for (const auto& c : CharSetCases()) {
        SCOPED_TRACE(c.CharSet);
        const fs::path folder = test::NewTestFolder("mime");
        WriteFileBytes(folder / "envelope.xml", BytesOf(c.Envelope));
        WriteFileBytes(folder / "attachment.bin", BytesOf(AttachmentBytes()));
        const test::TProgramResult written = RunPeer({"write", folder.string(), c.CharSet});
        ASSERT_EQ(written.ExitCode, 0) << written.Err;

        TclSoapMessage message;
        std::string saved;
        message.OnSaveData = [](TObject*, TclHttpRequestItem*, std::unique_ptr<TStream>& AData) {
            AData = std::make_unique<TMemoryStream>();
        };
        message.OnDataAdded = [&saved](TObject*, TclHttpRequestItem* AItem, TStream& AData) {
            if (dynamic_cast<TclAttachmentItem*>(AItem) != nullptr) {
                saved = StringOfBytes(AData.ReadToEnd());
            }
        };
        TStringList header;
        header.SetText(test::ReadTextFile(folder / "header.txt"));
        ASSERT_GT(header.Count(), 2);  // folded
        message.SetHeaderSource(header);
        TFileStream body(folder / "body.bin", TFileMode::fmOpenRead);
        message.SetRequestStream(body);

        EXPECT_EQ(message.Header().Start(), "<envelope;1@example.nl>");
        EXPECT_EQ(message.Header().SoapAction(), "\"urn:aanleveren\"");
        ASSERT_EQ(message.Count(), 2);
        const auto* xml = dynamic_cast<const TclXmlItem*>(message.Items(0));
        ASSERT_NE(xml, nullptr);
        EXPECT_EQ(xml->XmlData(), c.Envelope);
        EXPECT_EQ(xml->CharSet(), c.CharSet);
        const auto* attachment = dynamic_cast<const TclAttachmentItem*>(message.Items(1));
        ASSERT_NE(attachment, nullptr);
        EXPECT_EQ(attachment->ContentID(), "<bijlage@example.nl>");
        EXPECT_EQ(attachment->ContentType(), "application/octet-stream");
        EXPECT_EQ(saved, AttachmentBytes());
    }
}

TEST(SoapReadInterop, PythonsEmailPackageReadsWhatWeWrite)
{
    for (const auto& c : CharSetCases()) {
        SCOPED_TRACE(c.CharSet);
        TclSoapMessage message;
        message.BuildSoapMessage(c.Envelope, "urn:aanleveren");
        auto* xml = dynamic_cast<TclXmlItem*>(message.Items(0));
        xml->SetContentID("<envelope@example.nl>");
        xml->SetCharSet(c.CharSet);
        TclAttachmentItem* attachment = message.AddAttachment();
        attachment->SetContentID("<bijlage@example.nl>");
        attachment->SetContentType("application/octet-stream");
        message.OnLoadData = [](TObject*, TclHttpRequestItem*, std::unique_ptr<TStream>& AData) {
            AData = std::make_unique<TMemoryStream>(AttachmentBytes());
        };
        const fs::path folder = test::NewTestFolder("mime");
        WriteFileBytes(folder / "header.txt", BytesOf(message.HeaderSource().Text()));
        WriteFileBytes(folder / "body.bin", message.RequestStream()->ReadToEnd());

        const test::TProgramResult read = RunPeer({"read", folder.string()});
        ASSERT_EQ(read.ExitCode, 0) << read.Err;
        const std::vector<std::string> lines = Split(read.Out, '\n');
        ASSERT_EQ(lines.size(), 4u) << read.Out;
        EXPECT_EQ(lines[0], "start=<envelope@example.nl>");
        // The envelope reaches Python in the set its charset names: Python's
        // decoder gives back the very text.
        const std::vector<std::string> envelope = Split(lines[1], '|');
        ASSERT_EQ(envelope.size(), 5u) << lines[1];
        EXPECT_EQ(envelope[0] + "|" + envelope[1] + "|" + envelope[2],
                  std::string("text/xml|") + c.CharSet + "|<envelope@example.nl>");
        if (c.Encoded) {
            EXPECT_EQ(envelope[3], Hex(*c.Encoded));
        }
        EXPECT_EQ(envelope[4], Hex(xml->XmlData()));  // the text with its lines ended by CR LF
        EXPECT_EQ(lines[2], "application/octet-stream|None|<bijlage@example.nl>|" + Hex(AttachmentBytes()));
        EXPECT_EQ(lines[3], "");
    }
}

}  // namespace
}  // namespace keurvink
