#pragma once
// libcurl, loaded when the first transfer starts rather than with the
// program: it brings some thirty libraries of its own (TLS, SSH, LDAP,
// Kerberos and more) that cost every keurvink-cli command a fifth of its
// start-up and about 5 MB, while only the transfers (the FTP client, the
// HTTP fetches) need them. The declarations come from libcurl's header; the
// functions from the library the system has installed.
#include <curl/curl.h>

#include <string>

#include "keurvink/Exception.h"

namespace keurvink::platform {

struct TCurlLibrary {
    CURL* (*EasyInit)();
    void (*EasyCleanup)(CURL*);
    CURLcode (*EasySetopt)(CURL*, CURLoption, ...);
    CURLcode (*EasyGetinfo)(CURL*, CURLINFO, ...);
    CURLcode (*EasyPerform)(CURL*);
    const char* (*EasyStrerror)(CURLcode);
    char* (*EasyEscape)(CURL*, const char*, int);
    void (*Free)(void*);
};

// libcurl cannot be loaded or set up: a Dutch message that names the
// package to install again. Each client raises it as its own error.
class ECurlUnavailable : public Exception {
public:
    using Exception::Exception;
};

// The library, loaded and initialised once for the process. Raises
// ECurlUnavailable when it cannot be.
const TCurlLibrary& Curl();

// Frees an easy handle; a handle exists only once the library is loaded,
// so this cannot raise.
struct TCurlHandleCleanup {
    void operator()(CURL* AHandle) const noexcept { Curl().EasyCleanup(AHandle); }
};

// Makes the handle check a server's certificate against what OpenSSL itself
// trusts: the folder $SSL_CERT_DIR names, else OpenSSL's built-in folder,
// and the file ACaFile, else $SSL_CERT_FILE, else libcurl's bundle, as the
// openssl command would. (libcurl's own defaults are fixed at its build and
// ignore the variables.)
void UseOpenSslTrust(CURL* AHandle, const std::string& ACaFile);

}  // namespace keurvink::platform
