/*
 * Speaks FTP through one libcurl handle per session. Connect checks the settings, configures a new
 * handle and logs in; ChangeDir, Put and Get then reuse that handle, and with it the open
 * connection, and need a successful Connect first. The working directory is kept here as a text:
 * each operation joins its path to it and asks for the result as a full URL. Options stay on the
 * handle between requests, so each operation sets again those that an earlier one may have
 * changed. A failed request goes through RaiseFor, which turns libcurl's code into an EFtpError.
 */
#include "keurvink/platform/FtpClient.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "keurvink/Streams.h"
#include "keurvink/platform/CurlLibrary.h"

namespace keurvink::platform {
namespace {

// The host goes into the URL unescaped, so characters with a meaning there, such as "/", ":" and
// "@", are refused. 253 is the longest a DNS name can be in text.
bool ValidHost(const std::string& AHost)
{
    if (AHost.empty() || AHost.size() > 253) {
        return false;
    }
    return std::all_of(AHost.begin(), AHost.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
    });
}

// A path as absolute or relative segments, with "." and ".." resolved.
std::string JoinPath(const std::string& ABase, const std::string& APath)
{
    // With base "/home/u" and path "../in/./a" the text is "/home/u/../in/./a": "u" is pushed and
    // popped again, "." is skipped, and "/home/in/a" comes out. An absolute path ignores the base.
    std::string combined = (!APath.empty() && APath[0] == '/') || ABase.empty() ? APath : ABase + "/" + APath;
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= combined.size()) {
        const std::size_t slash = combined.find('/', start);
        const std::string segment = combined.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (segment == "..") {
            // A ".." with nothing left to remove is dropped, so "/.." gives "/" and a relative
            // "../x" gives "x".
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    std::string joined = !combined.empty() && combined[0] == '/' ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        joined += (i > 0 ? "/" : "") + segments[i];
    }
    return joined;
}

// An exception must not pass through libcurl's C code, so it is caught here and becomes the code
// that ends the transfer. A read of 0 bytes tells libcurl that the upload is complete.
std::size_t ReadFromStream(char* ABuffer, std::size_t ASize, std::size_t ACount, void* AStream)
{
    try {
        return static_cast<TStream*>(AStream)->Read(ABuffer, ASize * ACount);
    } catch (...) {
        return CURL_READFUNC_ABORT;
    }
}

// libcurl takes any count other than the one it offered as a write error, so 0 ends the transfer
// after an exception.
std::size_t WriteToStream(char* AData, std::size_t ASize, std::size_t ACount, void* AStream)
{
    try {
        return static_cast<TStream*>(AStream)->Write(AData, ASize * ACount);
    } catch (...) {
        return 0;
    }
}

// Reports all bytes as handled. Without a write function libcurl would print what it receives on
// standard output.
std::size_t Discard(char*, std::size_t ASize, std::size_t ACount, void*)
{
    return ASize * ACount;
}

// libcurl calls this about once a second while it waits, and more often
// while data moves; a non-zero answer ends the operation.
int CheckCancelled(void* AFlag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool>*>(AFlag)->load() ? 1 : 0;
}

}  // namespace

// libcurl writes its error text through the address of Error, so a session must stay where it was
// allocated; moving the pointer that owns it is fine.
struct TFtpClient::TSession {
    std::unique_ptr<CURL, TCurlHandleCleanup> Handle;
    char Error[CURL_ERROR_SIZE] = "";
};

TFtpClient::TFtpClient() = default;

// Defined here and not in the header, because the pointer to TSession can only be destroyed where
// that type is complete.
TFtpClient::~TFtpClient() = default;

void TFtpClient::SetSettings(const TFtpSettings& ASettings)
{
    FSettings = ASettings;
}

// The first call of each operation that needs a login; after it FSession may be used without a
// further check.
void TFtpClient::Require() const
{
    if (!FConnected || !FSession) {
        throw EFtpError("Er is geen verbinding met de FTP-server.");
    }
    RequireNotCancelled();
}

void TFtpClient::RequireNotCancelled() const
{
    // Catches a Cancel that came between two operations, before anything is sent. While a request
    // runs, CheckCancelled looks at the same flag.
    if (FCancelled) {
        throw EFtpError("De verbinding met de FTP-server is op verzoek afgebroken.", TFtpFailure::Cancelled);
    }
}

std::string TFtpClient::UrlFor(const std::string& APath, bool ADirectory) const
{
    std::string url = "ftp://" + FSettings.Host + ":" + std::to_string(FSettings.Port) + "/";
    std::string path = APath;
    if (!path.empty() && path[0] == '/') {
        // An absolute path: "%2F" makes the server start at its root instead
        // of the login folder.
        url += "%2F";
        path.erase(0, 1);
    }
    std::size_t start = 0;
    bool first = true;
    while (start < path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!segment.empty()) {
            // Each segment is escaped by itself, so that the slashes between them remain
            // separators. The text is libcurl's memory and has to go back through its own Free.
            char* escaped = Curl().EasyEscape(FSession->Handle.get(), segment.data(), static_cast<int>(segment.size()));
            url += (first ? "" : "/") + std::string(escaped);
            Curl().Free(escaped);
            first = false;
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    // The slash at the end makes libcurl take the last segment as a folder rather than a file.
    // Without segments the URL stays as it is.
    if (ADirectory && !first) {
        url += "/";
    }
    return url;
}

namespace {

// Sets the options every request of a session shares.
void Configure(CURL* AHandle, const TFtpSettings& ASettings, char* AErrorBuffer, const std::atomic<bool>& ACancelled)
{
    // libcurl copies the texts it is given, but keeps the bare address of this buffer and of the
    // cancel flag below. Both must outlive the requests on the handle.
    Curl().EasySetopt(AHandle, CURLOPT_ERRORBUFFER, AErrorBuffer);
    // Progress reports are off by default, and without them CheckCancelled would not be called.
    Curl().EasySetopt(AHandle, CURLOPT_NOPROGRESS, 0L);
    Curl().EasySetopt(AHandle, CURLOPT_XFERINFOFUNCTION, &CheckCancelled);
    Curl().EasySetopt(AHandle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&ACancelled));
    Curl().EasySetopt(AHandle, CURLOPT_PROTOCOLS_STR, "ftp");
    // Keeps libcurl from using signals for its timeouts, which does not go together with several
    // threads.
    Curl().EasySetopt(AHandle, CURLOPT_NOSIGNAL, 1L);
    // Given as options and not in the URL, so a name or password may hold any character that has a
    // meaning there.
    Curl().EasySetopt(AHandle, CURLOPT_USERNAME, ASettings.UserName.c_str());
    Curl().EasySetopt(AHandle, CURLOPT_PASSWORD, ASettings.Password.c_str());
    Curl().EasySetopt(AHandle, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    // Straight to the server: no proxy, not even one named in the
    // environment (ftp_proxy, all_proxy), which would see the login.
    Curl().EasySetopt(AHandle, CURLOPT_PROXY, "");
    // Passive mode with PASV, connecting to the control connection's
    // address whatever the reply names.
    Curl().EasySetopt(AHandle, CURLOPT_FTP_USE_EPSV, 0L);
    Curl().EasySetopt(AHandle, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    // One CWD with the whole folder path, instead of one for each segment.
    Curl().EasySetopt(AHandle, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    Curl().EasySetopt(AHandle, CURLOPT_CONNECTTIMEOUT, ASettings.ConnectTimeoutSeconds);
    // Limits the wait for a reply to a command, not the length of a transfer, so a large file may
    // take longer.
    Curl().EasySetopt(AHandle, CURLOPT_SERVER_RESPONSE_TIMEOUT, ASettings.ReplyTimeoutSeconds);
    if (ASettings.Tls == TFtpTls::Require) {
        // With ALL a server without TLS makes the request fail with CURLE_USE_SSL_FAILED; libcurl
        // does not go on in plain text.
        Curl().EasySetopt(AHandle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        Curl().EasySetopt(AHandle, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        UseOpenSslTrust(AHandle, ASettings.CaFile);
    } else {
        Curl().EasySetopt(AHandle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
    }
}

// The Dutch message says what happened and what to do; libcurl's own
// (English) text follows it in brackets, for the helpdesk.
[[noreturn]] void RaiseFor(CURLcode ACode, const char* AErrorBuffer, const TFtpSettings& ASettings,
                           const std::string& AWhat)
{
    // The buffer holds the details of this request; when libcurl left it empty, the general text
    // for the code is used.
    const std::string reason = " (" + std::string(AErrorBuffer[0] != '\0' ? AErrorBuffer : Curl().EasyStrerror(ACode)) + ")";
    const std::string server = ASettings.Host + ":" + std::to_string(ASettings.Port);
    switch (ACode) {
    case CURLE_COULDNT_RESOLVE_HOST:
        throw EFtpError("De FTP-server " + ASettings.Host +
                            " is niet gevonden. Controleer de instelling FtpHost en de internetverbinding." + reason,
                        TFtpFailure::Unreachable);
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        throw EFtpError("Kon geen verbinding maken met de FTP-server " + server +
                            ". Controleer de instellingen FtpHost en FtpPort en de internetverbinding, of probeer "
                            "het later opnieuw." +
                            reason,
                        TFtpFailure::Unreachable);
    case CURLE_ABORTED_BY_CALLBACK:
        throw EFtpError("De verbinding met de FTP-server " + server + " is op verzoek afgebroken.",
                        TFtpFailure::Cancelled);
    case CURLE_LOGIN_DENIED:
        throw EFtpError("De FTP-server " + server + " weigert de aanmelding van gebruiker " + ASettings.UserName +
                            ". Controleer de instellingen FtpUserName en FtpPassword.",
                        TFtpFailure::Refused);
    case CURLE_USE_SSL_FAILED:
        throw EFtpError("De FTP-server " + server +
                            " biedt geen versleutelde verbinding (TLS) aan. Zet de instelling FtpTls op off als deze "
                            "server alleen onversleuteld FTP spreekt.",
                        TFtpFailure::Settings);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        throw EFtpError("Het certificaat van de FTP-server " + server +
                            " wordt niet vertrouwd. Geef met de instelling FtpCaFile het CA-bestand van de server op." +
                            reason,
                        TFtpFailure::Settings);
    // libcurl gives the first of these when the server refuses to change to the folder, which is
    // also what happens when the folder does not exist.
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_UPLOAD_FAILED:
        throw EFtpError("De FTP-server weigert " + AWhat +
                            ". Controleer de mapinstellingen (FtpUploadDir, FtpDownloadDir) of mail de helpdesk." +
                            reason,
                        TFtpFailure::Refused);
    case CURLE_REMOTE_FILE_NOT_FOUND:
        throw EFtpError("Niet gevonden op de FTP-server: " + AWhat +
                            ". Controleer de mapinstellingen (FtpUploadDir, FtpDownloadDir) of mail de helpdesk." +
                            reason,
                        TFtpFailure::Refused);
    default:
        throw EFtpError("Er ging iets mis bij " + AWhat + " op de FTP-server " + server +
                            ". Probeer het later opnieuw of mail de helpdesk." + reason,
                        TFtpFailure::Other);
    }
}

}  // namespace

void TFtpClient::Connect()
{
    // The old session goes first, so an attempt that fails at any point below leaves the client
    // disconnected and without a working directory.
    Disconnect();
    if (!ValidHost(FSettings.Host)) {
        throw EFtpError("Ongeldige naam van de FTP-server: \"" + FSettings.Host +
                            "\". Controleer de instelling FtpHost.",
                        TFtpFailure::Settings);
    }
    if (FSettings.Port < 1 || FSettings.Port > 65535) {
        throw EFtpError("Ongeldige poort van de FTP-server: " + std::to_string(FSettings.Port) +
                            ". Controleer de instelling FtpPort.",
                        TFtpFailure::Settings);
    }
    RequireNotCancelled();
    // The first use of the library in a connection, and the one place where its load error is
    // translated. The calls further on rely on it having succeeded here.
    try {
        Curl();
    } catch (const ECurlUnavailable& error) {
        throw EFtpError(error.Message(), TFtpFailure::Settings);
    }
    auto session = std::make_unique<TSession>();
    session->Handle.reset(Curl().EasyInit());
    if (!session->Handle) {
        throw EFtpError("De FTP-client kan niet starten.");
    }
    CURL* handle = session->Handle.get();
    Configure(handle, FSettings, session->Error, FCancelled);
    // Only the pointer moves, so the handle and the error buffer that Configure passed on keep
    // their addresses. FConnected stays false until the login has succeeded.
    FSession = std::move(session);
    // Log in without a transfer; the server's folder after login is the
    // entry path.
    Curl().EasySetopt(handle, CURLOPT_URL, UrlFor("", true).c_str());
    // Without a body libcurl does not ask for a listing of the folder, so no data connection is
    // needed to log in.
    Curl().EasySetopt(handle, CURLOPT_NOBODY, 1L);
    const CURLcode result = Curl().EasyPerform(handle);
    if (result != CURLE_OK) {
        // The text is copied because the reset frees the buffer it stands in.
        const std::string error = FSession->Error;
        FSession.reset();
        RaiseFor(result, error.c_str(), FSettings, "het aanmelden");
    }
    char* entry = nullptr;
    Curl().EasyGetinfo(handle, CURLINFO_FTP_ENTRY_PATH, &entry);
    // The entry path is the handle's own memory and is copied here. When the server named none the
    // directory stays empty, and later URLs are relative to the login folder.
    FCurrentDir = entry != nullptr ? entry : "";
    FTransferType = TFtpTransferType::Ascii;
    FConnected = true;
}

// May be called without a session too. The settings and the cancel flag are left alone, so a new
// Connect can follow.
void TFtpClient::Disconnect()
{
    // Cleaning up the handle sends QUIT and closes the connection.
    FSession.reset();
    FConnected = false;
    FCurrentDir.clear();
}

void TFtpClient::ChangeDir(const std::string& ADirectory)
{
    Require();
    // From "/home/u" the argument "in" gives "/home/u/in", and "/in" gives "/in". The request
    // below asks the server for that folder without fetching anything, which shows whether it can
    // be entered.
    const std::string target = JoinPath(FCurrentDir, ADirectory);
    CURL* handle = FSession->Handle.get();
    // Cleared so that RaiseFor cannot show the text of an earlier failure with this one.
    FSession->Error[0] = '\0';
    Curl().EasySetopt(handle, CURLOPT_URL, UrlFor(target, true).c_str());
    // These three undo what a Put or Get before this may have left on the handle.
    Curl().EasySetopt(handle, CURLOPT_NOBODY, 1L);
    Curl().EasySetopt(handle, CURLOPT_UPLOAD, 0L);
    Curl().EasySetopt(handle, CURLOPT_WRITEFUNCTION, &Discard);
    const CURLcode result = Curl().EasyPerform(handle);
    if (result != CURLE_OK) {
        RaiseFor(result, FSession->Error, FSettings, "de map " + target);
    }
    // Reached only when the server accepted the folder; after a refusal the old directory still
    // holds.
    FCurrentDir = target;
}

void TFtpClient::Put(TStream& ASource, const std::string& ARemoteName)
{
    Require();
    // An empty name would make the URL point to the folder itself, and a slash would be read by
    // JoinPath as a step to another folder.
    if (ARemoteName.empty() || ARemoteName.find('/') != std::string::npos) {
        throw EFtpError("Ongeldige bestandsnaam voor de FTP-server: \"" + ARemoteName + "\".");
    }
    // The stream may have been read before, while its full size is announced to libcurl below.
    ASource.SetPosition(0);
    CURL* handle = FSession->Handle.get();
    FSession->Error[0] = '\0';
    Curl().EasySetopt(handle, CURLOPT_URL, UrlFor(JoinPath(FCurrentDir, ARemoteName), false).c_str());
    Curl().EasySetopt(handle, CURLOPT_NOBODY, 0L);
    Curl().EasySetopt(handle, CURLOPT_UPLOAD, 1L);
    Curl().EasySetopt(handle, CURLOPT_APPEND, 0L);
    // 1 asks the server for TYPE A, 0 for TYPE I. It is set for each transfer because
    // SetTransferType only stores the choice.
    Curl().EasySetopt(handle, CURLOPT_TRANSFERTEXT, FTransferType == TFtpTransferType::Ascii ? 1L : 0L);
    Curl().EasySetopt(handle, CURLOPT_READFUNCTION, &ReadFromStream);
    Curl().EasySetopt(handle, CURLOPT_READDATA, &ASource);
    Curl().EasySetopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(ASource.Size()));
    const CURLcode result = Curl().EasyPerform(handle);
    // Done before the result is looked at, so the handle is out of upload mode after a failure as
    // well.
    Curl().EasySetopt(handle, CURLOPT_UPLOAD, 0L);
    if (result != CURLE_OK) {
        RaiseFor(result, FSession->Error, FSettings, "het opslaan van " + ARemoteName);
    }
}

void TFtpClient::Get(const std::string& ARemoteName, TStream& ADestination)
{
    Require();
    if (ARemoteName.empty() || ARemoteName.find('/') != std::string::npos) {
        throw EFtpError("Ongeldige bestandsnaam voor de FTP-server: \"" + ARemoteName + "\".");
    }
    CURL* handle = FSession->Handle.get();
    FSession->Error[0] = '\0';
    Curl().EasySetopt(handle, CURLOPT_URL, UrlFor(JoinPath(FCurrentDir, ARemoteName), false).c_str());
    Curl().EasySetopt(handle, CURLOPT_NOBODY, 0L);
    Curl().EasySetopt(handle, CURLOPT_UPLOAD, 0L);
    Curl().EasySetopt(handle, CURLOPT_TRANSFERTEXT, FTransferType == TFtpTransferType::Ascii ? 1L : 0L);
    // The bytes are written as they arrive, so a transfer that breaks off can leave part of the
    // file in the destination. Its position is not reset first, unlike that of the source in Put.
    Curl().EasySetopt(handle, CURLOPT_WRITEFUNCTION, &WriteToStream);
    Curl().EasySetopt(handle, CURLOPT_WRITEDATA, &ADestination);
    const CURLcode result = Curl().EasyPerform(handle);
    // The handle outlives this call but the stream may not, so the function that writes to it is
    // replaced before any error is raised.
    Curl().EasySetopt(handle, CURLOPT_WRITEFUNCTION, &Discard);
    if (result != CURLE_OK) {
        RaiseFor(result, FSession->Error, FSettings, ARemoteName);
    }
}

}  // namespace keurvink::platform
