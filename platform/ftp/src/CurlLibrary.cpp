#include "CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <optional>
#include <string>

#include "keurvink/platform/FtpClient.h"

namespace keurvink::platform {
namespace {

// The name of libcurl's ABI (version 4 since 2006), as the package that
// provides it installs it.
constexpr const char* CurlSoname = "libcurl.so.4";

[[noreturn]] void RaiseMissing(const std::string& AWhat)
{
    const char* reason = ::dlerror();
    throw EFtpError("De FTP-client kan niet starten: " + AWhat + " ontbreekt (" +
                    (reason != nullptr ? reason : "onbekende oorzaak") + ").");
}

template <class F>
void Resolve(void* ALibrary, F& AFunction, const char* AName)
{
    AFunction = reinterpret_cast<F>(::dlsym(ALibrary, AName));
    if (AFunction == nullptr) {
        RaiseMissing(std::string("de functie ") + AName + " van " + CurlSoname);
    }
}

TCurlLibrary Load()
{
    // Kept loaded for the rest of the process.
    void* library = ::dlopen(CurlSoname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        RaiseMissing(std::string("de bibliotheek ") + CurlSoname);
    }
    decltype(&::curl_global_init) globalInit = nullptr;
    Resolve(library, globalInit, "curl_global_init");
    TCurlLibrary curl{};
    Resolve(library, curl.EasyInit, "curl_easy_init");
    Resolve(library, curl.EasyCleanup, "curl_easy_cleanup");
    Resolve(library, curl.EasySetopt, "curl_easy_setopt");
    Resolve(library, curl.EasyPerform, "curl_easy_perform");
    Resolve(library, curl.EasyGetinfo, "curl_easy_getinfo");
    Resolve(library, curl.EasyStrerror, "curl_easy_strerror");
    Resolve(library, curl.EasyEscape, "curl_easy_escape");
    Resolve(library, curl.Free, "curl_free");
    // Before the first handle, once per process.
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        throw EFtpError("De FTP-client kan niet starten: libcurl weigert te beginnen.");
    }
    return curl;
}

}  // namespace

const TCurlLibrary& Curl()
{
    // Loaded again on the next call when loading failed.
    static std::mutex loading;
    static std::optional<TCurlLibrary> loaded;
    const std::lock_guard lock(loading);
    if (!loaded) {
        loaded = Load();
    }
    return *loaded;
}

}  // namespace keurvink::platform
