#include <gtest/gtest.h>

#include "keurvink/platform/XmlDom.h"

namespace keurvink::platform {
namespace {

// Every element carries n, so a selection reads as the list of its n
// values; attributes read as their values.
constexpr const char* Document =
    "<r n=\"0\" xmlns:a=\"urn:a\" xmlns:b=\"urn:a\" xmlns=\"urn:d\" xmlns:wsu=\"urn:wsu\">"
    "<a:x n=\"1\"><a:y n=\"2\"><a:x n=\"3\"><a:y n=\"4\"/></a:x></a:y><a:y n=\"5\"/></a:x>"
    "<b:x n=\"6\" wsu:Id=\"IdBody\"/>"
    "<x n=\"7\" Id=\"IdBody\"><a:y n=\"8\"/></x>"
    "<c xmlns:a=\"urn:other\" n=\"9\"><a:x n=\"10\"/></c>"
    "</r>";

std::string Values(const std::vector<TXmlNode>& ANodes)
{
    std::string values;
    for (const TXmlNode& node : ANodes) {
        values += (values.empty() ? "" : ",") + (node.IsElement() ? node.GetAttribute("n") : node.Text());
    }
    return values;
}

TEST(XmlPath, MatchesQualifiedNamesAsWrittenInDocumentOrder)
{
    struct TCase {
        const char* Context;  // a path from the document, or null for the document itself
        const char* Path;
        const char* Expected;
    };
    const TCase cases[] = {
        {nullptr, "//a:x", "1,3,10"},
        // Nested matches come in document order, not grouped by the outer match.
        {nullptr, "//a:x/a:y", "2,4,5"},
        // Same namespace, other prefix: not matched; unprefixed in the default namespace: by its name only.
        {nullptr, "//b:x", "6"},
        {nullptr, "//x", "7"},
        {nullptr, "//x/a:y", "8"},
        {nullptr, "/r/a:x", "1"},
        {nullptr, "/a:x", ""},
        {nullptr, "r/c/a:x", "10"},
        {"/r", "a:x/a:y", "2,5"},
        {"/r", "*", "1,6,7,9"},
        {"/r", "*/*", "2,5,8,10"},
        // A path from "//" searches the whole document, whatever node is asked.
        {"//a:y", "//a:x", "1,3,10"},
        {nullptr, "//*[@wsu:Id='IdBody']", "6"},
        {nullptr, "//*[@Id=\"IdBody\"]", "7"},
        {nullptr, "//*[ @n = '4' ]", "4"},
        {nullptr, "//a:y[@n]", "2,4,5,8"},
        {nullptr, "//*[@xmlns:a='urn:other']", "9"},
        {nullptr, "//*[@n='3'][@missing]", ""},
        {nullptr, "//a:x/@n", "1,3,10"},
        {"//b:x", "@wsu:Id", "IdBody"},
        {nullptr, "//nothing", ""},
    };
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(Document));
    for (const TCase& c : cases) {
        const TXmlNode context = c.Context == nullptr ? doc.Node() : doc.SelectSingleNode(c.Context);
        ASSERT_TRUE(context) << c.Context;
        EXPECT_EQ(Values(context.SelectNodes(c.Path)), c.Expected) << c.Path;
        const TXmlNode first = context.SelectSingleNode(c.Path);
        const std::string expected = c.Expected;
        EXPECT_EQ(first ? Values({first}) : "", expected.substr(0, expected.find(','))) << c.Path;
    }
}

TEST(XmlPath, RefusesPathsOutsideItsGrammar)
{
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(Document));
    for (const char* path : {"", "//", "/", "a//b", "a/", "a[", "a[@n='1'", "a[n='1']", "@*", "a/@n/b", "@n[@x]",
                             "a:b:c", "a[@n=1]", "text()", "a b"}) {
        EXPECT_THROW(doc.SelectNodes(path), EXmlError) << path;
    }
}

}  // namespace
}  // namespace keurvink::platform
