#include <gtest/gtest.h>

#include <string>

#include "TestHex.h"
#include "keurvink/Bytes.h"
#include "keurvink/platform/CodePage.h"

namespace keurvink::platform {
namespace {

using test::FromHex;

struct TCodePageCase {
    int CodePage;
    std::u16string Text;
    std::string Hex;  // the code page's bytes of Text, from its published chart
};

// Each row round-trips: Text encodes to Hex and Hex decodes to Text.
const TCodePageCase RoundTrips[] = {
    {1252, u"h\u00E9\u20AC\u0160", "68E9808A"},
    {1250, u"\u0160\u0105", "8AB9"},
    {1251, u"\u0416\u0451", "C6B8"},
    {28592, u"\u0160\u0105", "A9B1"},
    {28595, u"\u0416", "B6"},
    {866, u"\u0416\u0451", "86F1"},
    {20866, u"\u0416\u0451", "F6A3"},
    {21866, u"\u0404\u0456", "B4A6"},
    {10007, u"\u0410\u0430", "80E0"},
    {28605, u"\u20AC", "A4"},
    {1200, u"a\u20AC\U0001F600", "6100AC203DD800DE"},
    {12000, u"a\U0001F600", "6100000000F60100"},
    {65001, u"\u00E9\U0001F600", "C3A9F09F9880"},
    {65000, u"a\u20AC", "612B494B772D"},
    {20127, u"abc", "616263"},
};

TEST(CodePage, ConvertsEveryCodePageBothWays)
{
    for (const auto& row : RoundTrips) {
        SCOPED_TRACE(row.CodePage);
        ASSERT_TRUE(GetCodePageInfo(row.CodePage).has_value());
        TCodePageConverter converter(row.CodePage);
        EXPECT_EQ(HexOf(converter.GetBytes(row.Text)), row.Hex);
        EXPECT_EQ(converter.GetByteCount(row.Text), row.Hex.size() / 2);
        EXPECT_EQ(converter.GetString(FromHex(row.Hex)), row.Text);
    }
}

TEST(CodePage, ReplacesWhatACodePageCannotHoldAndKeepsUtf16AsItIs)
{
    // One '?' per character, a surrogate pair included.
    EXPECT_EQ(HexOf(TCodePageConverter(1252).GetBytes(u"a\u0416\U0001F600b")), "613F3F62");
    EXPECT_EQ(HexOf(TCodePageConverter(20127).GetBytes(u"\u00E9")), "3F");
    // Lone surrogates: U+FFFD in UTF-8 and UTF-32, copied as they are in UTF-16.
    EXPECT_EQ(HexOf(TCodePageConverter(65001).GetBytes(u"\xD83D" u"a\xDE00")), "EFBFBD61EFBFBD");
    EXPECT_EQ(HexOf(TCodePageConverter(12000).GetBytes(u"\xD83D")), "FDFF0000");
    EXPECT_EQ(TCodePageConverter(1200).GetString(FromHex("3DD861")), u"\xD83D\uFFFD");
    // Bytes a code page does not define become U+FFFD, decoding goes on.
    EXPECT_EQ(TCodePageConverter(20127).GetString(FromHex("E974E9")), u"\uFFFDt\uFFFD");
    EXPECT_EQ(TCodePageConverter(1253).GetString(FromHex("41AA42")), u"A\uFFFDB");
}

TEST(CodePage, StrictUtf8DecoderYieldsNothingForInvalidInput)
{
    TCodePageConverter utf8(65001);
    EXPECT_EQ(utf8.GetString(FromHex("61C3A9")), u"a\u00E9");
    for (const char* invalid : {"E974E9", "C080", "EDA080", "F4908080", "61C3", "80", "F09F98"}) {
        SCOPED_TRACE(invalid);
        EXPECT_EQ(utf8.GetString(FromHex(invalid)), u"");
    }
}

TEST(CodePage, RaisesEncodingErrorsForUnknownPagesSmallDestinationsAndOutsideRanges)
{
    EXPECT_FALSE(GetCodePageInfo(12345).has_value());
    EXPECT_THROW(TCodePageConverter(12345), EEncodingError);

    TCodePageConverter utf8(65001);
    TBytes destination(2, 0xEE);
    EXPECT_THROW(utf8.GetBytes(u"\u20AC", destination), EEncodingError);
    EXPECT_EQ(HexOf(destination), "EEEE");  // nothing written
    destination.resize(4, 0xEE);
    EXPECT_EQ(utf8.GetBytes(u"\u20AC", destination), 3u);
    EXPECT_EQ(HexOf(destination), "E282ACEE");

    const TBytes bytes = FromHex("616263");
    EXPECT_EQ(utf8.GetString(bytes, 1, 2), u"bc");
    EXPECT_EQ(utf8.GetString(bytes, 3, 0), u"");
    EXPECT_THROW(utf8.GetString(bytes, 2, 2), EEncodingError);
    EXPECT_THROW(utf8.GetString(bytes, -1, 1), EEncodingError);
    EXPECT_THROW(utf8.GetString(bytes, 0, -1), EEncodingError);
    EXPECT_THROW(utf8.GetString(bytes, 4, 0), EEncodingError);
}

TEST(CodePage, AnsiCodePageComposesAndDropsNonspacingMarks)
{
    EXPECT_EQ(HexOf(TextToAnsi(u"e\u0301\u20AC")), "653F80");
    // e + acute composes to é; x + acute has no precomposed form, so the mark
    // goes; ą exists precomposed but not in Windows-1252.
    EXPECT_EQ(HexOf(TextToAnsiComposed(u"e\u0301x\u0301\u0105\u20AC")), "E9783F80");
    EXPECT_EQ(AnsiToText(FromHex("E980")), u"\u00E9\u20AC");
}

}  // namespace
}  // namespace keurvink::platform
