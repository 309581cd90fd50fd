/*
 * Runs a program to its end and gives back its exit code and output. RunProgram sends both output
 * streams to files in a new test folder, waits, and then reads them with ReadTextFile; since no
 * pipe can fill up, the amount of output cannot block the program. RunOrThrow builds on it for
 * commands that must succeed.
 */
#include "Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "TestFolders.h"

extern char** environ;

namespace keurvink::test {
// A file that cannot be opened gives an empty text, not an error.
std::string ReadTextFile(const std::filesystem::path& AFile)
{
    std::ifstream in(AFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TProgramResult RunProgram(const std::vector<std::string>& AArguments, const std::filesystem::path& AInputFile,
                          const std::vector<std::string>& AEnvironment)
{
    const auto folder = NewTestFolder("run");
    const auto outFile = folder / "out";
    const auto errFile = folder / "err";
    // Without an input file the program reads end of file at once.
    const std::string input = AInputFile.empty() ? "/dev/null" : AInputFile.string();

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pointers refer to the caller's strings, which outlive the call. The list needs at least
    // the program's name, which is looked up in PATH.
    std::vector<char*> argv;
    for (const auto& argument : AArguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        const bool replaced = std::any_of(AEnvironment.begin(), AEnvironment.end(), [&](const std::string& AOwn) {
            // Compares the name up to and including "=": an own "PATH=/x" replaces "PATH=/bin" but
            // leaves "PATHS=1" alone.
            return entry.compare(0, AOwn.find('=') + 1, AOwn, 0, AOwn.find('=') + 1) == 0;
        });
        if (!replaced) {
            environment.push_back(entry);
        }
    }
    environment.insert(environment.end(), AEnvironment.begin(), AEnvironment.end());
    // Pointers are taken only once the list is complete, as adding entries could move the strings.
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // A session of its own: the program has no terminal to ask a question
    // on, so that a test never waits for someone to type.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + AArguments[0]);
    }
    int status = 0;
    // A signal can interrupt the wait, which is then taken up again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    TProgramResult result;
    // A program ended by a signal has no exit code and gives -1, so RunOrThrow counts it as
    // failed.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Out = ReadTextFile(outFile);
    result.Err = ReadTextFile(errFile);
    return result;
}

std::string RunOrThrow(const std::vector<std::string>& AArguments)
{
    const TProgramResult result = RunProgram(AArguments);
    if (result.ExitCode != 0) {
        throw std::runtime_error(AArguments[0] + " " + (AArguments.size() > 1 ? AArguments[1] : "") +
                                 " failed: " + result.Err);
    }
    return result.Out;
}

}  // namespace keurvink::test
