#include "FtpTestServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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

TSilentServer::TSilentServer() : FSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FSocket, 8) != 0 || ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    FPort = ntohs(address.sin_port);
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

TFtpTestServer::TFtpTestServer(TFtpServerOptions AOptions)
{
    const auto folder = NewTestFolder("ftp");
    FRoot = folder / "root";
    std::filesystem::create_directories(FRoot);
    std::vector<std::string> arguments = {"/usr/bin/python3", KEURVINK_FTP_SERVER_SCRIPT, "--root", FRoot.string(),
                                          "--user", UserName(), "--password", Password()};
    if (AOptions.Tls) {
        FCertificate = folder / "server.pem";
        const auto key = folder / "server.key";
        // The openssl command, not the code under test, makes the server's certificate.
        Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
             "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key.string(), "-out", FCertificate.string()});
        arguments.insert(arguments.end(), {"--cert", FCertificate.string(), "--key", key.string()});
    }
    if (!AOptions.MasqueradeAddress.empty()) {
        arguments.insert(arguments.end(), {"--masquerade", AOptions.MasqueradeAddress});
    }

    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        throw std::runtime_error("cannot start the FTP test server");
    }
    FILE* out = ::fdopen(pipeFds[0], "r");
    char line[64] = "";
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    std::fclose(out);
    if (!read || std::sscanf(line, "PORT %d", &FPort) != 1) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
        throw std::runtime_error("the FTP test server did not start");
    }
}

TFtpTestServer::~TFtpTestServer()
{
    if (FPid > 0) {
        ::kill(FPid, SIGTERM);
        ::waitpid(FPid, nullptr, 0);
    }
}

}  // namespace keurvink::test
