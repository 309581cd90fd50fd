#pragma once
#include <filesystem>
#include <string>

namespace keurvink::platform {

// What the status report says about the computer: the product text (the
// os-release PRETTY_NAME), the service-pack text (the kernel release) and
// whether the machine is 64-bit (its architecture, whatever the program's
// own width).
struct TSystemInfo {
    std::string ProductText;
    std::string ServicePackText;
    bool Is64Bit = false;
};

TSystemInfo ReadSystemInfo();

// The parts, for tests: PRETTY_NAME of an os-release file (empty when the
// file or the key is missing), and whether an architecture name is 64-bit.
std::string PrettyNameOf(const std::filesystem::path& AOsRelease);
bool Is64BitArchitecture(const std::string& AMachine);

// The user's private temporary folder: $XDG_RUNTIME_DIR, else $TMPDIR, each
// only when it is a folder of ours that no one else may write to, else
// /tmp/keurvink-<uid>, created with mode 0700 and checked to be ours.
// Raises EStreamError when no such folder can be had.
std::filesystem::path PrivateTempFolder();

}  // namespace keurvink::platform
