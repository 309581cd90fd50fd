#pragma once
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace keurvink::platform {

// The settings file $XDG_CONFIG_HOME/keurvink/keurvink.ini (by default
// ~/.config/keurvink/keurvink.ini): lines "Name=Value", named exactly as the
// program names its settings. Section headers and comment lines (";" or "#")
// are allowed and ignored; the first occurrence of a name counts. A missing
// file is an empty set of settings; one larger than MaxFileSize raises
// Exception with a Dutch message.
class TSettings {
public:
    static constexpr std::size_t MaxFileSize = 1024 * 1024;

    static std::filesystem::path DefaultFileName();
    // The site-wide files keurvink/keurvink.ini below the folders of
    // $XDG_CONFIG_DIRS (by default /etc/xdg), most important first.
    static std::vector<std::filesystem::path> SiteFileNames();
    // The user's file, with the site-wide files filling in the settings it
    // does not have.
    static TSettings Load();
    static TSettings LoadFrom(const std::filesystem::path& AFileName);

    std::optional<std::string> Get(const std::string& AName) const;
    // The value, or ADefault when the setting is missing or empty.
    std::string GetOr(const std::string& AName, const std::string& ADefault) const;
    void Set(const std::string& AName, std::string AValue) { FValues[AName] = std::move(AValue); }

private:
    std::map<std::string, std::string> FValues;
};

// $XDG_CONFIG_HOME, else ~/.config; $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path ConfigHome();
std::filesystem::path DataHome();
// The home folder: $HOME, else the password database's entry.
std::filesystem::path HomeFolder();

}  // namespace keurvink::platform
