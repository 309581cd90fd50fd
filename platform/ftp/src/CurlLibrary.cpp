#include "CurlLibrary.h"

#include <dlfcn.h>

#include <string>

#include "keurvink/platform/FtpClient.h"

namespace keurvink::platform {
namespace {

// The soname of the libcurl ABI the header describes.
constexpr const char* CurlSoname = "libcurl.so.4";

struct TLoaded {
    TCurlLibrary Library{};
    std::string Failure;
};

template <typename AFunction>
bool Bind(void* AHandle, const char* AName, AFunction& ATarget)
{
    ATarget = reinterpret_cast<AFunction>(::dlsym(AHandle, AName));
    return ATarget != nullptr;
}

TLoaded Load()
{
    TLoaded loaded;
    // Kept for the life of the process: handles made with it may live as
    // long.
    void* handle = ::dlopen(CurlSoname, RTLD_NOW | RTLD_LOCAL);
    const auto failed = [&loaded](const std::string& AReason) {
        loaded.Failure = "De FTP-bibliotheek " + std::string(CurlSoname) +
                         " kan niet worden geladen. Installeer het pakket libcurl4 opnieuw. (" + AReason + ")";
        return loaded;
    };
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        return failed(reason != nullptr ? reason : "onbekende fout");
    }
    CURLcode (*globalInit)(long) = nullptr;
    TCurlLibrary& library = loaded.Library;
    const bool bound = Bind(handle, "curl_global_init", globalInit) && Bind(handle, "curl_easy_init", library.EasyInit) &&
                       Bind(handle, "curl_easy_cleanup", library.EasyCleanup) &&
                       Bind(handle, "curl_easy_setopt", library.EasySetopt) &&
                       Bind(handle, "curl_easy_getinfo", library.EasyGetinfo) &&
                       Bind(handle, "curl_easy_perform", library.EasyPerform) &&
                       Bind(handle, "curl_easy_strerror", library.EasyStrerror) &&
                       Bind(handle, "curl_easy_escape", library.EasyEscape) && Bind(handle, "curl_free", library.Free);
    if (!bound) {
        return failed("een functie ontbreekt");
    }
    if (const CURLcode result = globalInit(CURL_GLOBAL_DEFAULT); result != CURLE_OK) {
        return failed("curl_global_init: " + std::to_string(static_cast<int>(result)));
    }
    return loaded;
}

}  // namespace

const TCurlLibrary& Curl()
{
    static const TLoaded loaded = Load();
    if (!loaded.Failure.empty()) {
        throw EFtpError(loaded.Failure, TFtpFailure::Settings);
    }
    return loaded.Library;
}

}  // namespace keurvink::platform
