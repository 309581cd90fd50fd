/*
 * Loads libcurl at run time and keeps the outcome for the process. Load opens the library, binds
 * each function and runs the global set-up; at the first step that fails it fills in a failure
 * text instead. Curl holds that one result, and gives out the function table or raises the text.
 */
#include "CurlLibrary.h"

#include <string>

#include "keurvink/SharedLibrary.h"
#include "keurvink/platform/FtpClient.h"

namespace keurvink::platform {
namespace {

// The soname of the libcurl ABI the header describes.
constexpr const char* CurlSoname = "libcurl.so.4";

struct TLoaded {
    TCurlLibrary Library{};
    // Empty means that the library is ready for use.
    std::string Failure;
};

TLoaded Load()
{
    TLoaded loaded;
    const auto failed = [&loaded](const std::string& AReason) {
        loaded.Failure = SharedLibraryFailure(CurlSoname, "FTP-bibliotheek", "libcurl4", AReason);
        return loaded;
    };
    std::string reason;
    void* handle = OpenSharedLibrary(CurlSoname, reason);
    if (handle == nullptr) {
        return failed(reason);
    }
    CURLcode (*globalInit)(long) = nullptr;
    TCurlLibrary& library = loaded.Library;
    const bool bound =
        BindSymbol(handle, "curl_global_init", globalInit) && BindSymbol(handle, "curl_easy_init", library.EasyInit) &&
        BindSymbol(handle, "curl_easy_cleanup", library.EasyCleanup) &&
        BindSymbol(handle, "curl_easy_setopt", library.EasySetopt) &&
        BindSymbol(handle, "curl_easy_getinfo", library.EasyGetinfo) &&
        BindSymbol(handle, "curl_easy_perform", library.EasyPerform) &&
        BindSymbol(handle, "curl_easy_strerror", library.EasyStrerror) &&
        BindSymbol(handle, "curl_easy_escape", library.EasyEscape) && BindSymbol(handle, "curl_free", library.Free);
    if (!bound) {
        return failed("een functie ontbreekt");
    }
    // This has to succeed before the first easy handle is made.
    if (const CURLcode result = globalInit(CURL_GLOBAL_DEFAULT); result != CURLE_OK) {
        return failed("curl_global_init: " + std::to_string(static_cast<int>(result)));
    }
    return loaded;
}

}  // namespace

const TCurlLibrary& Curl()
{
    // Load reports failure as a text and does not throw: an exception here would leave the static
    // unset and make the next call load again. As it is, a failure stays and is raised at each
    // call.
    static const TLoaded loaded = Load();
    if (!loaded.Failure.empty()) {
        throw EFtpError(loaded.Failure, TFtpFailure::Settings);
    }
    return loaded.Library;
}

}  // namespace keurvink::platform
