#include "keurvink/program/FileUtils.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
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

// Starts the program with one argument and leaves it running; true when it
// could not be started. A name without a slash is looked up on PATH.
bool Start(std::string AProgram, std::string AArgument)
{
    std::vector<char*> arguments{AProgram.data(), AArgument.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, AProgram.c_str(), nullptr, nullptr, arguments.data(), environ) != 0) {
        return true;
    }
    ReapInBackground(pid);
    return false;
}

}  // namespace

bool ShellOpen(const std::string& ATarget)
{
    if (ATarget == CertificateManagerTarget) {
        // The running executable's own path, never one looked up on PATH.
        std::error_code error;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        return error || Start(self.string(), CertificaatbeheerOptie);
    }
    return Start("xdg-open", ATarget);
}

}  // namespace keurvink
