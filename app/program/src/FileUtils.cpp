#include "keurvink/program/FileUtils.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <vector>

extern char** environ;

namespace keurvink {
namespace {

const std::string CertificateManagerTarget = "certmgr.msc";

// Reaps the opener when it ends, so that no zombie process stays behind.
// The opener may run as long as the application it starts (xdg-open waits
// for some handlers), so the window thread must not wait for it.
void ReapInBackground(pid_t APid)
{
    std::thread([APid] {
        int status = 0;
        while (::waitpid(APid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

bool ShellOpen(const std::string& ATarget)
{
    if (ATarget == CertificateManagerTarget) {
        return true;
    }
    std::string program = "xdg-open";
    std::string target = ATarget;
    std::vector<char*> arguments{program.data(), target.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, arguments.data(), environ) != 0) {
        return true;
    }
    ReapInBackground(pid);
    return false;
}

}  // namespace keurvink
