#pragma once
// The times of a wsu:Timestamp as receivers read them, for the signer (a
// sender's timestamp that has run out) and the verifier (the time checks).
#include <cstdint>
#include <functional>
#include <optional>

#include "keurvink/platform/XmlDom.h"

namespace keurvink {

// UTC milliseconds since 1970; nothing for a time the timestamp lacks.
struct TTimestampTimes {
    std::optional<std::int64_t> Created;
    std::optional<std::int64_t> Expires;
};

// The wsu:Created and wsu:Expires children of ATimestamp, xsd:dateTime
// texts with fractions and offsets. Raises EclSoapMessageError (-26)
// naming the one that cannot be read.
TTimestampTimes ReadTimestampTimes(const platform::TXmlNode& ATimestamp);

// AClock's time, or the system's when there is no clock.
std::int64_t UtcNowMs(const std::function<std::int64_t()>& AClock);

}  // namespace keurvink
