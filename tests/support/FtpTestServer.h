#pragma once
// A real FTP server (pyftpdlib) on loopback, started by the test itself and
// stopped when the object goes; and ports that refuse or never answer.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ServerProcess.h"

namespace keurvink::test {

struct TFtpServerOptions {
    bool Tls = false;
    // A PASV reply naming another address.
    std::string MasqueradeAddress;
};

// A loopback port where nothing listens, so that a connection is refused:
// this process holds it bound (without listening) until it ends, so that no
// server of a test running beside it can take it in the meantime.
int UnusedLocalPort();

// A loopback port bound but not listening, for as long as the object
// lives: a connection there is refused.
class TRefusingPort {
public:
    TRefusingPort();
    ~TRefusingPort();
    TRefusingPort(const TRefusingPort&) = delete;
    TRefusingPort& operator=(const TRefusingPort&) = delete;
    int Port() const noexcept { return FPort; }

private:
    int FSocket = -1;
    int FPort = 0;
};

// A loopback port where the system completes a connection but no one ever
// answers: a server that hangs.
class TSilentServer {
public:
    TSilentServer();
    ~TSilentServer();
    TSilentServer(const TSilentServer&) = delete;
    TSilentServer& operator=(const TSilentServer&) = delete;
    int Port() const noexcept { return FPort; }
    // Waits until a client has connected (and keeps that connection open,
    // unanswered); false when none came within a minute.
    bool WaitForConnection();

private:
    int FSocket = -1;
    int FPort = 0;
    std::vector<int> FConnections;
};

// A certificate and key for a TLS server on 127.0.0.1, made by the openssl
// command in the folder; the certificate is its own CA.
struct TLoopbackCertificate {
    std::filesystem::path Certificate;
    std::filesystem::path Key;
};
TLoopbackCertificate MakeLoopbackCertificate(const std::filesystem::path& AFolder);

class TFtpTestServer {
public:
    explicit TFtpTestServer(TFtpServerOptions AOptions = {});
    ~TFtpTestServer();
    TFtpTestServer(const TFtpTestServer&) = delete;
    TFtpTestServer& operator=(const TFtpTestServer&) = delete;

    int Port() const noexcept;
    // The folder the account sees as "/".
    const std::filesystem::path& Root() const noexcept { return FRoot; }
    // The server's certificate (with TLS), to trust as an extra CA file.
    const std::filesystem::path& Certificate() const noexcept { return FCertificate; }
    static const char* UserName() { return "keurvink"; }
    static const char* Password() { return "geheim-wachtwoord-42"; }

private:
    std::unique_ptr<TServerProcess> FServer;
    std::filesystem::path FRoot;
    std::filesystem::path FCertificate;
};

}  // namespace keurvink::test
