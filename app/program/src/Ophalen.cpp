/*
 * Fetches an address over HTTP with 10 seconds allowed for connecting and a timeout of 30.
 */
#include "keurvink/program/Ophalen.h"

#include "keurvink/platform/Http.h"

namespace keurvink {

TBytes HaalOp(const std::string& AAdres)
{
    platform::THttpOptions options;
    options.ConnectTimeoutSeconds = 10;
    options.TimeoutSeconds = 30;
    return platform::HttpGet(AAdres, options);
}

}  // namespace keurvink
