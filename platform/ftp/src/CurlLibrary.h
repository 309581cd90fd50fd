#pragma once
// libcurl, loaded when the first transfer starts rather than with the
// program: it brings some thirty libraries of its own (TLS, SSH, LDAP,
// Kerberos and more) that cost every keurvink-cli command a fifth of its
// start-up and about 5 MB, while only the upload and the collective
// certificate need them. The declarations come from libcurl's header; the
// functions from the library the system has installed.
#include <curl/curl.h>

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

// The library, loaded and initialised once for the process. Raises
// EFtpError (a Dutch message naming the package) when it cannot be loaded.
const TCurlLibrary& Curl();

}  // namespace keurvink::platform
