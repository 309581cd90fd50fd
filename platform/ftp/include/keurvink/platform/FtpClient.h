#pragma once
// An FTP client with the operations the program uses: log in, ask and
// change the working directory, store and retrieve files. Passive mode
// always, with the control connection's address (the address in a PASV
// reply is ignored), IPv4, no proxy, connect and reply timeouts, and
// explicit TLS (AUTH TLS, then protected data connections) unless switched
// off.
#include <memory>
#include <string>

#include "keurvink/Exception.h"

namespace keurvink {
class TStream;
}

namespace keurvink::platform {

// Errors of the FTP client: a Dutch message that never holds the password.
class EFtpError : public Exception {
public:
    using Exception::Exception;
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

private:
    struct TSession;
    std::string UrlFor(const std::string& APath, bool ADirectory) const;
    void Require() const;

    TFtpSettings FSettings;
    std::unique_ptr<TSession> FSession;
    bool FConnected = false;
    std::string FCurrentDir;
    TFtpTransferType FTransferType = TFtpTransferType::Ascii;
};

}  // namespace keurvink::platform
