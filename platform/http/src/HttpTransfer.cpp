/*
 * Sets up a libcurl handle for one address, runs it and turns the outcome into a response or a
 * worded EHttpError. The constructor configures the handle; while Perform runs it, libcurl calls
 * Receive for the pieces of the body, which collect in FBody. FTooLarge and FError carry what
 * happened inside the run to RaiseFor, so Perform resets them first. An HTTP error status is no
 * failure here: the caller judges it and may throw what Refused returns.
 */
#include "HttpTransfer.h"

#include "keurvink/Streams.h"
#include "keurvink/Strings.h"

namespace keurvink::platform {
namespace {

bool IsHttpAddress(const std::string& AUrl)
{
    const std::string lower = AsciiLowerCase(AUrl.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace

THttpTransfer::THttpTransfer(std::string AUrl, const THttpOptions& AOptions) : FUrl(std::move(AUrl)), FOptions(AOptions)
{
    if (!IsHttpAddress(FUrl)) {
        throw EHttpError("Alleen http- en https-adressen kunnen worden opgehaald, niet \"" + FUrl + "\".",
                         THttpFailure::Other);
    }
    try {
        FHandle.reset(Curl().EasyInit());
    } catch (const ECurlUnavailable& error) {
        throw EHttpError(error.Message(), THttpFailure::Other);
    }
    if (!FHandle) {
        throw EHttpError("Het ophalen van " + FUrl + " kan niet beginnen (curl_easy_init).", THttpFailure::Other);
    }
    CURL* handle = FHandle.get();
    const TCurlLibrary& curl = Curl();
    curl.EasySetopt(handle, CURLOPT_URL, FUrl.c_str());
    // libcurl keeps this pointer, and the one to this object below, without copying what they
    // point to, so the transfer must stay at its address while the handle lives; the deleted copy
    // operations see to that.
    curl.EasySetopt(handle, CURLOPT_ERRORBUFFER, FError);
    // Without this libcurl may use signals to time out name lookups, which does not go with
    // several threads.
    curl.EasySetopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl.EasySetopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.EasySetopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // With MaxRedirects at 0 a 3xx answer is not followed but returned as it is, and HttpGet then
    // refuses it by its status.
    curl.EasySetopt(handle, CURLOPT_FOLLOWLOCATION, FOptions.MaxRedirects > 0 ? 1L : 0L);
    curl.EasySetopt(handle, CURLOPT_MAXREDIRS, FOptions.MaxRedirects);
    curl.EasySetopt(handle, CURLOPT_CONNECTTIMEOUT, FOptions.ConnectTimeoutSeconds);
    curl.EasySetopt(handle, CURLOPT_TIMEOUT, FOptions.TimeoutSeconds);
    // Refused before the body when the server says how long it is; counted
    // while it arrives when it does not.
    curl.EasySetopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(FOptions.MaxSize));
    curl.EasySetopt(handle, CURLOPT_WRITEFUNCTION, &THttpTransfer::Receive);
    curl.EasySetopt(handle, CURLOPT_WRITEDATA, this);
    curl.EasySetopt(handle, CURLOPT_USERAGENT, "Keurvink");
    UseOpenSslTrust(handle, {});
}

THttpTransfer::~THttpTransfer() = default;

std::size_t THttpTransfer::Receive(char* AData, std::size_t ASize, std::size_t ACount, void* ATransfer)
{
    auto* transfer = static_cast<THttpTransfer*>(ATransfer);
    const std::size_t bytes = ASize * ACount;
    // FBody never grows past MaxSize, so the subtraction cannot wrap round. With a limit of 100
    // and 90 bytes held, a piece of 10 is taken and one of 11 ends the transfer.
    if (bytes > transfer->FOptions.MaxSize - transfer->FBody.size()) {
        transfer->FTooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    // No exception may pass through libcurl's C code. A failed allocation becomes a write error
    // instead, and since FTooLarge stays false, RaiseFor words it as a general failure.
    try {
        transfer->FBody.insert(transfer->FBody.end(), AData, AData + bytes);
    } catch (...) {
        return 0;
    }
    return bytes;
}

THttpTransfer::TResponse THttpTransfer::Perform()
{
    FBody.clear();
    FTooLarge = false;
    FError[0] = '\0';
    const CURLcode result = Curl().EasyPerform(FHandle.get());
    if (result != CURLE_OK) {
        RaiseFor(result);
    }
    TResponse response;
    Curl().EasyGetinfo(FHandle.get(), CURLINFO_RESPONSE_CODE, &response.Status);
    response.Body = std::move(FBody);
    return response;
}

EHttpError THttpTransfer::Refused(long AStatus) const
{
    return EHttpError((AStatus == 404 || AStatus == 410 ? "De server heeft " + FUrl + " niet (HTTP "
                                                        : "De server weigert " + FUrl + " (HTTP ") +
                          std::to_string(AStatus) + "). Controleer het adres of probeer het later opnieuw.",
                      THttpFailure::Refused, AStatus);
}

// The Dutch message says what happened and what to do; libcurl's own
// (English) text follows it in brackets, for the helpdesk.
void THttpTransfer::RaiseFor(CURLcode ACode) const
{
    const std::string reason = " (" + std::string(FError[0] != '\0' ? FError : Curl().EasyStrerror(ACode)) + ")";
    // Comes before the switch: when Receive stopped the transfer, the code is a plain write error,
    // which would end up in the default case.
    if (FTooLarge || ACode == CURLE_FILESIZE_EXCEEDED) {
        throw EHttpError("Het antwoord van " + FUrl + " is groter dan " + SizeText(FOptions.MaxSize) +
                             "; het ophalen is gestopt." + reason,
                         THttpFailure::TooLarge);
    }
    switch (ACode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        throw EHttpError("De server van " + FUrl +
                             " is niet gevonden. Controleer de internetverbinding en een eventuele proxy." + reason,
                         THttpFailure::Unreachable);
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        throw EHttpError("Geen verbinding met de server van " + FUrl +
                             ", of geen antwoord op tijd. Controleer de internetverbinding of probeer het later "
                             "opnieuw." +
                             reason,
                         THttpFailure::Unreachable);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        throw EHttpError("Het certificaat van de server van " + FUrl + " wordt niet vertrouwd." + reason,
                         THttpFailure::Other);
    case CURLE_TOO_MANY_REDIRECTS:
        throw EHttpError("De server van " + FUrl + " verwijst te vaak door." + reason, THttpFailure::Other);
    // The constructor let only http and https through, so this code is taken to come from a
    // redirect.
    case CURLE_UNSUPPORTED_PROTOCOL:
        throw EHttpError("De server van " + FUrl + " verwijst door naar een adres dat niet met http of https begint." +
                             reason,
                         THttpFailure::Other);
    default:
        throw EHttpError("Het ophalen van " + FUrl + " is mislukt. Probeer het later opnieuw of mail de helpdesk." +
                             reason,
                         THttpFailure::Other);
    }
}

}  // namespace keurvink::platform
