#include "keurvink/platform/CurlLibrary.h"

#include <openssl/x509.h>

#include <cstdlib>

#include "keurvink/SharedLibrary.h"

namespace keurvink::platform {
namespace {

// The soname of the libcurl ABI the header describes.
constexpr const char* CurlSoname = "libcurl.so.4";

struct TLoaded {
    TCurlLibrary Library{};
    std::string Failure;
};

TLoaded Load()
{
    TLoaded loaded;
    const auto failed = [&loaded](const std::string& AReason) {
        loaded.Failure = SharedLibraryFailure(CurlSoname, "netwerkbibliotheek", "libcurl4", AReason);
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
    if (const CURLcode result = globalInit(CURL_GLOBAL_DEFAULT); result != CURLE_OK) {
        return failed("curl_global_init: " + std::to_string(static_cast<int>(result)));
    }
    return loaded;
}

// Where OpenSSL itself looks for trusted certificates: the folder or file
// its environment variable names, else the place it was built with.
std::string OpenSslTrustSetting(const char* AVariable, const char* ABuiltIn)
{
    const char* named = std::getenv(AVariable);
    return named != nullptr && *named != '\0' ? named : ABuiltIn;
}

}  // namespace

const TCurlLibrary& Curl()
{
    static const TLoaded loaded = Load();
    if (!loaded.Failure.empty()) {
        throw ECurlUnavailable(loaded.Failure);
    }
    return loaded.Library;
}

void UseOpenSslTrust(CURL* AHandle, const std::string& ACaFile)
{
    // The folder beside the file, so a CA file of our own adds to the
    // system's certificates rather than replacing them.
    Curl().EasySetopt(AHandle, CURLOPT_CAPATH,
                      OpenSslTrustSetting(::X509_get_default_cert_dir_env(), ::X509_get_default_cert_dir()).c_str());
    const std::string caFile =
        !ACaFile.empty() ? ACaFile : OpenSslTrustSetting(::X509_get_default_cert_file_env(), "");
    if (!caFile.empty()) {
        Curl().EasySetopt(AHandle, CURLOPT_CAINFO, caFile.c_str());
    }
}

}  // namespace keurvink::platform
