#pragma once
// Runs another program from a test: the openssl command as an independent
// maker and reader of files, and our own command-line tool end to end.
#include <filesystem>
#include <string>
#include <vector>

namespace keurvink::test {

struct TProgramResult {
    int ExitCode = -1;  // -1 when the program did not end normally
    std::string Out;
    std::string Err;
};

// Runs the program (looked up on PATH when the name has no slash) with the
// arguments, in this process's environment with the "NAME=value" entries of
// AEnvironment put in, in a session of its own (without a terminal), with
// standard input read from AInputFile (empty: /dev/null), and waits for it.
TProgramResult RunProgram(const std::vector<std::string>& AArguments, const std::filesystem::path& AInputFile = {},
                          const std::vector<std::string>& AEnvironment = {});

// The bytes of a file as a string; empty when it cannot be read.
std::string ReadTextFile(const std::filesystem::path& AFile);

// RunProgram that fails the test (throws) when the program does not end with 0.
std::string RunOrThrow(const std::vector<std::string>& AArguments);

}  // namespace keurvink::test
