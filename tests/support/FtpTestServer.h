#pragma once
// A real FTP server (pyftpdlib) on loopback, started by the test itself and
// stopped when the object goes.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ServerProcess.h"

namespace keurvink::test {

struct TFtpServerOptions {
    bool Tls = false;
    // A PASV reply naming another address.
    std::string MasqueradeAddress;
};

// A loopback port that was free a moment ago: nothing listens there.
int UnusedLocalPort();

// A loopback port where the system completes a connection but no one ever
// answers: a server that hangs.
class TSilentServer {
public:
    TSilentServer();
    ~TSilentServer();
    TSilentServer(const TSilentServer&) = delete;
    TSilentServer& operator=(const TSilentServer&) = delete;
    int Port() const noexcept { return FPort; }

private:
    int FPort = 0;  // before FSocket: its making sets the port
    int FSocket = -1;
};

// A loopback port where nothing listens and nothing can: a socket holds it
// bound without listening, so a connection is refused for as long as the
// object lives (a port found free may be taken by another test meanwhile).
class TClosedPort {
public:
    TClosedPort();
    ~TClosedPort();
    TClosedPort(const TClosedPort&) = delete;
    TClosedPort& operator=(const TClosedPort&) = delete;
    int Port() const noexcept { return FPort; }

private:
    int FPort = 0;  // before FSocket: its making sets the port
    int FSocket = -1;
};

class TFtpTestServer {
public:
    explicit TFtpTestServer(TFtpServerOptions AOptions = {});
    ~TFtpTestServer();
    TFtpTestServer(const TFtpTestServer&) = delete;
    TFtpTestServer& operator=(const TFtpTestServer&) = delete;

    int Port() const noexcept { return FServer->Port(); }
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
