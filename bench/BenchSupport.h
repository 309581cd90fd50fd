#pragma once
// Shared set-up of the benchmark programs: a private data folder, so that a
// benchmark never touches the user's stores.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace keurvink::bench {

inline std::filesystem::path PrivateDataHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "keurvink-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        const auto folder = std::filesystem::path(pattern) / name;
        std::filesystem::create_directories(folder);
        ::setenv(name, folder.c_str(), 1);
    }
    return pattern;
}

}  // namespace keurvink::bench
