#pragma once
// Helpers of the XML tests: a loopback port that records whether anything
// tried to connect, to show that loading and transforming reach no network.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace keurvink::test {

class TLoopbackListener {
public:
    TLoopbackListener()
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(FSocket, 4) != 0 || ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        FPort = ntohs(address.sin_port);
    }
    ~TLoopbackListener() { ::close(FSocket); }
    TLoopbackListener(const TLoopbackListener&) = delete;
    TLoopbackListener& operator=(const TLoopbackListener&) = delete;

    std::string Url(const std::string& APath) const { return "http://127.0.0.1:" + std::to_string(FPort) + APath; }

    // Whether a connection is waiting: the port is never announced
    // anywhere else, so one can only come from the code under test.
    bool WasContacted() const
    {
        const int connection = ::accept(FSocket, nullptr, nullptr);
        if (connection >= 0) {
            ::close(connection);
            return true;
        }
        return false;
    }

private:
    int FSocket = -1;
    int FPort = 0;
};

}  // namespace keurvink::test
