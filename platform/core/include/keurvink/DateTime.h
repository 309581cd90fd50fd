#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace keurvink {

// Days since 1899-12-30 00:00; the fraction is the time of day. Values are
// local time unless a caller says otherwise.
using TDateTime = double;

// Where "now" comes from; tests hand in a fixed instant.
using NowFunction = std::function<TDateTime()>;

struct TDateTimeParts {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Milliseconds since 1970-01-01 00:00 and back, without any time zone:
// a UTC instant gives a UTC date-time.
TDateTime UnixMsToDateTime(std::int64_t AUnixMs);
std::int64_t DateTimeToUnixMs(TDateTime AValue);

TDateTime EncodeDateTime(const TDateTimeParts& AParts);
TDateTime EncodeDate(int AYear, int AMonth, int ADay);
TDateTimeParts DecodeDateTime(TDateTime AValue);

// Local time minus UTC in seconds, for the rule in force at this moment.
// Conversions between UTC and local time use this one bias for every date,
// as the Windows file-time conversion does.
int CurrentLocalBiasSeconds();
TDateTime UtcToLocalWithCurrentBias(TDateTime AUtc);
TDateTime LocalToUtcWithCurrentBias(TDateTime ALocal);
// The UTC instant (milliseconds since 1970) that a local date-time names,
// under the time-zone rule in force on that date, not today's: a summer date
// read in winter is still a summer time. A local time that does not exist
// (the hour skipped when clocks go forward) or occurs twice is resolved as
// the C library's mktime resolves it.
std::int64_t LocalToUnixMsOfThatDate(TDateTime ALocal);

// The current local date-time, and today at 00:00.
TDateTime Now();
TDateTime Today();

// Formats with the tokens yyyy, mm, m, dd, d, hh, nn, ss and zzz; every other
// character is copied as it stands, whatever the regional settings.
std::string FormatDateTime(const std::string& AFormat, TDateTime AValue);

// ISO 8601 with the current local bias, e.g. 2015-09-04T12:00:00+02:00.
std::string FormatIso8601Local(TDateTime ALocal);

}  // namespace keurvink
