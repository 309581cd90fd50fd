#pragma once
// Fetching over HTTP and HTTPS: the revocation lists of a certificate's CRL
// distribution point and the issuer certificates of its caIssuers address.
// On libcurl, loaded when the first fetch starts. Proxies come from the
// environment as libcurl reads them (http_proxy, https_proxy, no_proxy); a
// server's certificate is checked against what OpenSSL trusts.
#include <cstddef>
#include <string>

#include "keurvink/Bytes.h"
#include "keurvink/Exception.h"

namespace keurvink::platform {

// What kind of failure an HTTP error is: the caller's next step depends on it.
enum class THttpFailure {
    Unreachable,  // no such host, no connection, no answer in time: the network or the server is down
    Refused,      // the server answered with an error status (404, 500, ...)
    TooLarge,     // the answer is larger than the limit
    Other         // an address that is not http or https, too many redirects, TLS, libcurl missing, ...
};

// Errors of a fetch: a Dutch message that says what went wrong and what to
// do, libcurl's own text after it in brackets.
class EHttpError : public Exception {
public:
    EHttpError(std::string AMessage, THttpFailure AFailure, long AStatus = 0)
        : Exception(std::move(AMessage)), FFailure(AFailure), FStatus(AStatus)
    {
    }
    THttpFailure Failure() const noexcept { return FFailure; }
    // The HTTP status of a Refused answer; 0 otherwise.
    long Status() const noexcept { return FStatus; }

private:
    THttpFailure FFailure;
    long FStatus;
};

struct THttpOptions {
    long ConnectTimeoutSeconds = 15;
    // The whole exchange, redirects and body included.
    long TimeoutSeconds = 120;
    // The most bytes a body may have; revocation lists run to tens of MB.
    std::size_t MaxSize = 64 * 1024 * 1024;
    // Redirects followed, each to an http or https address.
    long MaxRedirects = 3;
};

// The body of what an http or https address answers with a 2xx status.
// Raises EHttpError (see THttpFailure), and for an address that is not http
// or https before anything is sent.
TBytes HttpGet(const std::string& AUrl, const THttpOptions& AOptions = {});

}  // namespace keurvink::platform
