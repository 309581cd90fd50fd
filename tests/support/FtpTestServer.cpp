#include "FtpTestServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "TestFolders.h"

extern char** environ;

namespace keurvink::test {
namespace {

void Run(const std::vector<std::string>& AArguments)
{
    std::vector<char*> argv;
    for (const auto& argument : AArguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + AArguments[0]);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(AArguments[0] + " failed");
    }
}

}  // namespace

int UnusedLocalPort()
{
    // Bound without SO_REUSEADDR and never closed: the system hands the port
    // to no other socket, and answers a connection to it with a reset.
    const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (held < 0 || ::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot reserve a loopback port");
    }
    return ntohs(address.sin_port);
}

namespace {

// A loopback socket on a port the system picks, listening when asked.
int LoopbackSocket(bool AListen, int& APort)
{
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (handle < 0 || ::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (AListen && ::listen(handle, 8) != 0) ||
        ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot bind on loopback");
    }
    APort = ntohs(address.sin_port);
    return handle;
}

}  // namespace

// The port is set in the body: a member initialiser of FSocket that wrote
// it would be undone by FPort's own initialiser, which runs after it.
TRefusingPort::TRefusingPort()
{
    FSocket = LoopbackSocket(false, FPort);
}

TRefusingPort::~TRefusingPort()
{
    ::close(FSocket);
}

TSilentServer::TSilentServer()
{
    FSocket = LoopbackSocket(true, FPort);
}

bool TSilentServer::WaitForConnection()
{
    // A minute is far longer than any client here takes to connect: the
    // wait only keeps a client that never comes from hanging the test.
    pollfd poller{FSocket, POLLIN, 0};
    if (::poll(&poller, 1, 60000) != 1) {
        return false;
    }
    const int connection = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
        return false;
    }
    FConnections.push_back(connection);
    return true;
}

TSilentServer::~TSilentServer()
{
    for (const int connection : FConnections) {
        ::close(connection);
    }
    ::close(FSocket);
}

TLoopbackCertificate MakeLoopbackCertificate(const std::filesystem::path& AFolder)
{
    TLoopbackCertificate made{AFolder / "server.pem", AFolder / "server.key"};
    // The openssl command, not the code under test, makes the server's certificate.
    Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", made.Key.string(), "-out", made.Certificate.string()});
    return made;
}

TFtpTestServer::TFtpTestServer(TFtpServerOptions AOptions)
{
    const auto folder = NewTestFolder("ftp");
    FRoot = folder / "root";
    std::filesystem::create_directories(FRoot);
    std::vector<std::string> arguments = {"/usr/bin/python3", KEURVINK_FTP_SERVER_SCRIPT, "--root", FRoot.string(),
                                          "--user", UserName(), "--password", Password()};
    if (AOptions.Tls) {
        const TLoopbackCertificate made = MakeLoopbackCertificate(folder);
        FCertificate = made.Certificate;
        arguments.insert(arguments.end(), {"--cert", made.Certificate.string(), "--key", made.Key.string()});
    }
    if (!AOptions.MasqueradeAddress.empty()) {
        arguments.insert(arguments.end(), {"--masquerade", AOptions.MasqueradeAddress});
    }

    FServer = std::make_unique<TServerProcess>(std::move(arguments));
}

TFtpTestServer::~TFtpTestServer() = default;

int TFtpTestServer::Port() const noexcept
{
    return FServer->Port();
}

}  // namespace keurvink::test
