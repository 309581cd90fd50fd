#pragma once
// libcurl, loaded when the first FTP connection is made instead of when the
// program starts: linked in, it and the libraries it pulls along make every
// start of the program some 10 ms slower, and most runs never use FTP.
#include <curl/curl.h>

namespace keurvink::platform {

// The functions of libcurl that the FTP client calls.
struct TCurlLibrary {
    decltype(&::curl_easy_init) EasyInit;
    decltype(&::curl_easy_cleanup) EasyCleanup;
    decltype(&::curl_easy_setopt) EasySetopt;
    decltype(&::curl_easy_perform) EasyPerform;
    decltype(&::curl_easy_getinfo) EasyGetinfo;
    decltype(&::curl_easy_strerror) EasyStrerror;
    decltype(&::curl_easy_escape) EasyEscape;
    decltype(&::curl_free) Free;
};

// Loaded and initialised (curl_global_init) once per process, on the first
// call. Raises EFtpError when the library or one of its functions is
// missing.
const TCurlLibrary& Curl();

}  // namespace keurvink::platform
