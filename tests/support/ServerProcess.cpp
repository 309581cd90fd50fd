/*
 * Starts a child program with its standard output on a pipe and reads one line from it to learn
 * the port. When the constructor throws after the start, the child has been reaped already, since
 * the destructor does not run for an object that was never finished.
 */
#include "ServerProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

extern char** environ;

namespace keurvink::test {

TServerProcess::TServerProcess(std::vector<std::string> AArguments)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (auto& argument : AArguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        throw std::runtime_error("cannot start " + AArguments[0]);
    }
    // The parent's copy of the write end is closed by now, so a child that exits without a word
    // gives end of file here instead of an endless wait.
    FILE* out = ::fdopen(pipeFds[0], "r");
    char line[64] = "";
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    std::fclose(out);
    if (!read || std::sscanf(line, "PORT %d", &FPort) != 1) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
        throw std::runtime_error("the test server " + AArguments[1] + " did not start");
    }
}

TServerProcess::~TServerProcess()
{
    if (FPid > 0) {
        ::kill(FPid, SIGTERM);
        ::waitpid(FPid, nullptr, 0);
    }
}

}  // namespace keurvink::test
