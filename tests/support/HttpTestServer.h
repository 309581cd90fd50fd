#pragma once
// A real HTTP server (Python's http.server) on loopback, plain or with TLS,
// started by the test itself and stopped when the object goes. It serves
// the files of its folder, redirects, and answers as a proxy too (see
// http_server.py).
#include <filesystem>
#include <memory>
#include <string>

#include "FtpTestServer.h"

namespace keurvink::test {

class THttpTestServer {
public:
    explicit THttpTestServer(bool ATls = false);
    ~THttpTestServer();
    THttpTestServer(const THttpTestServer&) = delete;
    THttpTestServer& operator=(const THttpTestServer&) = delete;

    int Port() const noexcept;
    // The folder whose files are served under /files/ and /unsized/.
    const std::filesystem::path& Root() const noexcept { return FRoot; }
    // The server's certificate (with TLS), its own CA.
    const std::filesystem::path& Certificate() const noexcept { return FCertificate; }
    // "http://127.0.0.1:<port>" (or https) followed by the path.
    std::string Url(const std::string& APath) const;

private:
    std::unique_ptr<TServerProcess> FServer;
    std::filesystem::path FRoot;
    std::filesystem::path FCertificate;
    bool FTls;
};

}  // namespace keurvink::test
