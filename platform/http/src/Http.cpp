#include "keurvink/platform/Http.h"

#include "HttpTransfer.h"

namespace keurvink::platform {

TBytes HttpGet(const std::string& AUrl, const THttpOptions& AOptions)
{
    THttpTransfer transfer(AUrl, AOptions);
    Curl().EasySetopt(transfer.Handle(), CURLOPT_HTTPGET, 1L);
    return transfer.Perform();
}

}  // namespace keurvink::platform
