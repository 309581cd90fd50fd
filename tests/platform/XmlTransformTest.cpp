/*
 * Runs XSLT style sheets, built as strings, through TransformNodeToObject and checks the result in
 * a second document. Failures arrive by two routes: a sheet that cannot be compiled raises
 * EXmlError, while output that does not parse as XML raises nothing and is left in the output's
 * ParseError. The remaining checks cover which part of the input a sheet can see, and that
 * document() and xsl:import bring in nothing from outside.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TestFolders.h"
#include "XmlTestSupport.h"
#include "keurvink/platform/XmlDom.h"

namespace keurvink::platform {
namespace {

// AOutput goes in ahead of ABody. The m prefix is declared for use in select expressions, and
// exclude-result-prefixes keeps its declaration off the result elements, which would otherwise not
// equal the plain <list> expected below.
std::string StyleSheet(const std::string& ABody, const std::string& AOutput = "<xsl:output method=\"xml\"/>")
{
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
           "xmlns:m=\"urn:m\" exclude-result-prefixes=\"m\">" +
           AOutput + ABody + "</xsl:stylesheet>";
}

TEST(XmlTransform, AppliesAStyleSheetToANodeWithTheNamespacesInScopeThere)
{
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<env xmlns:m=\"urn:m\"><m:body><m:item>a</m:item><m:item>\xC3\xA9</m:item></m:body>"
                            "<m:item>outside</m:item></env>"));
    TXmlDocument style;
    // The sheet's "//m:item" starts at the root, yet "outside" must not appear: the selected
    // m:body acts as the whole input. The prefix m is declared on env, above that node. In
    // ISO-8859-1 é is the single byte E9, so getting C3 A9 back shows that the declared encoding
    // was honoured.
    ASSERT_TRUE(style.LoadXml(StyleSheet(
        "<xsl:template match=\"/\"><list><xsl:for-each select=\"//m:item\"><i><xsl:value-of select=\".\"/></i>"
        "</xsl:for-each></list></xsl:template>",
        "<xsl:output method=\"xml\" encoding=\"ISO-8859-1\"/>")));
    TXmlDocument output;
    doc.SelectSingleNode("//m:body").TransformNodeToObject(style, output);
    EXPECT_EQ(output.ParseError().ErrorCode, 0);
    EXPECT_EQ(output.DocumentElement().Xml(), "<list><i>a</i><i>\xC3\xA9</i></list>");
    // The input is not changed by the transformation.
    EXPECT_EQ(doc.SelectNodes("//m:item").size(), 3u);
}

TEST(XmlTransform, OutputThatIsNotXmlEndsAsTheOutputsParseError)
{
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<a>text</a>"));
    TXmlDocument style;
    ASSERT_TRUE(style.LoadXml(StyleSheet("<xsl:template match=\"/\">just <xsl:value-of select=\"a\"/></xsl:template>",
                                         "<xsl:output method=\"text\"/>")));
    TXmlDocument output;
    // Earlier content makes the empty Xml() below meaningful: the failed parse of "just text" must
    // also drop <old/>.
    ASSERT_TRUE(output.LoadXml("<old/>"));
    doc.Node().TransformNodeToObject(style, output);
    EXPECT_EQ(output.Xml(), "");
    EXPECT_NE(output.ParseError().ErrorCode, 0);
    EXPECT_FALSE(output.ParseError().Reason.empty());
}

TEST(XmlTransform, StyleSheetsReachNoFileAndNoNetwork)
{
    const auto secretFile = test::NewTestFolder("xslt") / "secret.xml";
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // sheet refers to it.
    std::ofstream(secretFile) << "<secret>TOP-SECRET</secret>";
    test::TLoopbackListener listener;
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<a/>"));
    const std::string bodies[] = {
        "<xsl:template match=\"/\"><r><xsl:copy-of select=\"document('file://" + secretFile.string() + "')\"/></r>"
        "</xsl:template>",
        "<xsl:template match=\"/\"><r><xsl:copy-of select=\"document('" + listener.Url("/x.xml") + "')\"/></r>"
        "</xsl:template>",
    };
    for (const std::string& body : bodies) {
        TXmlDocument style;
        ASSERT_TRUE(style.LoadXml(StyleSheet(body)));
        TXmlDocument output;
        // Raising and yielding a result without the secret are both accepted.
        try {
            doc.Node().TransformNodeToObject(style, output);
        } catch (const EXmlError&) {
        }
        EXPECT_EQ(output.Xml().find("TOP-SECRET"), std::string::npos);
    }
    // Written out in full because xsl:import must come before the other top-level elements, and
    // StyleSheet puts xsl:output first.
    TXmlDocument importing;
    ASSERT_TRUE(importing.LoadXml("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                                  "<xsl:import href=\"file://" + secretFile.string() + "\"/></xsl:stylesheet>"));
    TXmlDocument output;
    EXPECT_THROW(doc.Node().TransformNodeToObject(importing, output), EXmlError);
    EXPECT_FALSE(listener.WasContacted());
}

TEST(XmlTransform, AStyleSheetThatDoesNotCompileRaises)
{
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<a/>"));
    TXmlDocument notXslt;
    ASSERT_TRUE(notXslt.LoadXml("<not-a-style-sheet/>"));
    TXmlDocument broken;
    ASSERT_TRUE(broken.LoadXml(StyleSheet("<xsl:template match=\"/\"><xsl:value-of select=\"((\"/></xsl:template>")));
    // Never loaded, so it stands for a sheet without a root element.
    TXmlDocument empty;
    TXmlDocument output;
    for (const TXmlDocument* style : {&notXslt, &broken, &empty}) {
        EXPECT_THROW(doc.Node().TransformNodeToObject(*style, output), EXmlError);
    }
    try {
        doc.Node().TransformNodeToObject(broken, output);
        ADD_FAILURE() << "a style sheet that does not compile was applied";
    } catch (const EXmlError& error) {
        EXPECT_NE(error.Message().find("The style sheet does not compile"), std::string::npos) << error.Message();
    }
}

}  // namespace
}  // namespace keurvink::platform
