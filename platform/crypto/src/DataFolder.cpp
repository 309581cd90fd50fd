/*
 * Finds the folder where a location keeps its data, and makes sure a folder exists that only its
 * owner can enter. EnsurePrivateFolder creates first and checks afterwards, so an existing folder
 * meets the same tests as a new one.
 */
#include "keurvink/platform/DataFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Settings.h"

namespace keurvink::platform {

std::filesystem::path LocationFolder(TStoreLocation ALocation)
{
    if (ALocation == TStoreLocation::LocalMachine) {
        return TSettings::Load().GetOr("LocalMachineDataDir", "/var/lib/keurvink");
    }
    return DataHome() / "keurvink";
}

void EnsurePrivateFolder(const std::filesystem::path& AFolder)
{
    std::error_code error;
    // A failure here is not reported: if the parent is missing, mkdir fails as well and supplies
    // the reason.
    std::filesystem::create_directories(AFolder.parent_path(), error);
    if (::mkdir(AFolder.c_str(), 0700) != 0 && errno != EEXIST) {
        RaiseCryptError(code::AccessDenied, "Cannot create the folder \"" + AFolder.string() + "\": " +
                                                std::strerror(errno));
    }
    struct stat info{};
    // lstat does not follow links, so a symbolic link to a folder is refused.
    if (::lstat(AFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        RaiseCryptError(code::AccessDenied, "\"" + AFolder.string() + "\" is not a folder");
    }
    if (info.st_uid != ::geteuid()) {
        RaiseCryptError(code::AccessDenied, "The folder \"" + AFolder.string() + "\" belongs to another user");
    }
    // A mode of 0755 leaves 055 under the mask and is tightened to 0700.
    if ((info.st_mode & 077) != 0 && ::chmod(AFolder.c_str(), 0700) != 0) {
        RaiseCryptError(code::AccessDenied, "Cannot protect the folder \"" + AFolder.string() + "\": " +
                                                std::strerror(errno));
    }
}

}  // namespace keurvink::platform
