/*
 * Reads the creation and expiry texts of a timestamp element as UTC milliseconds and supplies the
 * present time in the same unit, so that callers can compare them directly. An absent child leaves
 * its time empty, whereas one that is present but unreadable raises. Of several children with one
 * name the first is read.
 */
#include "clSoapTimestampTimes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "keurvink/DateTime.h"
#include "keurvink/xbrl/clSoapMessage.h"
#include "keurvink/xbrl/clSoapXmlUtils.h"

namespace keurvink {
namespace {

// An xsd:dateTime as UTC milliseconds since 1970: "2026-12-15T10:00:00Z",
// with fractions and a "+01:00" offset; nothing when unreadable.
std::optional<std::int64_t> ParseUtcTime(const std::string& AText)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int used = 0;
    // %n is not counted among the six results; it stores how many characters were read. Requiring
    // 19 refuses shortened fields such as "2026-1-5T10:00:00".
    if (std::sscanf(AText.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &used) !=
            6 ||
        used != 19 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    std::string_view rest = std::string_view(AText).substr(19);
    int millisecond = 0;
    if (rest.starts_with('.')) {
        std::size_t digits = 1;
        // ".25" gives 200 + 50 = 250. After the third digit the scale is 0, so ".1239" is cut to
        // 123.
        int scale = 100;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
            millisecond += scale * (rest[digits] - '0');
            scale /= 10;
            ++digits;
        }
        rest.remove_prefix(digits);
    }
    std::int64_t offsetMinutes = 0;
    if (rest == "Z") {
        offsetMinutes = 0;
    } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
        const int hours = (rest[1] - '0') * 10 + (rest[2] - '0');
        const int minutes = (rest[4] - '0') * 10 + (rest[5] - '0');
        // The offset is subtracted below to reach UTC: 10:00 at "+01:00" is 60 minutes ahead and
        // becomes 09:00.
        offsetMinutes = (rest[0] == '+' ? 1 : -1) * (hours * 60 + minutes);
    } else {
        // A time with neither "Z" nor an offset ends here too, as its UTC instant is unknown.
        return std::nullopt;
    }
    const TDateTime utc = EncodeDateTime({year, month, day, hour, minute, second, std::min(millisecond, 999)});
    return DateTimeToUnixMs(utc) - offsetMinutes * 60000;
}

std::optional<std::int64_t> ReadTime(const platform::TXmlNode& ATimestamp, const char* ALocalName)
{
    const auto elements = ChildElements(ATimestamp, soapns::WsuUtility, ALocalName);
    if (elements.empty()) {
        return std::nullopt;
    }
    const auto time = ParseUtcTime(elements.front().TrimmedText());
    if (!time) {
        throw EclSoapMessageError(std::string("The Timestamp's ") + ALocalName + " time cannot be read",
                                  soaperror::TimestampOutOfTime);
    }
    return time;
}

}  // namespace

TTimestampTimes ReadTimestampTimes(const platform::TXmlNode& ATimestamp)
{
    TTimestampTimes times;
    times.Created = ReadTime(ATimestamp, "Created");
    times.Expires = ReadTime(ATimestamp, "Expires");
    return times;
}

std::int64_t UtcNowMs(const std::function<std::int64_t()>& AClock)
{
    if (AClock) {
        return AClock();
    }
    // The system clock counts from 1970 in UTC, like the parsed times.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace keurvink
