/*
 * Runs a GET through THttpTransfer and returns the body only for a status from 200 to 299; another
 * status, such as 304, raises a Refused error.
 */
#include "keurvink/platform/Http.h"

#include "HttpTransfer.h"

namespace keurvink::platform {

TBytes HttpGet(const std::string& AUrl, const THttpOptions& AOptions)
{
    THttpTransfer transfer(AUrl, AOptions);
    Curl().EasySetopt(transfer.Handle(), CURLOPT_HTTPGET, 1L);
    THttpTransfer::TResponse response = transfer.Perform();
    if (response.Status < 200 || response.Status > 299) {
        throw transfer.Refused(response.Status);
    }
    return std::move(response.Body);
}

}  // namespace keurvink::platform
