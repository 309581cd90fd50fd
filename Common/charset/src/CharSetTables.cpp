#include "CharSetTables.h"

#include <algorithm>
#include <utility>

#include "keurvink/Strings.h"
#include "keurvink/platform/CodePage.h"

namespace keurvink::charset {
namespace {

struct TCharSetCodePage {
    std::string_view Name;
    int CodePage;
};

// Looked up in this order; the first equal name wins.
constexpr TCharSetCodePage CharSetCodePages[] = {
    {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252}, {"windows-1253", 1253},
    {"windows-1254", 1254}, {"windows-1255", 1255}, {"windows-1256", 1256}, {"windows-1257", 1257},
    {"windows-1258", 1258}, {"iso-8859-1", 28591},  {"iso-8859-2", 28592},  {"iso-8859-3", 28593},
    {"iso-8859-4", 28594},  {"iso-8859-5", 28595},  {"iso-8859-6", 28596},  {"iso-8859-7", 28597},
    {"iso-8859-8", 28598},  {"iso-8859-9", 28599},  {"iso-8859-13", 28603}, {"iso-8859-15", 28605},
    {"ibm866", 866},        {"cp866", 866},         {"utf-16", 1200},       {"utf-32", 12000},
    {"utf-7", 65000},       {"utf-8", 65001},       {"us-ascii", 20127},    {"Latin1", 28591},
    {"x-mac-cyrillic", 10007}, {"koi8-u", 21866},   {"koi8-r", 20866},
};

constexpr TByteMap IdentityMap()
{
    TByteMap map{};
    for (std::size_t byte = 0; byte < map.size(); ++byte) {
        map[byte] = static_cast<std::uint8_t>(byte);
    }
    return map;
}

constexpr TByteMap Identity = IdentityMap();

// The characters that Windows-1250 and ISO 8859-2 place differently (the
// Windows byte, then the ISO byte): Š Ś Ž Ź š ś ž ź and the caron ˇ. The
// other bytes stay as they are, although some other letters differ too.
constexpr std::pair<std::uint8_t, std::uint8_t> Windows1250ToIso88592[] = {
    {0x8A, 0xA9}, {0x8C, 0xA6}, {0x8E, 0xAE}, {0x8F, 0xAC}, {0x9A, 0xB9},
    {0x9C, 0xB6}, {0x9E, 0xBE}, {0x9F, 0xBC}, {0xA1, 0xB7},
};

constexpr TByteMap Iso88592Map(bool AToIso)
{
    TByteMap map = IdentityMap();
    for (const auto& [windows, iso] : Windows1250ToIso88592) {
        if (AToIso) {
            map[windows] = iso;
        } else {
            map[iso] = windows;
        }
    }
    return map;
}

constexpr TByteMap Iso88592FromTable = Iso88592Map(false);
constexpr TByteMap Iso88592ToTable = Iso88592Map(true);

// Ibm866, Iso88595, Koi8R, Koi8U, Koi8Win, WinKoi8 and XMacCyrillic, made
// from the code pages at build time.
#include "CyrillicTables.inc"

const TCharSetTable Tables[] = {
    {"ISO-8859-1", Identity, Identity},
    {"ISO-8859-2", Iso88592FromTable, Iso88592ToTable},
    {"Windows-1250", Identity, Identity},
    {"ibm866", Ibm866FromTable, Ibm866ToTable},
    {"ISO-8859-5", Iso88595FromTable, Iso88595ToTable},
    {"koi8-r", Koi8RFromTable, Koi8RToTable},
    {"koi8-u", Koi8UFromTable, Koi8UToTable},
    {"KOI8-WIN", Koi8WinFromTable, Koi8WinToTable},
    {"WIN-KOI8", WinKoi8FromTable, WinKoi8ToTable},
    {"Windows-1251", Identity, Identity},
    {"x-mac-cyrillic", XMacCyrillicFromTable, XMacCyrillicToTable},
    {"Latin1", Identity, Identity},
};

// The first row whose name equals AName, or nullptr.
template <class TRows>
auto FindRow(const TRows& ARows, std::string_view AName) noexcept -> decltype(&*std::ranges::begin(ARows))
{
    const auto found = std::ranges::find_if(ARows, [&](const auto& ARow) { return SameCharSetName(ARow.Name, AName); });
    return found == std::ranges::end(ARows) ? nullptr : &*found;
}

}  // namespace

bool SameCharSetName(std::string_view ALeft, std::string_view ARight) noexcept
{
    return AsciiSameText(ALeft, ARight);
}

int CodePageOfCharSet(std::string_view ACharSet) noexcept
{
    const auto* row = FindRow(CharSetCodePages, ACharSet);
    return row == nullptr ? platform::CodePageUsAscii : row->CodePage;
}

std::span<const TCharSetTable> CharSetTables() noexcept
{
    return Tables;
}

const TCharSetTable* FindCharSetTable(std::string_view ACharSet) noexcept
{
    return FindRow(Tables, ACharSet);
}

}  // namespace keurvink::charset
