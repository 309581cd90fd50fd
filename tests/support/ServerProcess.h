#pragma once
// A server program a test starts: it picks its own loopback port and says
// so on its first line of output ("PORT <n>"), so that no other test can
// take the port between a probe and the start. Stopped when the object goes.
#include <sys/types.h>

#include <string>
#include <vector>

namespace keurvink::test {

class TServerProcess {
public:
    // Starts AArguments (the program's path first) and waits for its PORT
    // line. Throws std::runtime_error when it does not start or says nothing.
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
