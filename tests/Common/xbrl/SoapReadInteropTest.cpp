// Requests with attachments as another MIME implementation writes and
// reads them: Python's email package, both ways.
#include <gtest/gtest.h>

#include "Process.h"
#include "SoapSamples.h"
#include "TestFolders.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink {
namespace {

namespace fs = std::filesystem;

// Latin-1 letters, so that the envelope's character set matters.
const std::string Envelope = test::DummyRequest + "\r\n<!-- caf\xC3\xA9 na\xC3\xAF""ve -->\r\n";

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

test::TProgramResult RunPeer(const char* AMode, const fs::path& AFolder)
{
    return test::RunProgram({"python3", KEURVINK_MIME_PEER, AMode, AFolder.string()});
}

TEST(SoapReadInterop, ReadsWhatPythonsEmailPackageWrites)
{
    const fs::path folder = test::NewTestFolder("mime");
    WriteFileBytes(folder / "envelope.xml", BytesOf(Envelope));
    WriteFileBytes(folder / "attachment.bin", BytesOf(AttachmentBytes()));
    const test::TProgramResult written = RunPeer("write", folder);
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
    EXPECT_EQ(xml->XmlData(), Envelope);
    EXPECT_EQ(xml->CharSet(), "iso-8859-1");
    const auto* attachment = dynamic_cast<const TclAttachmentItem*>(message.Items(1));
    ASSERT_NE(attachment, nullptr);
    EXPECT_EQ(attachment->ContentID(), "<bijlage@example.nl>");
    EXPECT_EQ(attachment->ContentType(), "application/octet-stream");
    EXPECT_EQ(saved, AttachmentBytes());
}

TEST(SoapReadInterop, PythonsEmailPackageReadsWhatWeWrite)
{
    TclSoapMessage message;
    message.BuildSoapMessage(Envelope, "urn:aanleveren");
    auto* xml = dynamic_cast<TclXmlItem*>(message.Items(0));
    xml->SetContentID("<envelope@example.nl>");
    xml->SetCharSet("iso-8859-1");
    TclAttachmentItem* attachment = message.AddAttachment();
    attachment->SetContentID("<bijlage@example.nl>");
    attachment->SetContentType("application/octet-stream");
    message.OnLoadData = [](TObject*, TclHttpRequestItem*, std::unique_ptr<TStream>& AData) {
        AData = std::make_unique<TMemoryStream>(AttachmentBytes());
    };
    const fs::path folder = test::NewTestFolder("mime");
    WriteFileBytes(folder / "header.txt", BytesOf(message.HeaderSource().Text()));
    WriteFileBytes(folder / "body.bin", message.RequestStream()->ReadToEnd());

    const test::TProgramResult read = RunPeer("read", folder);
    ASSERT_EQ(read.ExitCode, 0) << read.Err;
    // The envelope reaches Python in ISO-8859-1, as its charset says.
    const std::string latin1 = test::DummyRequest + "\r\n<!-- caf\xE9 na\xEF""ve -->\r\n";
    EXPECT_EQ(read.Out, "start=<envelope@example.nl>\n"
                        "text/xml|iso-8859-1|<envelope@example.nl>|" + Hex(latin1) + "\n" +
                        "application/octet-stream|None|<bijlage@example.nl>|" + Hex(AttachmentBytes()) + "\n");
}

}  // namespace
}  // namespace keurvink
