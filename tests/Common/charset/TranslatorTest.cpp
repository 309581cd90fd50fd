#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "TestHex.h"
#include "keurvink/Bytes.h"
#include "keurvink/Streams.h"
#include "keurvink/Strings.h"
#include "keurvink/charset/clTranslator.h"
#include "keurvink/platform/CodePage.h"

namespace keurvink {
namespace {

using test::FromHex;

struct TUtf8Case {
    std::u16string Text;
    std::string Hex;
};

TEST(TclTranslator, EncodesUtf8OneCodeUnitAtATime)
{
    const TUtf8Case rows[] = {
        {u"", ""},
        {u"A\x7F", "417F"},
        {u"\u00E9", "C3A9"},
        {u"\u0080\u07FF\u0800\uFFFF", "C280DFBFE0A080EFBFBF"},
        {u"\u20AC", "E282AC"},
        // A surrogate pair is two three-byte sequences.
        {u"\U0001F600", "EDA0BDEDB880"},
        {u"\xDC00", "EDB080"},
        // Past the eight-at-a-time ASCII run.
        {u"abcdefgh\u00E9ijklmnopq", "6162636465666768C3A9696A6B6C6D6E6F7071"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Hex);
        EXPECT_EQ(HexOf(TclTranslator::TranslateToUtf8(row.Text)), row.Hex);
    }
}

TEST(TclTranslator, DecodesUtf8LenientlyWithItsReplacementRules)
{
    const TUtf8Case rows[] = {
        {u"", ""},
        {u"\u00E9", "C3A9"},
        {u"\u20AC", "E282AC"},
        {u"\u20AC", "C328"},          // broken: the 28 is consumed with it
        {u" ", "C320"},               // broken by a blank
        {u" ", "E220"},
        {u" ", "E28220"},
        {u"\u20AC", "E282"},          // cut off by the end
        {u"\u20AC", "C3"},
        {u"\u20AC", "8041"},          // 0x80 leads a two-byte sequence
        {u"\u07D8\u20AC", "F09F9880"},  // no four-byte sequences
        {u"\u1000", "A18080"},        // 0xA1 leads a three-byte sequence
        {u"\u1000", "F18080"},        // and so does 0xF1: bit 0x10 falls off the top
        {u"i", "C1A9"},               // overlong forms pass
        {u"\xD83D\xDE00", "EDA0BDEDB880"},  // and so do surrogates
        {u"abcdefgh\u00E9ijklmnop\u20AC", "6162636465666768C3A9696A6B6C6D6E6F70C328"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Hex);
        EXPECT_EQ(TclTranslator::TranslateFromUtf8(FromHex(row.Hex)), row.Text);
    }
}

struct TNameCase {
    const char* CharSet;
    int CodePage;
};

TEST(TclTranslator, EveryListedNameSelectsItsCodePageWhichThePlatformConverts)
{
    const TNameCase rows[] = {
        {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252}, {"windows-1253", 1253},
        {"windows-1254", 1254}, {"windows-1255", 1255}, {"windows-1256", 1256}, {"windows-1257", 1257},
        {"windows-1258", 1258}, {"iso-8859-1", 28591},  {"iso-8859-2", 28592},  {"iso-8859-3", 28593},
        {"iso-8859-4", 28594},  {"iso-8859-5", 28595},  {"iso-8859-6", 28596},  {"iso-8859-7", 28597},
        {"iso-8859-8", 28598},  {"iso-8859-9", 28599},  {"iso-8859-13", 28603}, {"iso-8859-15", 28605},
        {"ibm866", 866},        {"cp866", 866},         {"utf-16", 1200},       {"utf-32", 12000},
        {"utf-7", 65000},       {"utf-8", 65001},       {"us-ascii", 20127},    {"Latin1", 28591},
        {"x-mac-cyrillic", 10007}, {"koi8-u", 21866},   {"koi8-r", 20866},
        // Case of ASCII letters does not count; anything else selects US-ASCII.
        {"UTF-8", 65001},       {"Utf-8", 65001},       {"LATIN1", 28591},      {"KOI8-R", 20866},
        {"", 20127},            {"utf8", 20127},        {"klingon", 20127},     {"utf-8 ", 20127},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.CharSet);
        EXPECT_EQ(TclTranslator::CharSetToCodePage(row.CharSet), row.CodePage);
        EXPECT_NO_THROW(platform::TCodePageConverter{row.CodePage});
    }
}

struct TBytesCase {
    const char* CharSet;
    std::u16string Text;
    std::size_t Room;   // bytes of the destination
    std::string Hex;    // what GetBytes writes there
};

TEST(TclTranslator, GetBytesUsesThePlatformAndFallsBackWhenTheDestinationIsTooSmall)
{
    const TBytesCase rows[] = {
        {"windows-1252", u"h\u00E9\u20AC", 3, "68E980"},
        {"UTF-8", u"h\u00E9\u20AC", 6, "68C3A9E282AC"},
        {"utf-8", u"\U0001F600", 4, "F09F9880"},  // the platform's UTF-8 is standard UTF-8
        {"utf-16", u"h\u00E9", 4, "6800E900"},
        {"koi8-r", u"\u0416\u0443\u043A", 3, "F6D5CB"},
        {"klingon", u"h\u00E9", 2, "683F"},  // as US-ASCII
        {"", u"h\u00E9", 2, "683F"},
        // Too small: the first bytes of the fallback. For UTF-8 that is the
        // text reduced to the ANSI code page, then encoded.
        {"utf-8", u"\u03A9mega", 3, "3F6D65"},
        {"Utf-8", u"\u00E9\u20AC", 4, "C3A9E282"},
        // Otherwise TranslateTo: ANSI bytes through the name's table.
        {"koi8-r", u"\u0416\u0443\u043A", 2, "3F3F"},
        {"ISO-8859-2", u"\u0160\u0161x", 2, "A9B9"},
        {"utf-16", u"h\u00E9", 3, "68E9"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.CharSet) + " " + row.Hex);
        TBytes destination(row.Room + 2, 0xEE);
        const std::size_t written = TclTranslator::GetBytes(row.Text, std::span(destination).first(row.Room), row.CharSet);
        EXPECT_EQ(written, row.Hex.size() / 2);
        // Nothing beyond: no terminating zero, no byte-order mark.
        EXPECT_EQ(HexOf(destination), row.Hex + std::string(2 * (row.Room + 2) - row.Hex.size(), 'E'));
    }
}

TEST(TclTranslator, GetByteCountMatchesWhatGetBytesWrites)
{
    EXPECT_EQ(TclTranslator::GetByteCount(u"", "utf-8"), 0u);
    TBytes untouched(2, 0xEE);
    EXPECT_EQ(TclTranslator::GetBytes(u"", untouched, "utf-7"), 0u);
    EXPECT_EQ(HexOf(untouched), "EEEE");
    const std::u16string text = u"Gr\u00FC\u00DF \u20AC \u0416 \U0001F600 +-";
    for (const char* charSet : {"utf-8", "utf-7", "utf-16", "utf-32", "windows-1252", "koi8-r", "nothing"}) {
        SCOPED_TRACE(charSet);
        TBytes bytes(TclTranslator::GetByteCount(text, charSet));
        EXPECT_EQ(TclTranslator::GetBytes(text, bytes, charSet), bytes.size());
        EXPECT_EQ(TclTranslator::GetBytes(text, charSet), bytes);
    }
    // The Unicode character sets lose nothing on the way back.
    for (const char* charSet : {"utf-8", "utf-7", "utf-16", "utf-32"}) {
        SCOPED_TRACE(charSet);
        const TBytes bytes = TclTranslator::GetBytes(text, charSet);
        EXPECT_EQ(TclTranslator::GetString(bytes, 0, static_cast<std::ptrdiff_t>(bytes.size()), charSet), text);
    }
}

struct TStringCase {
    const char* CharSet;
    std::string Hex;
    std::ptrdiff_t Index;
    std::ptrdiff_t Count;
    std::u16string Text;
};

TEST(TclTranslator, GetStringDropsOneTrailingZeroAndRetriesRejectedUtf8AsAscii)
{
    const TStringCase rows[] = {
        {"us-ascii", "61626300", 0, 4, u"abc"},
        {"us-ascii", "61620000", 0, 4, std::u16string(u"ab\0", 3)},
        {"us-ascii", "00", 0, 1, u""},
        {"us-ascii", "616263", 0, 0, u""},
        {"utf-8", "C3A900", 0, 3, u"\u00E9"},
        {"UTF-8", "F09F9880", 0, 4, u"\U0001F600"},
        // In UTF-16 and UTF-32 the terminating zero is a whole code unit:
        // the high byte of a last "b" is no terminator.
        {"utf-16", "61006200", 0, 4, u"ab"},
        {"utf-16", "610062000000", 0, 6, u"ab"},
        {"utf-16", "0000", 0, 2, u""},
        {"utf-32", "6100000000000000", 0, 8, u"a"},
        // A unit beyond U+10FFFF or a surrogate is one U+FFFD, and decoding
        // goes on at the next unit, as Python's utf-32 decoder does.
        {"utf-32", "0000110061000000", 0, 8, u"\uFFFDa"},
        {"utf-32", "00D8000061000000620000", 0, 11, u"\uFFFDa\uFFFD"},
        {"utf-32", "41000000FFFFFFFF", 0, 8, u"A\uFFFD"},
        {"windows-1252", "41E98000", 1, 3, u"\u00E9\u20AC"},
        // Rejected by the strict UTF-8 decoder: decoded as US-ASCII.
        {"utf-8", "E974E9", 0, 3, u"\uFFFDt\uFFFD"},
        {"utf-8", "61C3", 0, 2, u"a\uFFFD"},
        // Outside the bytes: the fallback, up to the first zero, for UTF-8
        // through the translator's decoder and the ANSI code page.
        {"utf-8", "CEA941", 0, 5, u"?A"},
        {"utf-8", "65CC81", 0, 9, u"\u00E9"},
        {"utf-8", "C328004142", 0, 9, u"\u20AC"},
        {"koi8-r", "F60041", 0, 10, u"\u00C6"},  // KOI8 Ж is Windows-1251 0xC6, which is Æ in ANSI
        {"utf-8", "414243", 2, 5, u"C"},
        {"utf-8", "414243", -1, 2, u""},
        {"utf-8", "414243", 4, 1, u""},
        {"utf-8", "414243", 0, -1, u""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.CharSet) + " " + row.Hex + " " + std::to_string(row.Index) + " " +
                     std::to_string(row.Count));
        EXPECT_EQ(TclTranslator::GetString(FromHex(row.Hex), row.Index, row.Count, row.CharSet), row.Text);
    }
}

// The byte-level forms, run on memory streams.
TBytes TranslateBytes(bool ATo, std::string_view ACharSet, const TBytes& ABytes)
{
    TMemoryStream source(ABytes);
    TMemoryStream destination;
    if (ATo) {
        TclTranslator::TranslateTo(ACharSet, source, destination);
    } else {
        TclTranslator::TranslateFrom(ACharSet, source, destination);
    }
    return destination.Bytes();
}

TBytes AllBytes()
{
    TBytes bytes(256);
    std::iota(bytes.begin(), bytes.end(), 0);
    return bytes;
}

struct TMapCase {
    const char* CharSet;
    bool To;
    std::string Hex;       // Windows-side bytes for a ToTable, bytes of the set for a FromTable
    std::string Expected;
};

TEST(TclTranslator, ByteTranslationTablesMoveTheLettersOfTheirCharacterSets)
{
    const TMapCase rows[] = {
        {"koi8-r", true, "C0E0A8B8", "E1C1B3A3"},
        {"koi8-r", false, "E1C1B3A3", "C0E0A8B8"},
        {"ibm866", true, "C0E0A8", "80A0F0"},
        {"ISO-8859-5", true, "C0E0", "B0D0"},
        {"koi8-u", true, "AABAB2B3AFBF", "B4A4B6A6B7A7"},  // Є є І і Ї ї
        {"x-mac-cyrillic", true, "C0E0", "80E0"},
        // Only the letters, each in the direction its name says.
        {"KOI8-WIN", false, "E1C1B3", "C0E0A8"},
        {"KOI8-WIN", true, "C0E0B9", "E1C1B9"},
        {"WIN-KOI8", false, "C0E0A8", "E1C1B3"},
        {"WIN-KOI8", true, "E1C1", "C0E0"},
        {"ISO-8859-2", true, "8A8C8E8F9A9C9E9FA1", "A9A6AEACB9B6BEBCB7"},
        {"iso-8859-2", false, "A9A6AEACB9B6BEBCB7", "8A8C8E8F9A9C9E9FA1"},
        // No table: copied.
        {"utf-8", true, "C0E0", "C0E0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.CharSet) + (row.To ? " to " : " from ") + row.Hex);
        EXPECT_EQ(HexOf(TranslateBytes(row.To, row.CharSet, FromHex(row.Hex))), row.Expected);
    }
}

TEST(TclTranslator, EveryTableKeepsAsciiAndTheIdentityTablesKeepEverything)
{
    const TBytes all = AllBytes();
    TStringList names;
    TclTranslator::GetSupportedCharSets(names);
    for (const std::string& name : names) {
        for (const bool to : {true, false}) {
            SCOPED_TRACE(name + (to ? " to" : " from"));
            const TBytes mapped = TranslateBytes(to, name, all);
            ASSERT_EQ(mapped.size(), 256u);
            EXPECT_TRUE(std::equal(all.begin(), all.begin() + 0x80, mapped.begin()));
            const bool identity = name == "ISO-8859-1" || name == "Windows-1250" || name == "Windows-1251" ||
                                  name == "Latin1";
            EXPECT_EQ(mapped == all, identity);
        }
    }
    // ISO-8859-2 differs in its nine letters only.
    const TBytes iso = TranslateBytes(true, "ISO-8859-2", all);
    EXPECT_EQ(std::inner_product(all.begin(), all.end(), iso.begin(), 0, std::plus<>(), std::not_equal_to<>()), 9);
}

TEST(TclTranslator, GetSupportedCharSetsListsTheTwelveTablesOnce)
{
    TStringList names{"left over"};
    int changes = 0;
    names.OnChange = [&](TStringList&) { ++changes; };
    TclTranslator::GetSupportedCharSets(names);
    EXPECT_EQ(names.Lines(), (std::vector<std::string>{"ISO-8859-1", "ISO-8859-2", "Windows-1250", "ibm866",
                                                       "ISO-8859-5", "koi8-r", "koi8-u", "KOI8-WIN", "WIN-KOI8",
                                                       "Windows-1251", "x-mac-cyrillic", "Latin1"}));
    EXPECT_EQ(changes, 1);
}

TEST(TclTranslator, StreamFormsLeaveBothStreamsWhereTheyWere)
{
    for (const char* charSet : {"koi8-r", "no table"}) {
        SCOPED_TRACE(charSet);
        TMemoryStream source(FromHex("C0E0C1"));
        source.SetPosition(2);
        TMemoryStream destination(std::string_view("XXXXXX"));
        destination.SetPosition(5);
        TclTranslator::TranslateTo(charSet, source, destination);
        EXPECT_EQ(source.Position(), 2);
        EXPECT_EQ(destination.Position(), 5);
        // Written from position 0; the rest of the destination stays.
        const std::string written = std::string_view(charSet) == "koi8-r" ? "E1C1E2" : "C0E0C1";
        EXPECT_EQ(HexOf(destination.Bytes()), written + "585858");

        TclTranslator::TranslateFrom(charSet, source, destination);
        EXPECT_EQ(source.Position(), 2);
        EXPECT_EQ(destination.Position(), 5);
    }
}

TEST(TclTranslator, TextFormsGoThroughTheAnsiCodePage)
{
    EXPECT_EQ(HexOf(TclTranslator::TranslateTo("ISO-8859-2", u"\u0160\u0161\u20AC")), "A9B980");
    EXPECT_EQ(TclTranslator::TranslateFrom("ISO-8859-2", FromHex("A9B980")), u"\u0160\u0161\u20AC");
    EXPECT_EQ(HexOf(TclTranslator::TranslateTo("unknown", u"\u00E9\u0416")), "E93F");
    // KOI8 А is Windows-1251 0xC0, read in ANSI as À.
    EXPECT_EQ(TclTranslator::TranslateFrom("koi8-r", FromHex("E1")), u"\u00C0");
    EXPECT_EQ(TclTranslator::TranslateFrom("Latin1", {}), u"");
}

TEST(TclTranslator, Utf8TextFormsForCallersThatHoldUtf8)
{
    EXPECT_EQ(HexOf(TclTranslator::GetBytesOfUtf8Text("h\xC3\xA9 \xE2\x82\xAC", "windows-1252")), "68E92080");
    EXPECT_EQ(HexOf(TclTranslator::GetBytesOfUtf8Text("\xF0\x9F\x98\x80", "utf-8")), "F09F9880");
    EXPECT_EQ(TclTranslator::GetUtf8Text(FromHex("68E9208000"), 0, 5, "windows-1252"), "h\xC3\xA9 \xE2\x82\xAC");
}

}  // namespace
}  // namespace keurvink
