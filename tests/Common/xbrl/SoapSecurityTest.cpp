/*
 * Checks the values that make up a SOAP security header (a timestamp, a certificate token and an
 * addressing list), first in memory and then against XML. The in-memory tests count OnChange calls
 * to pin down which operations notify and which stay silent. The XML tests start from a fixture
 * with a small signed envelope: a value is built into its nodes, the document is reloaded from its
 * own text, and another value parses the result, so Build and Parse are held to the same form.
 */
#include <gtest/gtest.h>

#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/Base64.h"
#include "keurvink/cert/clCertificate.h"
#include "keurvink/xbrl/clSoapSecurity.h"

namespace keurvink {
namespace {

TEST(SoapSecurityValues, SettersNotifyOnlyOnChangeAssignAndClearNever)
{
    TclSoapTimestamp timestamp;
    int changes = 0;
    timestamp.OnChange = [&](TObject*) { ++changes; };
    timestamp.SetCreated("c");
    timestamp.SetCreated("c");
    timestamp.SetExpires("e");
    timestamp.SetID("t");
    // Four setter calls make three changes, because the second SetCreated repeats "c". The count
    // is still 3 after the Clear below, although that call does empty the fields.
    EXPECT_EQ(changes, 3);
    TclSoapTimestamp copy;
    copy.Assign(timestamp);
    EXPECT_EQ(copy.Created(), "c");
    EXPECT_EQ(copy.Expires(), "e");
    EXPECT_EQ(copy.ID(), "t");
    timestamp.Clear();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(timestamp.Created(), "");

    TclBinarySecurityToken token;
    token.OnChange = [&](TObject*) { ++changes; };
    token.SetKeyID("k");
    // The shared counter stood at 3, SetKeyID made it 4 and Clear adds nothing. Clear brings back
    // the default key identifier instead of empty text; with an empty one Build would write no
    // token.
    token.Clear();
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(token.KeyID(), "X509KeyId");
    EXPECT_THROW(token.Assign(timestamp), EConvertError);
    // Caught by hand because the message is checked too: it names the source class first, then the
    // target. Without ADD_FAILURE an Assign that returned normally would pass unnoticed.
    try {
        timestamp.Assign(token);
        ADD_FAILURE() << "a token assigned to a timestamp";
    } catch (const EConvertError& error) {
        EXPECT_EQ(error.Message(), "Cannot assign a TclBinarySecurityToken to a TclSoapTimestamp");
    }
}

TEST(SoapSecurityValues, AddressListFindsByExactNameAndId)
{
    TclSoapAddressList list;
    int changes = 0;
    list.OnChange = [&](TObject*) { ++changes; };
    list.AddItem("Action", "IdAction", "urn:act");
    list.AddItem("To", "IdTo", "urn:to");
    // Two items give eight notifications, so a single AddItem can raise OnChange more than once
    // and a handler can't count calls as items.
    EXPECT_EQ(changes, 8);
    EXPECT_EQ(list.ItemByName("To"), list.Items(1));
    EXPECT_EQ(list.ItemByName("to"), nullptr);
    EXPECT_EQ(list.ItemById("IdAction"), list.Items(0));
    EXPECT_EQ(list.ItemById("idaction"), nullptr);

    TclSoapAddressList copy;
    copy.Assign(list);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.Items(1)->Value(), "urn:to");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // An index outside the list throws, whereas a lookup by name or ID that finds nothing returns
    // nullptr.
    EXPECT_THROW(list.Items(0), EListError);
}

}  // namespace
}  // namespace keurvink

namespace keurvink {
namespace {

using platform::TXmlDocument;
using platform::TXmlNode;

// A security header to write into: wsse:Security under a header that binds
// the prefixes the elements use.
struct TSecurityFixture {
    TXmlDocument Document;
    // These nodes point into Document as it was last loaded, so they have to be looked up again
    // after every LoadXml.
    TXmlNode Header;
    TXmlNode Security;
    TXmlNode Signature;

    TSecurityFixture()
    {
        // The signature is there from the start, with a child of its own, so that tests can see on
        // which side of it a new element lands.
        Document.LoadXml(
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
            "<s:Header xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\""
            " xmlns:wsa=\"http://www.w3.org/2005/08/addressing\">"
            "<wsse:Security xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
            "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignatureValue>x</ds:SignatureValue>"
            "</ds:Signature></wsse:Security></s:Header><s:Body/></s:Envelope>");
        Header = Document.SelectSingleNode("//s:Header");
        Security = Document.SelectSingleNode("//wsse:Security");
        Signature = Document.SelectSingleNode("//ds:Signature");
    }

    // Written out and read back, so that what was built also parses.
    void Reload()
    {
        const std::string text = Document.Xml();
        // A failed ASSERT_TRUE leaves only Reload, not the test that called it; that test runs on
        // with the old nodes.
        ASSERT_TRUE(Document.LoadXml(text)) << text;
        Header = Document.SelectSingleNode("//s:Header");
        Security = Document.SelectSingleNode("//wsse:Security");
        Signature = Document.SelectSingleNode("//ds:Signature");
    }
};

TEST(SoapSecurityXml, TimestampBuildsOnlyWhatIsSetAndParsesBack)
{
    TSecurityFixture fixture;
    TclSoapTimestamp empty;
    empty.Build(fixture.Security, "Id");
    EXPECT_FALSE(fixture.Document.SelectSingleNode("//wsu:Timestamp"));

    TclSoapTimestamp createdOnly;
    createdOnly.SetCreated("2015-09-04T10:00:00Z");
    createdOnly.Build(fixture.Security, "Id");
    fixture.Reload();
    const TXmlNode written = fixture.Document.SelectSingleNode("//wsu:Timestamp");
    ASSERT_TRUE(written);
    EXPECT_EQ(written.Parent().NodeName(), "wsse:Security");
    // The timestamp is appended after the existing signature. Its unset ID and Expires leave no
    // trace: no attribute, and Created as the only child.
    EXPECT_EQ(written.PreviousSibling().NodeName(), "ds:Signature");
    EXPECT_FALSE(written.HasAttribute("wsu:Id"));
    EXPECT_EQ(written.ChildNodes().size(), 1u);

    TSecurityFixture second;
    TclSoapTimestamp full;
    full.SetID("TS-1");
    full.SetCreated("2015-09-04T10:00:00Z");
    full.SetExpires("2015-09-04T10:05:00Z");
    // The second argument is the local name of the ID attribute, so Parse finds the ID only when
    // it is given the same name as Build.
    full.Build(second.Security, "Ident");
    second.Reload();
    TclSoapTimestamp read;
    read.SetCreated("old");
    int changes = 0;
    // Attached after SetCreated("old"), so the zero below is about Parse alone: it replaces all
    // three fields without notifying.
    read.OnChange = [&](TObject*) { ++changes; };
    read.Parse(second.Security, "Ident");
    EXPECT_EQ(read.ID(), "TS-1");
    EXPECT_EQ(read.Created(), "2015-09-04T10:00:00Z");
    EXPECT_EQ(read.Expires(), "2015-09-04T10:05:00Z");
    EXPECT_EQ(changes, 0);

    TSecurityFixture without;
    // Parsing a header without a timestamp empties the values left from the previous Parse instead
    // of keeping them.
    read.Parse(without.Security, "Id");
    EXPECT_EQ(read.Created(), "");
    EXPECT_EQ(read.ID(), "");
}

TEST(SoapSecurityXml, TokenRoundTripAndItsDefaults)
{
    test::UseFreshDataHome();
    const auto root = test::MakeRoot("Token Root");
    const TBytes der = test::MakeEndEntity("Token", root).Der();
    const TclCertificate certificate(der.data(), static_cast<int>(der.size()));

    TSecurityFixture fixture;
    TclBinarySecurityToken token;
    token.Build(fixture.Signature, fixture.Security, "Id", certificate);
    fixture.Reload();
    // Build touches two places: the token becomes the first child of the security element, ahead
    // of the signature, and ds:KeyInfo becomes the last child of the signature itself.
    const TXmlNode written = fixture.Security.FirstChild();
    EXPECT_EQ(written.NodeName(), "wsse:BinarySecurityToken");
    EXPECT_EQ(Base64Decode(written.Text()), der);
    EXPECT_EQ(fixture.Signature.LastChild().NodeName(), "ds:KeyInfo");
    EXPECT_EQ(fixture.Signature.LastChild().GetAttribute("Id"), "X509KeyId");

    TclBinarySecurityToken read;
    // Set to something other than the default, so that "X509Token" below can only have come from
    // the document.
    read.SetID("changed");
    read.Parse(fixture.Security, "Id");
    EXPECT_EQ(read.ID(), "X509Token");
    EXPECT_EQ(read.ReferenceID(), "X509TokenReference");
    EXPECT_EQ(read.KeyID(), "X509KeyId");

    // A found element without the attribute reads as empty text.
    fixture.Security.FirstChild().RemoveAttribute("wsu:Id");
    read.Parse(fixture.Security, "Id");
    EXPECT_EQ(read.ID(), "");
    EXPECT_EQ(read.KeyID(), "X509KeyId");

    // Without a key identifier nothing is written.
    TSecurityFixture nothing;
    TclBinarySecurityToken noKeyId;
    // The other identifiers keep their defaults, so the empty key identifier alone holds back both
    // the token and ds:KeyInfo.
    noKeyId.SetKeyID("");
    noKeyId.Build(nothing.Signature, nothing.Security, "Id", certificate);
    EXPECT_FALSE(nothing.Document.SelectSingleNode("//wsse:BinarySecurityToken"));
    EXPECT_FALSE(nothing.Document.SelectSingleNode("//ds:KeyInfo"));
}

TEST(SoapSecurityXml, AddressingParseSkipsOtherNamespaces)
{
    TSecurityFixture fixture;
    TclSoapAddressList list;
    list.AddItem("Action", "IdAction", "urn:aanleveren");
    list.AddItem("To", "", "https://example.nl/in");
    list.Build(fixture.Header, "Id");
    fixture.Reload();
    std::vector<std::string> names;
    for (const auto& child : fixture.Header.ChildNodes()) {
        names.push_back(child.NodeName());
    }
    // Items are appended in list order behind what the header already held, each named by its item
    // with the wsa prefix.
    EXPECT_EQ(names, (std::vector<std::string>{"wsse:Security", "wsa:Action", "wsa:To"}));

    TclSoapAddressList read;
    read.AddItem("Old", "", "");
    read.Parse(fixture.Header, "Id");
    // "Old" is gone and wsse:Security is passed over, so Items(0) is the header's second child.
    // Names come back without their prefix.
    ASSERT_EQ(read.Count(), 2);
    EXPECT_EQ(read.Items(0)->Name(), "Action");
    EXPECT_EQ(read.Items(0)->ID(), "IdAction");
    EXPECT_EQ(read.Items(0)->Value(), "urn:aanleveren");
    EXPECT_EQ(read.Items(1)->Name(), "To");
    EXPECT_EQ(read.Items(1)->ID(), "");

    // An item without a name makes no element: the document refuses it.
    TclSoapAddressList nameless;
    nameless.AddItem("", "", "x");
    EXPECT_THROW(nameless.Build(fixture.Header, "Id"), platform::EXmlError);
}

}  // namespace
}  // namespace keurvink
