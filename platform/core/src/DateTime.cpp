/*
 * Converts between a day count held as a double, Unix milliseconds and calendar parts, and formats
 * the result as text. Whole Unix milliseconds are the middle form: encoding and decoding both pass
 * through them, so the rounding of fractions happens in one place. Local time is reached in two
 * ways, with the UTC offset in force now or with the one in force on the date itself, and the two
 * can differ by the summer time hour.
 */
#include "keurvink/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace keurvink {
namespace {

constexpr std::int64_t MsPerDay = 86'400'000;
// 1970-01-01 is day 25569 after 1899-12-30.
constexpr std::int64_t UnixEpochDays = 25'569;

// Days since 1970-01-01 for a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // The year is taken to start in March, so that a leap day comes last and shifts no other
    // month. January 1970 thus counts as month 10 of 1969, counted from 0, and 1970-01-01 comes
    // out as 719468 - 719468 = 0.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The -3 becomes a huge unsigned number, and the sum wraps round to m - 3 as intended.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    // Division rounds towards zero, so negative days are shifted first to make it round down;
    // otherwise doe would be negative.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0));
}

std::string Pad(int AValue, int AWidth)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", AWidth, AValue);
    return buf;
}

}  // namespace

TDateTime UnixMsToDateTime(std::int64_t AUnixMs)
{
    return static_cast<double>(AUnixMs) / MsPerDay + static_cast<double>(UnixEpochDays);
}

std::int64_t DateTimeToUnixMs(TDateTime AValue)
{
    // Rounds to the nearest millisecond, because a double often lies just below the exact value
    // and cutting off would lose one. 25569.5 gives 43200000, noon on 1970-01-01.
    return std::llround((AValue - static_cast<double>(UnixEpochDays)) * MsPerDay);
}

TDateTime EncodeDateTime(const TDateTimeParts& AParts)
{
    // The parts are not checked but carried over: 31 February 2023 comes out as 3 March 2023.
    const std::int64_t days = DaysFromCivil(AParts.Year, static_cast<unsigned>(AParts.Month),
                                            static_cast<unsigned>(AParts.Day));
    const std::int64_t ms = ((static_cast<std::int64_t>(AParts.Hour) * 60 + AParts.Minute) * 60 +
                             AParts.Second) * 1000 + AParts.Millisecond;
    return UnixMsToDateTime(days * MsPerDay + ms);
}

TDateTime EncodeDate(int AYear, int AMonth, int ADay)
{
    return EncodeDateTime({AYear, AMonth, ADay, 0, 0, 0, 0});
}

TDateTimeParts DecodeDateTime(TDateTime AValue)
{
    const std::int64_t unixMs = DateTimeToUnixMs(AValue);
    std::int64_t days = unixMs / MsPerDay;
    std::int64_t ms = unixMs % MsPerDay;
    // The remainder takes the sign of the dividend. For -1 it is -1 on day 0, which becomes
    // 86399999 on day -1: 1969-12-31 23:59:59.999.
    if (ms < 0) {
        ms += MsPerDay;
        --days;
    }
    TDateTimeParts parts;
    CivilFromDays(days, parts.Year, parts.Month, parts.Day);
    parts.Millisecond = static_cast<int>(ms % 1000);
    ms /= 1000;
    parts.Second = static_cast<int>(ms % 60);
    ms /= 60;
    parts.Minute = static_cast<int>(ms % 60);
    parts.Hour = static_cast<int>(ms / 60);
    return parts;
}

// Seconds east of UTC at this moment, summer time included, so 3600 stands for UTC+1.
int CurrentLocalBiasSeconds()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<int>(local.tm_gmtoff);
}

TDateTime UtcToLocalWithCurrentBias(TDateTime AUtc)
{
    return AUtc + CurrentLocalBiasSeconds() / 86400.0;
}

TDateTime LocalToUtcWithCurrentBias(TDateTime ALocal)
{
    return ALocal - CurrentLocalBiasSeconds() / 86400.0;
}

std::int64_t LocalToUnixMsOfThatDate(TDateTime ALocal)
{
    const TDateTimeParts parts = DecodeDateTime(ALocal);
    std::tm local{};
    local.tm_year = parts.Year - 1900;
    local.tm_mon = parts.Month - 1;
    local.tm_mday = parts.Day;
    local.tm_hour = parts.Hour;
    local.tm_min = parts.Minute;
    local.tm_sec = parts.Second;
    local.tm_isdst = -1;  // whatever is in force on that date
    // mktime applies the time zone rules of the given date, not today's offset. It knows whole
    // seconds only, so the milliseconds are added afterwards.
    return static_cast<std::int64_t>(std::mktime(&local)) * 1000 + parts.Millisecond;
}

TDateTime Now()
{
    const auto now = std::chrono::system_clock::now();
    const std::int64_t unixMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // The offset is looked up for the same clock reading that is returned, so a change of summer
    // time cannot fall between the two.
    const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return UnixMsToDateTime(unixMs + static_cast<std::int64_t>(local.tm_gmtoff) * 1000);
}

TDateTime Today()
{
    return std::floor(Now());
}

std::string FormatDateTime(const std::string& AFormat, TDateTime AValue)
{
    const TDateTimeParts p = DecodeDateTime(AValue);
    std::string out;
    std::size_t i = 0;
    auto starts = [&](const char* token) { return AFormat.compare(i, std::char_traits<char>::length(token), token) == 0; };
    while (i < AFormat.size()) {
        // Longer tokens are tried before shorter ones, or "mm" would be read as "m" twice. Minutes
        // are "nn", since "mm" is the month; whatever matches no token, such as the "T" in an ISO
        // date, is copied.
        if (starts("yyyy")) { out += Pad(p.Year, 4); i += 4; }
        else if (starts("zzz")) { out += Pad(p.Millisecond, 3); i += 3; }
        else if (starts("mm")) { out += Pad(p.Month, 2); i += 2; }
        else if (starts("dd")) { out += Pad(p.Day, 2); i += 2; }
        else if (starts("hh")) { out += Pad(p.Hour, 2); i += 2; }
        else if (starts("nn")) { out += Pad(p.Minute, 2); i += 2; }
        else if (starts("ss")) { out += Pad(p.Second, 2); i += 2; }
        else if (starts("m")) { out += std::to_string(p.Month); i += 1; }
        else if (starts("d")) { out += std::to_string(p.Day); i += 1; }
        else { out += AFormat[i]; i += 1; }
    }
    return out;
}

std::string FormatIso8601Local(TDateTime ALocal)
{
    const int bias = CurrentLocalBiasSeconds();
    // The sign is taken off first so that it is written once: -12600 seconds gives 210 minutes and
    // "-03:30".
    const int biasMinutes = (bias < 0 ? -bias : bias) / 60;
    return FormatDateTime("yyyy-mm-ddThh:nn:ss", ALocal) + (bias < 0 ? "-" : "+") +
           Pad(biasMinutes / 60, 2) + ":" + Pad(biasMinutes % 60, 2);
}

}  // namespace keurvink
