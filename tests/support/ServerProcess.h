#pragma once
// A server program that a test starts on loopback: it picks its own port,
// writes "PORT <n>" on its standard output once it listens, and serves until
// the object goes, which ends it.
#include <sys/types.h>

#include <string>
#include <vector>

namespace keurvink::test {

class TServerProcess {
public:
    // Starts the program (an absolute path) with the arguments and waits
    // for its port. Throws std::runtime_error when it does not start.
    explicit TServerProcess(std::vector<std::string> AArguments);
    ~TServerProcess();
    TServerProcess(const TServerProcess&) = delete;
    TServerProcess& operator=(const TServerProcess&) = delete;

    int Port() const noexcept { return FPort; }

private:
    pid_t FPid = -1;
    int FPort = 0;
};

}  // namespace keurvink::test
