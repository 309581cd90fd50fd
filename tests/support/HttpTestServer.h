#pragma once
// A real HTTP server (Python's http.server) on loopback that serves the
// files of a folder, started by the test itself and stopped when it goes.
#include <filesystem>
#include <string>

#include "ServerProcess.h"

namespace keurvink::test {

class THttpTestServer {
public:
    explicit THttpTestServer(const std::filesystem::path& AFolder);

    int Port() const noexcept { return FServer.Port(); }
    // "http://127.0.0.1:<port>", without a slash at the end.
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(Port()); }

private:
    TServerProcess FServer;
};

}  // namespace keurvink::test
