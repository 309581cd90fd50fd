/*
 * Exercises an XML tree from text to text: bytes are decoded to UTF-8, loaded from memory or from
 * a file, searched, changed through node handles and written back. Loading answers false and
 * leaves the reason in ParseError, while undecodable bytes and changes that would break the tree
 * throw EXmlError. A load replaces what the document held, so several tests use one document for
 * text after text. The building tests often close the circle by loading what was written into a
 * second document, which shows that names and namespaces survive outside the tree they were made
 * in.
 */
#include <gtest/gtest.h>
#include <libxml/xmlerror.h>

#include <fstream>

#include "TestFolders.h"
#include "XmlTestSupport.h"
#include "WsSecurityNames.h"
#include "keurvink/Bytes.h"
#include "keurvink/platform/XmlDom.h"

namespace keurvink::platform {
namespace {

using test::SoapNs;
using test::WsuNs;
using test::WsseNs;
using test::DsNs;

// The wsu prefix is declared on Body alone, so it is not in scope in Header and a test that builds
// there must declare it again. Header and aanleverRequest hold nothing but whitespace, which a
// plain load drops, leaving both without children.
std::string Envelope()
{
    return std::string("<?xml version=\"1.0\"?>\r\n<soapenv:Envelope xmlns:soapenv=\"") + SoapNs +
           "\">\r\n <soapenv:Header>\r\n </soapenv:Header>\r\n <soapenv:Body xmlns:wsu=\"" + WsuNs +
           "\" wsu:Id=\"IdBody\">\r\n  <aanleverRequest>\r\n  </aanleverRequest>\r\n </soapenv:Body>\r\n"
           "</soapenv:Envelope>";
}

// Nodes without a name of their own appear as #text, #cdata-section or #comment, so the list shows
// the kinds of the nodes as well as their order.
std::vector<std::string> Names(const std::vector<TXmlNode>& ANodes)
{
    std::vector<std::string> names;
    for (const TXmlNode& node : ANodes) {
        names.push_back(node.NodeName());
    }
    return names;
}

TEST(XmlLoad, DropsWhitespaceBetweenElementsOnly)
{
    struct TCase {
        const char* Text;
        std::vector<std::string> Children;  // of the document element
    };
    // Blank text goes only when it stands alone between tags. Blanks next to other characters
    // stay, as do blanks in a CDATA section and those under xml:space="preserve". In the last case
    // just the children of a are compared, so the blank inside c is not looked at.
    const TCase cases[] = {
        {"<a>\r\n <b/>\n\t<c> x </c>\n</a>", {"b", "c"}},
        {"<a>   </a>", {}},
        {"<a>one <b/> two</a>", {"#text", "b", "#text"}},
        {"<a><![CDATA[  ]]></a>", {"#cdata-section"}},
        {"<a xml:space=\"preserve\"> <b/> <c xml:space=\"default\"> </c></a>", {"#text", "b", "#text", "c"}},
    };
    for (const TCase& c : cases) {
        TXmlDocument doc;
        ASSERT_TRUE(doc.LoadXml(c.Text)) << c.Text;
        EXPECT_EQ(Names(doc.DocumentElement().ChildNodes()), c.Children) << c.Text;
    }
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<a><c> x </c></a>"));
    EXPECT_EQ(doc.SelectSingleNode("//c").Text(), " x ");
}

TEST(XmlLoad, KeepsAllTextWhenAsked)
{
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<a>\n <b> </b>\n</a>", {.KeepWhitespace = true}));
    // The text joins the line break and blank before b, the blank inside b and the line break
    // after it.
    EXPECT_EQ(doc.DocumentElement().Text(), "\n  \n");
    EXPECT_EQ(doc.DocumentElement().ChildNodes().size(), 3u);
}

// Places in the text, for elements down to the depth asked: the end of the
// start tag, the start of the end tag, the end; nested end tags and
// empty-element tags included.
TEST(XmlLoad, RemembersWhereElementsStand)
{
    const std::string text = "<?xml version=\"1.0\"?>\n<a x='1' ><b><c/></b  ><d/><e>t</e></a>";
    TXmlDocument doc;
    // The document element has depth 1, so depth 2 covers a, b, d and e but not c. Counted from 0,
    // the start tag of b closes at 34, its end tag starts at 39 and, with its two blanks, ends
    // before 45. For the empty-element tag d, StartTagClose and EndTagStart are both 47, the place
    // of the slash, and End is 49.
    ASSERT_TRUE(doc.LoadXml(text, {.SourceRangeDepth = 2}));
    struct TCase {
        const char* Path;
        std::string StartTagEnd;  // the text at StartTagClose
        std::string EndTag;       // from EndTagStart to End
    };
    for (const TCase& c : {TCase{"/a", ">", "</a>"}, TCase{"/a/b", ">", "</b  >"}, TCase{"/a/d", "/>", "/>"},
                           TCase{"/a/e", ">", "</e>"}}) {
        const auto range = doc.SelectSingleNode(c.Path).SourceRange();
        ASSERT_TRUE(range) << c.Path;
        EXPECT_EQ(text.substr(range->StartTagClose, c.StartTagEnd.size()), c.StartTagEnd) << c.Path;
        EXPECT_EQ(text.substr(range->EndTagStart, range->End - range->EndTagStart), c.EndTag) << c.Path;
    }
    EXPECT_TRUE(doc.SelectSingleNode("/a/d").SourceRange()->IsEmptyElementTag());
    EXPECT_FALSE(doc.SelectSingleNode("/a/b/c").SourceRange());  // deeper than asked
    EXPECT_FALSE(doc.CreateElement("n").SourceRange());
    // The same text loaded without a depth remembers no places; nothing carries over from the load
    // before.
    ASSERT_TRUE(doc.LoadXml(text));
    EXPECT_FALSE(doc.DocumentElement().SourceRange());
}

// The places stay right far into a large text, which the parser reads in
// pieces.
TEST(XmlLoad, RemembersPlacesInALargeText)
{
    // The x's number 3145728 and start at 6, so the end tag of b must be found at 3145734 and the
    // start tag of c must close at 3145740. A place counted within one piece of the input instead
    // of from the start of the text would fail here.
    const std::string text = "<a><b>" + std::string(3 << 20, 'x') + "</b><c>" + std::string(700000, 'y') +
                             "</c><d/></a>";
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(text, {.KeepWhitespace = true, .SourceRangeDepth = 2}));
    for (const char* name : {"b", "c"}) {
        const auto range = doc.SelectSingleNode(std::string("/a/") + name).SourceRange();
        ASSERT_TRUE(range) << name;
        EXPECT_EQ(text.substr(range->EndTagStart, range->End - range->EndTagStart), std::string("</") + name + ">");
        // Two bytes before the closing bracket is where the start tag begins, since both names are
        // one letter long.
        EXPECT_EQ(text.substr(range->StartTagClose - 2, 3), std::string("<") + name + ">");
    }
    const auto d = doc.SelectSingleNode("/a/d").SourceRange();
    ASSERT_TRUE(d);
    EXPECT_EQ(text.substr(d->StartTagClose, d->End - d->StartTagClose), "/>");
    EXPECT_EQ(doc.SelectSingleNode("/a/c").Text().size(), 700000u);
}

// A text read from its file a piece at a time loads as the same text in
// memory does, places included, also for an end tag longer than what is
// read back to find it.
TEST(XmlLoad, ReadsATextFromItsFileAsFromMemory)
{
    // The thousand blanks in the end tag of b put its name far from its closing bracket. The CR LF
    // inside d makes the last end tags stand on the third line, which the error below relies on.
    const std::string text = "<?xml version=\"1.0\"?>\n<a><b>" + std::string(600000, 'x') + "</b" +
                             std::string(1000, ' ') + "><c/><d>&amp;\r\n</d></a>\n";
    const auto file = keurvink::test::NewTestFolder("xml-load-file") / "a.xml";
    std::ofstream(file, std::ios::binary) << text;
    const auto source = keurvink::TFileTextSource::OpenRegular(file);
    ASSERT_NE(source, nullptr);
    TXmlDocument fromFile;
    TXmlDocument fromMemory;
    ASSERT_TRUE(fromFile.LoadXml(*source, {.KeepWhitespace = true, .SourceRangeDepth = 2}));
    ASSERT_TRUE(fromMemory.LoadXml(text, {.KeepWhitespace = true, .SourceRangeDepth = 2}));
    EXPECT_EQ(fromFile.Xml(), fromMemory.Xml());
    for (const char* path : {"/a", "/a/b", "/a/c", "/a/d"}) {
        const auto range = fromFile.SelectSingleNode(path).SourceRange();
        const auto expected = fromMemory.SelectSingleNode(path).SourceRange();
        ASSERT_TRUE(range && expected) << path;
        EXPECT_EQ(range->StartTagClose, expected->StartTagClose) << path;
        EXPECT_EQ(range->EndTagStart, expected->EndTagStart) << path;
        EXPECT_EQ(range->End, expected->End) << path;
    }
    // Compared with the text itself, so that two loads that are wrong in the same way do not pass.
    const auto b = fromFile.SelectSingleNode("/a/b").SourceRange();
    EXPECT_EQ(text.substr(b->EndTagStart, 3), "</b");

    // A fault far into the file is told with its line, read back from the file.
    std::ofstream(file, std::ios::binary) << text.substr(0, text.size() - 6) << "</x>\n";
    // The file needs a new source, as one opened before the rewrite would refuse the changed file.
    // The cut took the last 6 bytes, so the end tag of d has lost its closing bracket and the x
    // tag runs into it.
    const auto broken = keurvink::TFileTextSource::OpenRegular(file);
    EXPECT_FALSE(fromFile.LoadXml(*broken));
    EXPECT_EQ(fromFile.ParseError().Line, 3);
    EXPECT_NE(fromFile.ParseError().SrcText.find("</x>"), std::string::npos) << fromFile.ParseError().SrcText;
}

TEST(XmlLoad, LooksUpNamespacesAndFindsRelativeOnes)
{
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<a xmlns='urn:d' xmlns:p='urn:p'><b xmlns=''><p:c p:x='1'/></b></a>"));
    const TXmlNode c = doc.SelectSingleNode("//p:c");
    EXPECT_EQ(c.LookupNamespaceURI("p"), std::optional<std::string_view>("urn:p"));
    // An empty value says that the default namespace is switched off here, as b does; nullopt, for
    // q below, says that there is no such declaration.
    EXPECT_EQ(c.LookupNamespaceURI(""), std::optional<std::string_view>(""));
    EXPECT_EQ(doc.DocumentElement().LookupNamespaceURI(""), std::optional<std::string_view>("urn:d"));
    EXPECT_EQ(c.LookupNamespaceURI("q"), std::nullopt);
    EXPECT_EQ(c.FirstAttribute().NamespaceURI(), "urn:p");
    // The empty declaration on b does not count as relative. Some-URI below does, since it has no
    // scheme in front.
    EXPECT_EQ(doc.FindRelativeNamespace(), std::nullopt);
    ASSERT_TRUE(doc.LoadXml("<a><b xmlns:m='Some-URI'/></a>"));
    EXPECT_EQ(doc.FindRelativeNamespace(), std::optional<std::string>("Some-URI"));
}

// Bytes in any encoding an XML reader takes become UTF-8 text whose
// declaration says so.
TEST(XmlDecode, ReadsTheEncodingAsAnXmlReaderDoes)
{
    auto bytes = [](const std::string& AText) { return keurvink::TBytes(AText.begin(), AText.end()); };
    struct TCase {
        const char* Name;
        keurvink::TBytes Bytes;
        const char* CharSet;
        std::string Text;
    };
    // The declaration is rewritten to UTF-8 along with the bytes, so the text does not contradict
    // itself when it is parsed later. Byte E9 in ISO-8859-1 becomes C3 A9, and 80 in windows-1252,
    // the euro sign, becomes E2 82 AC. Where there is no mark, the place of the zero bytes around
    // the first character tells the byte order.
    const TCase cases[] = {
        {"UTF-8 without declaration", bytes("<a>\xC3\xA9</a>"), "", "<a>\xC3\xA9</a>"},
        {"UTF-8 byte-order mark", bytes("\xEF\xBB\xBF<a>\xC3\xA9</a>"), "", "<a>\xC3\xA9</a>"},
        {"declared ISO-8859-1", bytes("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>"), "",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3\xA9</a>"},
        {"declared windows-1252 in apostrophes", bytes("<?xml version='1.0' encoding='windows-1252' ?><a>\x80</a>"), "",
         "<?xml version='1.0' encoding='UTF-8' ?><a>\xE2\x82\xAC</a>"},
        {"UTF-16 little-endian with a mark", {0xFF, 0xFE, '<', 0, 'a', 0, '/', 0, '>', 0}, "", "<a/>"},
        {"UTF-16 big-endian without a mark", {0, '<', 0, '?', 0, 'x', 0, 'm', 0, 'l', 0, ' ', 0, '?', 0, '>'}, "",
         "<?xml ?>"},
        {"the transport's charset wins", bytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xE9</a>"), "iso-8859-1",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3\xA9</a>"},
        {"UTF-8 declared in small letters keeps its bytes", bytes("<?xml version='1.0' encoding='utf-8'?><a/>"), "",
         "<?xml version='1.0' encoding='utf-8'?><a/>"},
        // iconv would read an unmarked "UTF-16" in the host's order.
        {"charset utf-16, big-endian without a mark", {0, '<', 0, 'a', 0, '/', 0, '>'}, "utf-16", "<a/>"},
        {"charset UTF-16, little-endian without a mark", {'<', 0, 'a', 0, '/', 0, '>', 0}, "UTF-16", "<a/>"},
        {"charset utf-32, big-endian without a mark", {0, 0, 0, '<', 0, 0, 0, 'a', 0, 0, 0, '/', 0, 0, 0, '>'},
         "utf-32", "<a/>"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(DecodeXmlText(c.Bytes, c.CharSet), c.Text) << c.Name;
    }
    // E9 opens a three-byte sequence in UTF-8, but the next byte is the bracket of the end tag.
    // Such bytes are refused, not replaced or taken for another encoding.
    EXPECT_THROW(DecodeXmlText(bytes("<a>\xE9</a>")), EXmlError);  // not UTF-8
    EXPECT_THROW(DecodeXmlText(bytes("<?xml version=\"1.0\" encoding=\"no-such\"?><a/>")), EXmlError);
}

// Which texts come out of decoding as they went in, told from their start.
TEST(XmlDecode, TellsATextThatNeedsNoDecoding)
{
    struct TCase {
        std::string Start;
        bool AsWritten;
    };
    // A false answer only costs a decoding that may not have been needed, so a declaration that
    // has not ended within the start counts as false. The UTF-16 case gives its length of 10,
    // because the zero bytes would otherwise end the string early.
    const TCase cases[] = {
        {"<a>\xC3\xA9</a>", true},
        {"<?xml version=\"1.0\"?><a/>", true},
        {"<?xml version='1.0' encoding='utf-8'?><a/>", true},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", true},
        {"", true},
        {"\xEF\xBB\xBF<a/>", false},  // the mark is dropped
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", false},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", false},
        {std::string("\xFF\xFE<\0a\0/\0>\0", 10), false},
        {"<?xml version=\"1.0\" " + std::string(5000, ' '), false},  // the declaration does not end in sight
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(IsDecodedAsWritten(c.Start), c.AsWritten) << c.Start.substr(0, 60);
        // The answer is held against the decoder: a start said to need no decoding must come out
        // of it byte for byte. A start that is only a declaration gets an element to make it a
        // whole document.
        if (c.AsWritten) {
            const std::string text = c.Start + (c.Start.ends_with("?>") ? "<a/>" : "");
            EXPECT_EQ(DecodeXmlText(text), text);
        }
    }
}

TEST(XmlLoad, TextThatDoesNotParseLeavesAnEmptyDocumentAndAReadableError)
{
    struct TCase {
        const char* Text;
        int Code;
        const char* Reason;
        const char* SrcText;
        int Line;
    };
    // SrcText is the line at fault without its line break, and Line counts from 1, also for empty
    // text. libxml2 reports an undeclared prefix as a namespace error and can still build a tree,
    // so the load has to turn that report into a failure.
    const TCase cases[] = {
        {"<a>\n  <b></a>", XML_ERR_TAG_NAME_MISMATCH, "Opening and ending tag mismatch: b line 2 and a", "  <b></a>", 2},
        {"", XML_ERR_DOCUMENT_EMPTY, "Document is empty", "", 1},
        // A prefix without declaration: the tree could not be written back.
        {"<a>\n<p:b/></a>", XML_NS_ERR_UNDEFINED_NAMESPACE, "Namespace prefix p on b is not defined", "<p:b/></a>", 2},
        {"<a>&nbsp;</a>", XML_ERR_UNDECLARED_ENTITY, "Entity 'nbsp' not defined", "<a>&nbsp;</a>", 1},
        {"<a>\xFF</a>", XML_ERR_INVALID_CHAR, "Input is not proper UTF-8, indicate encoding !", "<a>\xFF</a>", 1},
    };
    for (const TCase& c : cases) {
        TXmlDocument doc;
        // An earlier tree is loaded first, so that the empty results below prove that a failed
        // load clears it.
        ASSERT_TRUE(doc.LoadXml("<old/>"));
        EXPECT_FALSE(doc.LoadXml(c.Text)) << c.Text;
        const TXmlParseError& error = doc.ParseError();
        EXPECT_EQ(error.ErrorCode, c.Code) << c.Text;
        EXPECT_EQ(error.Reason, c.Reason) << c.Text;
        EXPECT_EQ(error.SrcText, c.SrcText) << c.Text;
        EXPECT_EQ(error.Line, c.Line) << c.Text;
        EXPECT_FALSE(doc.DocumentElement());
        EXPECT_EQ(doc.Xml(), "");
    }
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<a/>"));
    EXPECT_EQ(doc.ParseError().ErrorCode, 0);
}

TEST(XmlLoad, LongLinesAreShortenedAroundTheErrorInTheSourceText)
{
    TXmlDocument doc;
    // All of this is one line of 10010 bytes with the mismatch in its middle, so an excerpt cut
    // from the start or the end of the line would miss it.
    const std::string text = "<a>" + std::string(5000, 'x') + "<b></a>" + std::string(5000, 'y');
    ASSERT_FALSE(doc.LoadXml(text));
    EXPECT_LE(doc.ParseError().SrcText.size(), 200u);
    EXPECT_NE(doc.ParseError().SrcText.find("<b></a>"), std::string::npos);
}

TEST(XmlLoad, HostileTextLoadsNothingExpandsNothingAndFetchesNothing)
{
    // The file really exists and the listener really answers to its address, so a parser that
    // followed these references would have something to find.
    const auto secretFile = test::NewTestFolder("xxe") / "secret.txt";
    std::ofstream(secretFile) << "TOP-SECRET";
    test::TLoopbackListener listener;
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) {
            // Each entity names the one before it ten times, and the first names lol, which has no
            // number. Expanded, lol9 would be 10 to the 9th copies of three letters, about 3 GB.
            laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        }
        laughs += "\">";
    }
    laughs += "]><lolz>&lol9;</lolz>";
    const std::string cases[] = {
        "<!DOCTYPE a [<!ENTITY xxe SYSTEM \"file://" + secretFile.string() + "\">]><a>&xxe;</a>",
        "<!DOCTYPE a SYSTEM \"" + listener.Url("/a.dtd") + "\"><a/>",
        "<!DOCTYPE a [<!ENTITY % remote SYSTEM \"" + listener.Url("/p.dtd") + "\"> %remote;]><a/>",
        laughs,
        "<!DOCTYPE a [<!ATTLIST a b CDATA \"default\">]><a/>",
    };
    for (const std::string& text : cases) {
        TXmlDocument doc;
        EXPECT_FALSE(doc.LoadXml(text)) << text;
        // The same code is expected whatever the declaration holds. The last case has neither
        // entity nor address and is refused too, since a default attribute would add content that
        // does not stand in the element.
        EXPECT_EQ(doc.ParseError().ErrorCode, TXmlParseError::DtdProhibited) << text;
        EXPECT_EQ(doc.ParseError().Reason, "A document type declaration (DTD) is not allowed");
        EXPECT_FALSE(doc.DocumentElement());
    }
    // Asked after the loop, so that it covers the loads of all cases.
    EXPECT_FALSE(listener.WasContacted());
}

TEST(XmlLoad, RefusesNestingDeeperThanTheLimitButTakesTheLimit)
{
    auto nested = [](int ADepth) {
        std::string text;
        for (int i = 0; i < ADepth; ++i) {
            text += "<a>";
        }
        for (int i = 0; i < ADepth; ++i) {
            text += "</a>";
        }
        return text;
    };
    TXmlDocument doc;
    // The document element counts as the first level: MaxDepth nested elements load, and one more
    // does not.
    EXPECT_TRUE(doc.LoadXml(nested(TXmlDocument::MaxDepth)));
    EXPECT_FALSE(doc.LoadXml(nested(TXmlDocument::MaxDepth + 1)));
    EXPECT_EQ(doc.ParseError().ErrorCode, TXmlParseError::TooDeep);
}

TEST(XmlLoad, TakesA50MbBase64Payload)
{
    // libxml2 holds a single text node to 10 million bytes unless told to take huge ones. These
    // 52428800 bytes would not load under that limit.
    std::string payload(50 * 1024 * 1024, 'A');
    // Every 77th byte gets a letter, and as 77 is 25 more than twice 26, the letters run a, z, y
    // and so on. A lost or swapped stretch would therefore usually show in the comparison, which
    // it would not among equal letters.
    for (std::size_t i = 0; i < payload.size(); i += 77) {
        payload[i] = static_cast<char>('a' + i % 26);
    }
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<a><inhoud>" + payload + "</inhoud></a>")) << doc.ParseError().Reason;
    // The value of the first child is the whole payload, so the parser's pieces have been joined
    // into one node.
    EXPECT_EQ(doc.SelectSingleNode("//inhoud").FirstChild().NodeValue(), payload);
}

TEST(XmlLoad, ReadsNamesValuesAndTextOfTheTree)
{
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(Envelope()));
    const TXmlNode body = doc.SelectSingleNode("//soapenv:Body");
    EXPECT_EQ(body.NodeName(), "soapenv:Body");
    EXPECT_EQ(body.Prefix(), "soapenv");
    EXPECT_EQ(body.LocalName(), "Body");
    EXPECT_EQ(body.NamespaceURI(), SoapNs);
    EXPECT_EQ(body.GetAttribute("wsu:Id"), "IdBody");
    EXPECT_EQ(body.GetAttribute("xmlns:wsu"), WsuNs);
    // The name is compared with its prefix, so wsu:Id is not found as Id. A missing attribute
    // reads as empty; HasAttribute tells it from one that is there without a value.
    EXPECT_EQ(body.GetAttribute("Id"), "");
    EXPECT_FALSE(body.HasAttribute("Id"));
    EXPECT_EQ(body.Parent(), doc.DocumentElement());
    // Above the document element stands the document node, so a walk upwards meets one more parent
    // before it ends.
    EXPECT_EQ(doc.DocumentElement().Parent(), doc.Node());
    EXPECT_EQ(doc.LastChild(), doc.DocumentElement());
    EXPECT_EQ(body.FirstChild().NodeName(), "aanleverRequest");
    EXPECT_FALSE(body.FirstChild().FirstChild());
    EXPECT_EQ(body.FirstChild().NamespaceURI(), "");

    std::vector<std::string> attributes;
    // The walk also meets the namespace declarations, which an XML library may keep apart from the
    // ordinary attributes.
    for (TXmlAttribute attribute = body.FirstAttribute(); attribute; attribute = attribute.Next()) {
        attributes.push_back(attribute.Name() + "=" + std::string(attribute.Value()));
    }
    EXPECT_EQ(attributes, (std::vector<std::string>{std::string("xmlns:wsu=") + WsuNs, "wsu:Id=IdBody"}));

    ASSERT_TRUE(doc.LoadXml("<a>\t x <b>y <!--no--></b><![CDATA[<z> ]]></a>"));
    // Text joins the text and CDATA of all levels in document order and leaves the comment out.
    // TrimmedText takes blanks from the two ends only.
    EXPECT_EQ(doc.DocumentElement().Text(), "\t x y <z> ");
    EXPECT_EQ(doc.DocumentElement().TrimmedText(), "x y <z>");
    EXPECT_EQ(doc.DocumentElement().FirstChild().NodeName(), "#text");
}

// The order in which signing builds its header: elements are made by
// qualified name, attached, and only then given their declaration.
TEST(XmlBuild, BindsPrefixesToTheDeclarationsInScopeWhateverTheOrder)
{
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(Envelope()));
    TXmlNode header = doc.SelectSingleNode("//soapenv:Header");
    header.SetAttribute("xmlns:wsu", WsuNs);
    TXmlNode security = header.AppendChild(doc.CreateElement("wsse:Security"));
    // No declaration of wsse is in scope yet, so the namespace is empty while the name keeps its
    // prefix. The declaration set below binds the element afterwards.
    EXPECT_EQ(security.NamespaceURI(), "");
    EXPECT_EQ(security.NodeName(), "wsse:Security");
    security.SetAttribute("xmlns:wsse", WsseNs);
    EXPECT_EQ(security.NamespaceURI(), WsseNs);

    TXmlNode signature = security.AppendChild(doc.CreateElement("ds:Signature"));
    signature.SetAttribute("xmlns:ds", DsNs);
    // This part is built apart from the tree, where ds has no declaration. Attaching its top must
    // bind the whole branch, so reference, one level down, gets its namespace without being
    // touched.
    TXmlNode signedInfo = doc.CreateElement("ds:SignedInfo");
    TXmlNode reference = signedInfo.AppendChild(doc.CreateElement("ds:Reference"));
    reference.SetAttribute("URI", "#IdBody");
    EXPECT_EQ(reference.NamespaceURI(), "");
    signature.AppendChild(signedInfo);
    EXPECT_EQ(reference.NamespaceURI(), DsNs);

    TXmlNode timestamp = security.AppendChild(doc.CreateElement("wsu:Timestamp"));
    timestamp.SetAttribute("wsu:Id", "TS-1");
    timestamp.AppendChild(doc.CreateElement("wsu:Created")).SetText("2015-09-04T12:00:05Z");
    TXmlNode token = doc.CreateElement("wsse:BinarySecurityToken");
    // The token goes in front of the signature, which was attached first; InsertBefore decides the
    // order and not the time of making.
    security.InsertBefore(token, security.FirstChild());
    EXPECT_EQ(security.FirstChild(), token);
    token.AppendChild(doc.CreateTextNode("MIIB\nAAAA"));

    // What is written parses anywhere, with the same meaning.
    TXmlDocument again;
    ASSERT_TRUE(again.LoadXml(doc.Xml())) << again.ParseError().Reason;
    EXPECT_EQ(again.SelectSingleNode("//ds:Reference").NamespaceURI(), DsNs);
    EXPECT_EQ(again.SelectSingleNode("//wsu:Timestamp").GetAttribute("wsu:Id"), "TS-1");
    EXPECT_EQ(again.SelectSingleNode("//wsse:BinarySecurityToken").Text(), "MIIB\nAAAA");
    EXPECT_EQ(again.Xml(), doc.Xml());
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the text begins this way.
    EXPECT_EQ(doc.Xml().rfind("<?xml version=\"1.0\"?>\r\n<soapenv:Envelope", 0), 0u);

    // A node's own text carries the declarations it needs from above.
    TXmlDocument alone;
    ASSERT_TRUE(alone.LoadXml(signedInfo.Xml()));
    EXPECT_EQ(alone.DocumentElement().NamespaceURI(), DsNs);
    // The declaration of ds stands on the parent, so it is written on this element when it is
    // written alone; Reference inside it needs none of its own.
    EXPECT_EQ(signedInfo.Xml(), std::string("<ds:SignedInfo xmlns:ds=\"") + DsNs + "\"><ds:Reference URI=\"#IdBody\"/></ds:SignedInfo>");
}

TEST(XmlBuild, DeclarationsAreAttributesToTheCaller)
{
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<r xmlns:p=\"urn:outer\"><p:a><p:b p:c=\"1\"/></p:a></r>"));
    TXmlNode a = doc.SelectSingleNode("//p:a");
    TXmlNode b = doc.SelectSingleNode("//p:b");
    // A nearer declaration hides the outer one for everything below it. Changing it rebinds b at
    // once, and removing it lets urn:outer show through again.
    a.SetAttribute("xmlns:p", "urn:inner");
    EXPECT_EQ(b.NamespaceURI(), "urn:inner");
    a.SetAttribute("xmlns:p", "urn:changed");
    EXPECT_EQ(b.NamespaceURI(), "urn:changed");
    a.RemoveAttribute("xmlns:p");
    EXPECT_EQ(b.NamespaceURI(), "urn:outer");
    EXPECT_FALSE(a.HasAttribute("xmlns:p"));
    // With the last declaration gone, b and its attribute keep their prefixed names and can still
    // be found by them, so a later declaration can bind them again.
    doc.DocumentElement().RemoveAttribute("xmlns:p");
    EXPECT_EQ(b.NamespaceURI(), "");
    EXPECT_EQ(b.NodeName(), "p:b");
    EXPECT_EQ(b.GetAttribute("p:c"), "1");
    a.SetAttribute("xmlns:p", "urn:again");
    EXPECT_EQ(b.NamespaceURI(), "urn:again");

    // The default namespace binds elements without prefix, never attributes.
    TXmlNode plain = a.AppendChild(doc.CreateElement("plain"));
    plain.SetAttribute("x", "1");
    a.SetAttribute("xmlns", "urn:default");
    EXPECT_EQ(plain.NamespaceURI(), "urn:default");
    EXPECT_EQ(plain.SelectSingleNode("@x").NamespaceURI(), "");
    // An empty default namespace is allowed and switches the default off, whereas an empty value
    // for a prefix is refused.
    a.SetAttribute("xmlns", "");
    EXPECT_EQ(plain.NamespaceURI(), "");

    TXmlDocument again;
    ASSERT_TRUE(again.LoadXml(doc.Xml()));
    EXPECT_EQ(again.SelectSingleNode("//p:b").NamespaceURI(), "urn:again");
}

TEST(XmlBuild, AttributesReadSetReplaceAndRemoveByQualifiedName)
{
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<a xmlns:wsu=\"urn:wsu\" Id=\"one\"/>"));
    TXmlNode a = doc.DocumentElement();
    a.SetAttribute("wsu:Id", "two");
    a.SetAttribute("Id", "three & <four>");
    EXPECT_EQ(a.GetAttribute("Id"), "three & <four>");
    EXPECT_EQ(a.GetAttribute("wsu:Id"), "two");
    EXPECT_EQ(a.SelectSingleNode("@wsu:Id").NamespaceURI(), "urn:wsu");
    a.RemoveAttribute("Id");
    // Removing what is not there does nothing and does not throw.
    a.RemoveAttribute("missing");
    EXPECT_EQ(a.GetAttribute("Id"), "");
    EXPECT_EQ(a.Xml(), "<a xmlns:wsu=\"urn:wsu\" wsu:Id=\"two\"/>");
    // An XML reader turns a plain tab, line feed or carriage return in an attribute into a blank.
    // They come back unchanged only if they are written as character references.
    a.SetAttribute("v", "tab\tline\ncr\r\"q\"");
    TXmlDocument again;
    ASSERT_TRUE(again.LoadXml(doc.Xml()));
    EXPECT_EQ(again.DocumentElement().GetAttribute("v"), "tab\tline\ncr\r\"q\"");
}

TEST(XmlBuild, RemovedNodesStayValidAndCanMove)
{
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<r xmlns:ds=\"urn:ds\"><h><ds:Signature><ds:SignedInfo/></ds:Signature></h><b/></r>"));
    TXmlNode signature = doc.SelectSingleNode("//ds:Signature");
    TXmlNode header = signature.Parent();
    header.RemoveChild(signature);
    EXPECT_FALSE(doc.SelectSingleNode("//ds:Signature"));
    EXPECT_FALSE(signature.Parent());
    EXPECT_EQ(signature.FirstChild().NodeName(), "ds:SignedInfo");
    // Cut loose from r, the signature still has its namespace and writes the declaration itself.
    // Once it is below b again, r supplies it and it must not be written twice.
    EXPECT_EQ(signature.Xml(), "<ds:Signature xmlns:ds=\"urn:ds\"><ds:SignedInfo/></ds:Signature>");
    doc.SelectSingleNode("//b").AppendChild(signature);
    EXPECT_EQ(doc.DocumentElement().Xml(), "<r xmlns:ds=\"urn:ds\"><h/><b><ds:Signature><ds:SignedInfo/></ds:Signature></b></r>");
    // Moving within the tree, and setting text, keep handles to old children.
    TXmlNode b = doc.SelectSingleNode("//b");
    // b already has a place in the tree, so inserting it before header moves it and leaves no copy
    // behind.
    doc.DocumentElement().InsertBefore(b, header);
    EXPECT_EQ(doc.DocumentElement().FirstChild(), b);
    // The new text pushes the signature out of b, yet the handle to it must stay usable, as the
    // name read below shows.
    b.SetText("plain");
    EXPECT_EQ(b.Xml(), "<b>plain</b>");
    EXPECT_EQ(signature.NodeName(), "ds:Signature");
    // Two text nodes side by side stay two nodes.
    TXmlNode first = b.FirstChild();
    // libxml2 by itself merges a text node into a text neighbour and frees the added one, which
    // would leave a handle to it pointing at nothing.
    b.AppendChild(doc.CreateTextNode(" more"));
    EXPECT_EQ(first.NodeValue(), "plain");
    EXPECT_EQ(b.Text(), "plain more");
}

TEST(XmlBuild, RefusesWhatWouldBreakTheTree)
{
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<r><a><b/></a></r>"));
    TXmlDocument other;
    ASSERT_TRUE(other.LoadXml("<o/>"));
    TXmlNode r = doc.DocumentElement();
    TXmlNode a = doc.SelectSingleNode("//a");
    TXmlNode b = doc.SelectSingleNode("//b");
    // The cases go from malformed names and characters, through declarations that XML forbids, to
    // moves that would make a loop, mix two documents, give a second document element or name a
    // node that is no child. The bytes ED A0 80 encode half of a surrogate pair, which UTF-8 does
    // not allow, and the length 4 keeps the zero byte in the string.
    const std::function<void()> refused[] = {
        [&] { doc.CreateElement(""); },
        [&] { doc.CreateElement("wsa:"); },
        [&] { doc.CreateElement("a b"); },
        [&] { doc.CreateElement("p:q:r"); },
        [&] { doc.CreateElement("xmlns:x"); },
        [&] { doc.CreateTextNode("bell\x07"); },
        [&] { doc.CreateTextNode("bad \xC3 utf-8"); },
        [&] { a.SetAttribute("1x", "v"); },
        [&] { a.SetAttribute("x", "\xED\xA0\x80"); },
        [&] { a.SetAttribute("xmlns:p", ""); },
        [&] { a.SetAttribute("xmlns:", "urn:x"); },
        [&] { a.SetAttribute("xmlns:xml", "urn:not-xml"); },
        [&] { a.SetText(std::string("nul\0", 4)); },
        [&] { a.AppendChild(r); },
        [&] { b.AppendChild(b); },
        [&] { a.AppendChild(other.DocumentElement()); },
        [&] { doc.Node().AppendChild(doc.CreateElement("second")); },
        [&] { doc.Node().AppendChild(doc.CreateTextNode("top")); },
        [&] { r.RemoveChild(b); },
        [&] { a.InsertBefore(doc.CreateElement("c"), r); },
        [&] { TXmlNode().AppendChild(a); },
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        EXPECT_THROW(refused[i](), EXmlError) << "case " << i;
    }
    // Compared after all refusals together: none of them may have changed the tree before it
    // threw.
    EXPECT_EQ(doc.Xml(), "<r><a><b/></a></r>\r\n");

    // Both prefixes stand for urn:p, so q:x would be the same attribute as p:x a second time, and
    // the written text would not load again.
    ASSERT_TRUE(doc.LoadXml("<r xmlns:p=\"urn:p\" xmlns:q=\"urn:p\" p:x=\"1\"/>"));
    EXPECT_THROW(doc.DocumentElement().SetAttribute("q:x", "2"), EXmlError);
    EXPECT_FALSE(doc.DocumentElement().HasAttribute("q:x"));
}

TEST(XmlWrite, KeepsCharactersAndTheDeclarationOfTheLoadedText)
{
    TXmlDocument doc;
    // The text is already UTF-8 whatever its declaration says: C3 A9 must stay one character and
    // not be read as two from ISO-8859-1. The written declaration therefore leaves the encoding
    // out. The carriage return goes out as a reference, since a reader would turn a plain one into
    // a line feed.
    const std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xC3\xA9\">\xF0\x9F\x98\x80&#13;</a>";
    ASSERT_TRUE(doc.LoadXml(text));
    EXPECT_EQ(doc.Xml(), "<?xml version=\"1.0\"?>\r\n<a b=\"\xC3\xA9\">\xF0\x9F\x98\x80&#13;</a>\r\n");
    EXPECT_EQ(doc.DocumentElement().Text(), "\xF0\x9F\x98\x80\r");
    ASSERT_TRUE(doc.LoadXml("<!--c--><a/>"));
    // Without a declaration in the loaded text none is written, and each node at the top level
    // ends with its own line break.
    EXPECT_EQ(doc.Xml(), "<!--c-->\r\n<a/>\r\n");
    EXPECT_EQ(doc.FirstChild().NodeName(), "#comment");
}

}  // namespace
}  // namespace keurvink::platform
