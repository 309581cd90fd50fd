/*
 * Checks how a message is built, changed and copied in memory, without reading a request. The
 * tests fill a TclSoapMessage through the build calls or the item calls and compare header fields,
 * item text and error codes with exact literals. A build replaces the items and the state of one
 * message but leaves settings such as IdName alone, and several tests rest on that split. The CR
 * LF that a build adds after DummyRequest returns in later expectations.
 */
#include <gtest/gtest.h>

#include "ErrorCode.h"
#include "SoapSamples.h"

#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink {
namespace {

using test::DummyRequest;
const std::string Action = "http://example.nl/digipoort/wus/2.0/aanleverservice/1.2/AanleverService/aanleverenRequest";

// AIndex must name an XML item, as the cast gives null for another kind. EXPECT is used because
// the ASSERT macros of googletest return without a value, which a function returning a reference
// does not allow.
TclXmlItem& XmlItem(TclSoapMessage& AMessage, int AIndex = 0)
{
    auto* item = dynamic_cast<TclXmlItem*>(AMessage.Items(AIndex));
    EXPECT_NE(item, nullptr);
    return *item;
}

int ErrorCodeOf(const std::function<void()>& AAction)
{
    return test::ErrorCodeOf<EclSoapMessageError>(AAction);
}

TEST(SoapMessage, StartsWithItsDefaults)
{
    TclSoapMessage message;
    EXPECT_EQ(message.Count(), 0);
    EXPECT_EQ(message.Header().ContentType(), "");
    EXPECT_EQ(message.Header().Accept(), "*/*");
    EXPECT_EQ(message.IdName(), "Id");
    EXPECT_TRUE(message.IsIncludeCertificate());
    EXPECT_EQ(message.SignatureStyle(), TclSignatureStyle::ssJava);
    EXPECT_EQ(message.DigestType, 32772u);
    EXPECT_EQ(message.SignTransforms().Lines(), (std::vector<std::string>{"http://www.w3.org/2001/10/xml-exc-c14n#"}));
    EXPECT_TRUE(message.SignReferences().IsEmpty());
    EXPECT_FALSE(message.Certificates().StoreHandle());
    EXPECT_EQ(message.Certificates().StoreName(), "addressbook");
    EXPECT_EQ(message.EncodingStyle(), "http://schemas.xmlsoap.org/soap/encoding/");
    EXPECT_EQ(message.SecurityToken().ID(), "X509Token");
    EXPECT_EQ(message.SecurityToken().ReferenceID(), "X509TokenReference");
    EXPECT_EQ(message.SecurityToken().KeyID(), "X509KeyId");
    EXPECT_EQ(message.Addressing().Count(), 0);
    EXPECT_EQ(message.CSP, "Microsoft Base Cryptographic Provider v1.0");
    EXPECT_EQ(message.ProviderType, 1);
    // A message without items is refused with the same code as one whose single item holds empty
    // text, which a later test builds.
    EXPECT_EQ(ErrorCodeOf([&] { message.CheckXmlData(); }), -13);
}

TEST(SoapMessage, BuildsTheDummyRequestIntoOneXmlItem)
{
    // The exact comparisons below rest on this sample, so a changed sample stops the test here
    // instead of failing in a less obvious place.
    ASSERT_EQ(DummyRequest.size(), 348u);
    TclSoapMessage message;
    message.BuildSoapMessage(DummyRequest, Action);
    ASSERT_EQ(message.Count(), 1);
    TclXmlItem& item = XmlItem(message);
    // DummyRequest does not end in a line break, so the build adds one. A text that already ends
    // in CR LF gets no second one.
    EXPECT_EQ(item.XmlData(), DummyRequest + "\r\n");
    EXPECT_EQ(item.ContentType(), "text/xml");
    EXPECT_EQ(item.CharSet(), "");
    EXPECT_EQ(message.Header().ContentType(), "text/xml");
    EXPECT_EQ(message.Header().SoapAction(), Action);
    EXPECT_NO_THROW(message.CheckXmlData());
}

TEST(SoapMessage, EveryLineBreakBecomesCrLf)
{
    // A lone LF and a lone CR each become CR LF, and a last line without an ending gets one. Text
    // is cut at the first NUL; the length 12 (4 + 1 + 7) is passed because a plain literal would
    // already stop there and test nothing. Empty text stays empty but still makes an item.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<a>\n<b/>\r</a>", "<a>\r\n<b/>\r\n</a>\r\n"},
        {"<a/>\r\n", "<a/>\r\n"},
        {"<a/>\r\n\r\n", "<a/>\r\n\r\n"},
        {std::string("<a/>\0<junk/>", 12), "<a/>\r\n"},
        {"", ""},
    };
    for (const auto& [envelope, expected] : cases) {
        TclSoapMessage message;
        message.BuildSoapMessage(envelope, "");
        ASSERT_EQ(message.Count(), 1);
        EXPECT_EQ(XmlItem(message).XmlData(), expected);
    }
}

TEST(SoapMessage, BuildsFromADocumentThroughItsText)
{
    platform::TXmlDocument document;
    ASSERT_TRUE(document.LoadXml(DummyRequest));
    TclSoapMessage message;
    message.BuildSoapMessage(document, Action);
    // No CR LF is added to the expected value here, so the text of Xml() must pass through the
    // build unchanged.
    EXPECT_EQ(XmlItem(message).XmlData(), document.Xml());
    EXPECT_EQ(message.Header().SoapAction(), Action);
}

TEST(SoapMessage, ASecondBuildDiscardsTheFirstContentAndPerMessageState)
{
    TclSoapMessage message;
    message.BuildSoapMessage(DummyRequest, Action);
    message.SignReferences().Add("IdBody");
    message.Timestamp().SetCreated("2015-09-04T10:00:00Z");
    message.Addressing().AddItem("Action", "IdAction", Action);
    message.SecurityToken().SetID("Other");
    message.SetIdName("Ident");
    message.BuildSoapMessage("<x:e xmlns:x=\"urn:x\"/>", "urn:other");
    ASSERT_EQ(message.Count(), 1);
    EXPECT_EQ(XmlItem(message).XmlData(), "<x:e xmlns:x=\"urn:x\"/>\r\n");
    EXPECT_TRUE(message.SignReferences().IsEmpty());
    EXPECT_EQ(message.Timestamp().Created(), "");
    EXPECT_EQ(message.Addressing().Count(), 0);
    EXPECT_EQ(message.SecurityToken().ID(), "X509Token");
    EXPECT_EQ(message.IdName(), "Ident");  // settings stay

    // Counting items does not tell whether there is XML: the empty text makes one item, and only
    // CheckXmlData refuses it.
    message.BuildSoapMessage("", "");
    EXPECT_EQ(message.Count(), 1);
    EXPECT_EQ(ErrorCodeOf([&] { message.CheckXmlData(); }), -13);
}

TEST(SoapMessage, BuildSoapWsdlWritesTheCallEnvelope)
{
    TclSoapMessage message;
    message.Namespaces().AddNameSpace("xmlns:x", "urn:extra");
    message.Namespaces().AddNameSpace("xmlns:blank", "  ");
    // Names, values and attributes pair up by index. The first parameter gets its attribute, while
    // the empty second entry leaves nothing behind, not even a blank.
    message.BuildSoapWSDL("urn:Calc", "Add", std::vector<std::string>{"a", "b"}, std::vector<std::string>{"1", "2"},
                          std::vector<std::string>{"t=\"int\"", ""});
    EXPECT_EQ(message.Header().SoapAction(), "urn:Calc#Add");
    // The double blanks are part of the expected bytes. The namespace whose value is only blanks
    // does not appear.
    EXPECT_EQ(XmlItem(message).XmlData(),
              "<?xml version=\"1.0\"?><soapenv:Envelope  soapenv:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\""
              " xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
              " xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\""
              " xmlns:wsa=\"http://www.w3.org/2005/08/addressing\"  xmlns:x=\"urn:extra\">"
              "<soapenv:Body wsu:Id=\"envBody\"><m:Add xmlns:m=\"urn:Calc\"><a t=\"int\">1</a><b>2</b></m:Add>"
              "</soapenv:Body></soapenv:Envelope>\r\n");

    // The header's character set becomes the declaration's encoding.
    message.Header().SetCharSet("utf-8");
    // An empty style drops the whole encodingStyle attribute rather than writing it with an empty
    // value.
    message.SetEncodingStyle("");
    message.Namespaces().Clear();
    message.BuildSoapWSDL("urn:Calc", "Neg", std::vector<std::string>{}, std::vector<std::string>{});
    // The 59 characters are 38 of declaration, 17 of the element's opening, two blanks and "xm",
    // just enough to show that a namespace now stands where encodingStyle stood.
    EXPECT_EQ(XmlItem(message).XmlData().substr(0, 59), "<?xml version=\"1.0\" encoding=\"utf-8\"?><soapenv:Envelope  xm");
}

TEST(SoapMessage, BuildSoapWsdlRefusesUnequalListsBeforeChangingAnything)
{
    TclSoapMessage message;
    message.BuildSoapMessage(DummyRequest, Action);
    TStringList names{"a", "b"};
    TStringList oneValue{"1"};
    TStringList twoValues{"1", "2"};
    TStringList threeAttributes{"x", "y", "z"};
    // The first call has two names against one value. The second has matching names and values but
    // three attributes, so each length check is reached by itself.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { message.BuildSoapWSDL("urn:Calc", "Add", names, oneValue); },
             [&] { message.BuildSoapWSDL("urn:Calc", "Add", names, twoValues, &threeAttributes); }}) {
        try {
            call();
            FAIL() << "the parameter set must be refused";
        } catch (const EclSoapMessageError& error) {
            EXPECT_EQ(error.ErrorCode(), -17);
            EXPECT_EQ(error.Message(), "The parameter set is invalid");
        }
        // The old content must survive, so the lists have to be compared before the build clears
        // anything.
        EXPECT_EQ(XmlItem(message).XmlData(), DummyRequest + "\r\n");
        EXPECT_EQ(message.Header().SoapAction(), Action);
    }
}

TEST(SoapMessage, ChangesNotifyOnceOutsideAndAtTheEndOfAnUpdateBracket)
{
    TclSoapMessage message;
    message.BuildSoapMessage(DummyRequest, Action);
    int changes = 0;
    message.OnChanged = [&](TObject* Sender) {
        EXPECT_EQ(Sender, &message);
        ++changes;
    };
    message.SetIdName("Id");  // no change, no notification
    EXPECT_EQ(changes, 0);
    message.SetIdName("Ident");
    XmlItem(message).SetContentID("<part>");
    message.SignReferences().Add("IdBody");
    message.Header().SetHost("example.nl");
    message.Timestamp().SetExpires("later");
    message.Addressing().AddItem("To", "IdTo", "urn:to");  // add and three setters
    // Five single changes (IdName, ContentID, the reference, Host and Expires) and four from
    // AddItem make nine.
    EXPECT_EQ(changes, 9);

    changes = 0;
    message.BeginUpdate();
    // Brackets nest. The first EndUpdate only closes the inner one, and the two changes made
    // inside are reported together when the outer one closes.
    message.BeginUpdate();
    message.SetSignatureID("Sig");
    XmlItem(message).SetCharSet("utf-8");
    message.EndUpdate();
    EXPECT_EQ(changes, 0);
    message.EndUpdate();
    EXPECT_EQ(changes, 1);
    message.EndUpdate();  // unbalanced: nothing
    EXPECT_EQ(changes, 1);

    // Plain values notify nothing.
    message.DigestType = 0x800C;
    message.CSP = "other";
    EXPECT_EQ(changes, 1);
}

TEST(SoapMessage, AddingItemsSetsTheContentType)
{
    TclSoapMessage message;
    message.BuildSoapMessage(DummyRequest, Action);
    message.AddAttachment();
    // The type follows the number of items: one XML item is text/xml, a second item makes it
    // multipart/related, and removing items takes it back.
    EXPECT_EQ(message.Header().ContentType(), "multipart/related");
    message.DeleteItem(1);
    EXPECT_EQ(message.Header().ContentType(), "text/xml");
    message.ClearItems();
    EXPECT_EQ(message.Header().ContentType(), "");
}

TEST(SoapMessage, AssignCopiesItemsAndHeaderButNotTheSettings)
{
    TclSoapMessage source;
    source.BuildSoapMessage(DummyRequest, Action);
    XmlItem(source).SetContentID("<root>");
    TclAttachmentItem* attachment = source.AddAttachment();
    attachment->ExtraFields().Add("X-Note: kept");
    attachment->SetCanonicalized(false);
    source.Header().SetStart("<root>");
    source.SetIdName("Other");

    TclSoapMessage target;
    // The target starts with content of its own, so a count of two after Assign proves that the
    // items were replaced and not appended.
    target.BuildSoapMessage("<old/>", "urn:old");
    target.Assign(source);
    ASSERT_EQ(target.Count(), 2);
    EXPECT_EQ(XmlItem(target).XmlData(), DummyRequest + "\r\n");
    EXPECT_EQ(XmlItem(target).ContentID(), "<root>");
    auto* copied = dynamic_cast<TclAttachmentItem*>(target.Items(1));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->ExtraFields().Lines(), (std::vector<std::string>{"X-Note: kept"}));
    EXPECT_FALSE(copied->Canonicalized());
    EXPECT_EQ(target.Header().SoapAction(), Action);
    EXPECT_EQ(target.Header().Start(), "<root>");
    EXPECT_EQ(target.Header().ContentType(), "multipart/related");
    EXPECT_EQ(target.IdName(), "Id");
}

}  // namespace
}  // namespace keurvink
