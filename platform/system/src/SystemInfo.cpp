/*
 * Gathers the system's name and kernel details for a report and finds a folder for private
 * temporary files. ReadSystemInfo reports no failure: what cannot be read stays empty or false.
 * PrivateTempFolder holds its candidates, the folder it makes itself included, against
 * IsPrivateFolder and throws when none passes.
 */
#include "keurvink/platform/SystemInfo.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "keurvink/Exception.h"

namespace keurvink::platform {
namespace {

std::string Unquote(std::string AValue)
{
    // At least two characters, since a lone quote is both front and back.
    if (AValue.size() >= 2 && (AValue.front() == '"' || AValue.front() == '\'') && AValue.back() == AValue.front()) {
        AValue = AValue.substr(1, AValue.size() - 2);
    }
    std::string plain;
    for (std::size_t i = 0; i < AValue.size(); ++i) {
        // A backslash gives way to the character after it, so \" becomes "; one at the very end
        // stays.
        if (AValue[i] == '\\' && i + 1 < AValue.size()) {
            ++i;
        }
        plain += AValue[i];
    }
    return plain;
}

// A folder we may keep private files in: ours, a real folder, and not
// writable by group or others.
bool IsPrivateFolder(const char* APath)
{
    if (APath == nullptr || APath[0] != '/') {
        return false;
    }
    struct stat info{};
    // lstat looks at a link itself, so a symbolic link to a folder is refused. Mode 0755 passes,
    // 0775 does not.
    return ::lstat(APath, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::string PrettyNameOf(const std::filesystem::path& AOsRelease)
{
    std::ifstream in(AOsRelease);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            return Unquote(line.substr(12));
        }
    }
    return {};
}

// Whole names are compared: "i686" and names that are not listed give false.
bool Is64BitArchitecture(const std::string& AMachine)
{
    for (const char* machine : {"x86_64", "aarch64", "ia64", "ppc64", "ppc64le", "s390x", "riscv64", "mips64",
                                "sparc64", "loongarch64", "alpha"}) {
        if (AMachine == machine) {
            return true;
        }
    }
    return false;
}

TSystemInfo ReadSystemInfo()
{
    TSystemInfo info;
    info.ProductText = PrettyNameOf("/etc/os-release");
    if (info.ProductText.empty()) {
        info.ProductText = PrettyNameOf("/usr/lib/os-release");
    }
    utsname names{};
    if (::uname(&names) == 0) {
        info.ServicePackText = names.release;
        info.Is64Bit = Is64BitArchitecture(names.machine);
    }
    return info;
}

std::filesystem::path PrivateTempFolder()
{
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(variable);
        if (IsPrivateFolder(value)) {
            return value;
        }
    }
    const std::filesystem::path folder = "/tmp/keurvink-" + std::to_string(::geteuid());
    // A folder that exists is no error, since an earlier run may have made it; whether it is ours
    // is checked next, because other users can create names in /tmp too.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw EStreamError("Cannot create the folder \"" + folder.string() + "\". " + std::strerror(errno));
    }
    if (!IsPrivateFolder(folder.c_str())) {
        throw EStreamError("The folder \"" + folder.string() + "\" is not a private folder of this user");
    }
    return folder;
}

}  // namespace keurvink::platform
