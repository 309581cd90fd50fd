#pragma once
#include <filesystem>

namespace keurvink::platform {

enum class TStoreLocation { CurrentUser, LocalMachine };

// The folder that holds the stores and key containers of a location:
// $XDG_DATA_HOME/keurvink for the current user; the setting
// LocalMachineDataDir (default /var/lib/keurvink) for the local machine.
std::filesystem::path LocationFolder(TStoreLocation ALocation);

// Creates the folder (mode 0700) when missing, tightens a looser mode, and
// refuses a folder that is a symbolic link or belongs to someone else.
// Raises EclCryptError.
void EnsurePrivateFolder(const std::filesystem::path& AFolder);

}  // namespace keurvink::platform
