#pragma once
// An FTP client with the operations the program uses: log in, ask and
// change the working directory, store and retrieve files. Passive mode
// always, with the control connection's address (the address in a PASV
// reply is ignored), IPv4, no proxy, connect and reply timeouts, and
// explicit TLS (AUTH TLS, then protected data connections) unless switched
// off.
#include <atomic>
#include <memory>
#include <string>

#include "keurvink/Exception.h"

namespace keurvink {
class TStream;
}

namespace keurvink::platform {

// What kind of failure an FTP error is: the caller's next step depends on it.
enum class TFtpFailure {
    Unreachable,  // no such host, no connection, no answer in time: the network or the server is down
    Refused,      // the server answered and refused the login, a folder or a file
    Settings,     // the settings cannot work: a bad host name or port, TLS the server lacks or that is not trusted
    Cancelled,    // Cancel() stopped the operation
    Other
};

// Errors of the FTP client: a Dutch message that says what went wrong and
// what to do, the library's own text after it, and never the password.
class EFtpError : public Exception {
public:
    explicit EFtpError(std::string AMessage, TFtpFailure AFailure = TFtpFailure::Other)
        : Exception(std::move(AMessage)), FFailure(AFailure)
    {
    }
    TFtpFailure Failure() const noexcept { return FFailure; }

private:
    TFtpFailure FFailure;
};

enum class TFtpTls {
    Require,  // AUTH TLS and protected data connections, or no connection at all
    Off       // plain FTP, for a server that speaks nothing else
};

enum class TFtpTransferType { Ascii, Binary };

struct TFtpSettings {
    std::string Host;
    int Port = 21;
    std::string UserName;
    std::string Password;
    TFtpTls Tls = TFtpTls::Require;
    // An extra CA bundle for a server whose certificate is not in the
    // system's bundle; empty for the system's bundle only.
    std::string CaFile;
    long ConnectTimeoutSeconds = 20;
    long ReplyTimeoutSeconds = 30;
};

class TFtpClient {
public:
    TFtpClient();
    ~TFtpClient();
    TFtpClient(const TFtpClient&) = delete;
    TFtpClient& operator=(const TFtpClient&) = delete;

    // Takes effect at the next Connect.
    void SetSettings(const TFtpSettings& ASettings);
    const TFtpSettings& Settings() const noexcept { return FSettings; }

    // Connects and logs in. Raises EFtpError when the server cannot be
    // reached, refuses the login or (with TLS required) offers no TLS.
    void Connect();
    bool Connected() const noexcept { return FConnected; }
    void Disconnect();

    // The working directory: right after login the server's, afterwards the
    // one changed to.
    const std::string& CurrentDir() const noexcept { return FCurrentDir; }
    // Changes the working directory; raises EFtpError when the server
    // refuses it.
    void ChangeDir(const std::string& ADirectory);

    // The type of the next transfers; ASCII after Connect.
    void SetTransferType(TFtpTransferType AType) noexcept { FTransferType = AType; }
    TFtpTransferType TransferType() const noexcept { return FTransferType; }

    // Stores the stream's bytes, from its start, under ARemoteName in the
    // working directory (replacing a file of that name).
    void Put(TStream& ASource, const std::string& ARemoteName);
    // Retrieves ARemoteName from the working directory into the stream.
    void Get(const std::string& ARemoteName, TStream& ADestination);

    // Stops the operation that runs now on another thread, or the next one,
    // within about a second: it raises EFtpError (Cancelled). Every
    // operation after it raises the same until ResetCancel. Safe to call
    // from any thread.
    void Cancel() noexcept { FCancelled = true; }
    void ResetCancel() noexcept { FCancelled = false; }

private:
    struct TSession;
    std::string UrlFor(const std::string& APath, bool ADirectory) const;
    void Require() const;
    void RequireNotCancelled() const;

    TFtpSettings FSettings;
    std::unique_ptr<TSession> FSession;
    bool FConnected = false;
    std::string FCurrentDir;
    TFtpTransferType FTransferType = TFtpTransferType::Ascii;
    std::atomic<bool> FCancelled = false;
};

}  // namespace keurvink::platform
