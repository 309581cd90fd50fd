#pragma once
// One HTTP exchange on a libcurl handle, with what every request of ours
// shares: http and https only (redirects too), the timeouts, the size
// limit, proxies from the environment, OpenSSL's trust, the body kept in
// memory, and the failures worded as EHttpError. A GET needs nothing more;
// another request (a POST with a client certificate) sets its method, body,
// headers and TLS keys on Handle() before Perform.
#include <memory>
#include <string>

#include "keurvink/platform/CurlLibrary.h"
#include "keurvink/platform/Http.h"

namespace keurvink::platform {

class THttpTransfer {
public:
    // Raises EHttpError for an address that is not http or https, or when
    // libcurl cannot be loaded.
    THttpTransfer(std::string AUrl, const THttpOptions& AOptions);
    ~THttpTransfer();
    THttpTransfer(const THttpTransfer&) = delete;
    THttpTransfer& operator=(const THttpTransfer&) = delete;

    // borrowed: the transfer owns it
    CURL* Handle() const noexcept { return FHandle.get(); }

    // What the server answered, whatever its status: a SOAP fault, for one,
    // comes with status 500 and a body to read.
    struct TResponse {
        long Status = 0;
        TBytes Body;
    };
    // Runs the exchange; EHttpError when no answer came (or a body too
    // large).
    TResponse Perform();
    // The error of an answer with status AStatus that the caller does not take.
    EHttpError Refused(long AStatus) const;

private:
    static std::size_t Receive(char* AData, std::size_t ASize, std::size_t ACount, void* ATransfer);
    [[noreturn]] void RaiseFor(CURLcode ACode) const;

    std::string FUrl;
    THttpOptions FOptions;
    std::unique_ptr<CURL, TCurlHandleCleanup> FHandle;
    char FError[CURL_ERROR_SIZE] = "";
    TBytes FBody;
    bool FTooLarge = false;
};

}  // namespace keurvink::platform
