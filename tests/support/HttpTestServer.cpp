/*
 * Starts a Python server script as a child process on a folder it makes for it, with a certificate
 * of its own when TLS is asked for, and builds the URLs from the port the running process reports.
 */
#include "HttpTestServer.h"

#include "TestFolders.h"

namespace keurvink::test {

THttpTestServer::THttpTestServer(bool ATls) : FTls(ATls)
{
    const auto folder = NewTestFolder("http");
    // Only this subfolder is passed as the root; the certificate and key go beside it, not among
    // the files served.
    FRoot = folder / "root";
    std::filesystem::create_directories(FRoot);
    std::vector<std::string> arguments = {"/usr/bin/python3", KEURVINK_HTTP_SERVER_SCRIPT, "--root", FRoot.string()};
    if (ATls) {
        const TLoopbackCertificate made = MakeLoopbackCertificate(folder);
        FCertificate = made.Certificate;
        arguments.insert(arguments.end(), {"--cert", made.Certificate.string(), "--key", made.Key.string()});
    }
    FServer = std::make_unique<TServerProcess>(std::move(arguments));
}

THttpTestServer::~THttpTestServer() = default;

int THttpTestServer::Port() const noexcept
{
    return FServer->Port();
}

std::string THttpTestServer::Url(const std::string& APath) const
{
    return (FTls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(Port()) + APath;
}

}  // namespace keurvink::test
