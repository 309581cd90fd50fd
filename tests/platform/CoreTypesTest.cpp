#include <gtest/gtest.h>

#include "keurvink/Base64.h"
#include "keurvink/CryptData.h"
#include "keurvink/DateTime.h"
#include "keurvink/SharedLibrary.h"
#include "keurvink/Streams.h"
#include "keurvink/Strings.h"

namespace keurvink {
namespace {

TEST(Base64, WritesTheThreeLineForms)
{
    TBytes bytes(100);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    const std::string plain = Base64Encode(bytes);
    ASSERT_EQ(plain.size(), 136u);
    EXPECT_EQ(Base64Encode(bytes, TBase64Lines::CrLf76), plain.substr(0, 76) + "\r\n" + plain.substr(76));
    EXPECT_EQ(Base64Encode(bytes, TBase64Lines::Lf76), plain.substr(0, 76) + "\n" + plain.substr(76));
    EXPECT_EQ(Base64Encode(BytesOf("ab")), "YWI=");
    EXPECT_EQ(Base64Encode(BytesOf("a")), "YQ==");
    EXPECT_EQ(Base64Encode({}), "");
    // A line of exactly 76 characters gets no break.
    EXPECT_EQ(Base64Encode(TBytes(57, 0xFF), TBase64Lines::CrLf76).find('\r'), std::string::npos);
}

TEST(Base64, DecoderSkipsBreaksBlanksAndPaddingButRejectsOtherSymbols)
{
    EXPECT_EQ(Base64Decode("YW\r\nJj ZA=="), BytesOf("abcd"));
    EXPECT_EQ(Base64Decode(""), TBytes());
    try {
        Base64Decode("YWJj\tZA==");
        FAIL() << "a TAB must be rejected";
    } catch (const EBase64Error& error) {
        EXPECT_EQ(error.Message(), "Wrong symbols in source stream.");
    }
    EXPECT_THROW(Base64Decode("YW-j"), EBase64Error);
}

TEST(DateTime, EncodesDecodesAndFormats)
{
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1970, 1, 1), 25569.0);
    const TDateTime moment = EncodeDateTime({2015, 9, 4, 12, 0, 5, 250});
    const TDateTimeParts parts = DecodeDateTime(moment);
    EXPECT_EQ(parts.Year, 2015);
    EXPECT_EQ(parts.Month, 9);
    EXPECT_EQ(parts.Day, 4);
    EXPECT_EQ(parts.Hour, 12);
    EXPECT_EQ(parts.Second, 5);
    EXPECT_EQ(parts.Millisecond, 250);
    EXPECT_EQ(FormatDateTime("dd-mm-yyyy", moment), "04-09-2015");
    EXPECT_EQ(FormatDateTime("d-m-yyyy", moment), "4-9-2015");
    EXPECT_EQ(FormatDateTime("yyyymmdd-hhnnss", moment), "20150904-120005");
    EXPECT_EQ(FormatDateTime("dd-mm-yyyy", 0), "30-12-1899");
    EXPECT_EQ(UnixMsToDateTime(DateTimeToUnixMs(moment)), moment);
}

TEST(Strings, SplitsAtEveryKindOfLineBreak)
{
    TStringList list;
    list.SetText("a\r\nb\nc\rd\r\n\r\ne");
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
    EXPECT_EQ(list.Text(), "a\r\nb\r\nc\r\nd\r\n\r\ne\r\n");
    EXPECT_THROW(list[6], EListError);
    try {
        list.Delete(-1);
        ADD_FAILURE() << "deleted the line before the first";
    } catch (const EListError& error) {
        EXPECT_EQ(error.Message(), "List index out of bounds (-1)");
    }
}

TEST(Strings, AsciiCaseFoldChangesOnlyAsciiLetters)
{
    const struct {
        const char* A;
        const char* B;
        bool Same;
    } cases[] = {
        {"Staat der Nederlanden", "STAAT DER NEDERLANDEN", true},
        {"utf-8", "UTF-8", true},
        {"\xC3\x89", "\xC3\xA9", false},  // É and é: only ASCII letters fold
        {"[", "{", false},                 // 0x5B and 0x7B differ by the case bit but are no letters
        {"ab", "abc", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AsciiSameText(c.A, c.B), c.Same) << c.A << " / " << c.B;
    }
    EXPECT_EQ(AsciiLowerCase("Caf\xC3\x89 ABC-[1]"), "caf\xC3\x89 abc-[1]");
    EXPECT_EQ(AsciiUpperCase("caf\xC3\xA9 abc-{1}"), "CAF\xC3\xA9 ABC-{1}");
}

TEST(Strings, AsciiClassesTakeAsciiDigitsAndLettersOnly)
{
    std::string digits;
    std::string alphanumeric;
    for (int i = 0; i < 256; ++i) {
        const char c = static_cast<char>(i);
        digits += AsciiIsDigit(c) ? std::string(1, c) : "";
        alphanumeric += AsciiIsAlphaNumeric(c) ? std::string(1, c) : "";
    }
    EXPECT_EQ(digits, "0123456789");
    // Bytes of UTF-8 sequences (and of Latin-1 letters) never count.
    EXPECT_EQ(alphanumeric, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}

TEST(Strings, CrLfTextWritesEveryLineBreakAsCrLfWhateverThePieces)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\nb\rc\r\nd", "a\r\nb\r\nc\r\nd\r\n"}, {"a\r\n", "a\r\n"}, {"a\r\n\r\n", "a\r\n\r\n"},
        {"\n", "\r\n"}, {"\r\r", "\r\n\r\n"}, {"", ""}};
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(CrLfText(text), expected);
        EXPECT_TRUE(IsCrLfText(expected));
        TStringList lines;
        lines.SetText(text);
        EXPECT_EQ(lines.Text(), expected);  // as a list of the lines writes it
        // Split into pieces at every place: the same result.
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            TCrLfTextBuilder builder;
            builder.Append(std::string_view(text).substr(0, cut));
            builder.Append(std::string_view(text).substr(cut));
            EXPECT_EQ(builder.Finish(), expected) << "cut at " << cut;
        }
    }
    EXPECT_FALSE(IsCrLfText("a\nb\r\n"));
    EXPECT_FALSE(IsCrLfText("a\r\nb"));
    EXPECT_FALSE(IsCrLfText("a\r"));
}

TEST(Strings, NotifiesOnceAtTheEndOfAnUpdateBracket)
{
    TStringList list;
    int changes = 0;
    list.OnChange = [&](TStringList&) { ++changes; };
    list.Add("a");
    EXPECT_EQ(changes, 1);
    list.BeginUpdate();
    list.BeginUpdate();
    list.Add("b");
    list.Add("c");
    list.EndUpdate();
    EXPECT_EQ(changes, 1);
    list.EndUpdate();
    EXPECT_EQ(changes, 2);
    list.EndUpdate();  // unbalanced: ignored
    EXPECT_EQ(changes, 2);
}

TEST(CryptData, ReducesOnlyDownwardsAndReadsWideText)
{
    TclCryptData data(BytesOf("abcdef"));
    data.Reduce(10);
    EXPECT_EQ(data.DataSize(), 6);
    data.Reduce(3);
    EXPECT_EQ(data.ToString(), "abc");
    // "Hé" in UTF-16LE with a terminating zero character.
    const TclCryptData wide(TBytes{'H', 0, 0xE9, 0, 0, 0});
    EXPECT_EQ(wide.ToWideString(), "H\xC3\xA9");
    TMemoryStream stream(std::string_view("xyz"));
    stream.SetPosition(1);
    TclCryptData tail;
    tail.FromStream(stream);
    EXPECT_EQ(tail.ToString(), "yz");
}

TEST(SharedLibrary, AMissingLibraryOrFunctionIsReportedNotFollowed)
{
    std::string reason;
    EXPECT_EQ(OpenSharedLibrary("libkeurvink-bestaat-niet.so.0", reason), nullptr);
    EXPECT_NE(reason.find("libkeurvink-bestaat-niet.so.0"), std::string::npos) << reason;
    EXPECT_EQ(
        SharedLibraryFailure("libx.so.1", "XML-bibliotheek", "libx1", reason),
        "De XML-bibliotheek libx.so.1 kan niet worden geladen. Installeer het pakket libx1 opnieuw. (" + reason + ")");

    reason.clear();
    void* library = OpenSharedLibrary("libc.so.6", reason);
    ASSERT_NE(library, nullptr) << reason;
    std::size_t (*length)(const char*) = nullptr;
    ASSERT_TRUE(BindSymbol(library, "strlen", length));
    EXPECT_EQ(length("vier"), 4u);
    int (*missing)() = nullptr;
    EXPECT_FALSE(BindSymbol(library, "keurvink_bestaat_niet", missing));
    EXPECT_EQ(missing, nullptr);
}

}  // namespace
}  // namespace keurvink
