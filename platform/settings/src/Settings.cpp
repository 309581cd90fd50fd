/*
 * Reads "Name=Value" files into a map and works out where those files and the user's folders are.
 * Load takes the user's file first and then the site files in order, adding only names that are
 * not there yet, so an earlier file wins over a later one. LoadFrom reads the whole file before it
 * parses a line, so the size limit applies ahead of parsing. The folder functions go by the
 * environment at the moment of the call.
 */
#include "keurvink/platform/Settings.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "keurvink/Exception.h"
#include "keurvink/Streams.h"

namespace keurvink::platform {
namespace {

std::string Trim(const std::string& AText)
{
    const auto first = AText.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = AText.find_last_not_of(" \t\r\n");
    return AText.substr(first, last - first + 1);
}

std::filesystem::path FromEnvironment(const char* AName, const char* AFallbackBelowHome)
{
    const char* value = std::getenv(AName);
    // The XDG rules ignore relative paths.
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    return HomeFolder() / AFallbackBelowHome;
}

}  // namespace

// An empty HOME counts as unset, and "/" is what remains when the password database has no entry
// for the user.
std::filesystem::path HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

std::filesystem::path ConfigHome()
{
    return FromEnvironment("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path DataHome()
{
    return FromEnvironment("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path TSettings::DefaultFileName()
{
    return ConfigHome() / "keurvink" / "keurvink.ini";
}

std::vector<std::filesystem::path> TSettings::SiteFileNames()
{
    // The XDG rules: a colon-separated list, most important first, relative
    // entries ignored, /etc/xdg when it is unset or empty.
    std::vector<std::filesystem::path> files;
    const char* value = std::getenv("XDG_CONFIG_DIRS");
    const std::string list = value != nullptr && value[0] != '\0' ? value : "/etc/xdg";
    std::size_t start = 0;
    while (start <= list.size()) {
        // The last entry has no colon after it, so npos is brought down to the list's length;
        // start then becomes one past that and the loop ends. For "/a::/b" the entries are "/a",
        // "" and "/b", and the empty one is skipped.
        const std::size_t end = std::min(list.find(':', start), list.size());
        const std::string folder = list.substr(start, end - start);
        if (!folder.empty() && folder[0] == '/') {
            files.push_back(std::filesystem::path(folder) / "keurvink" / "keurvink.ini");
        }
        start = end + 1;
    }
    return files;
}

TSettings TSettings::Load()
{
    // The user's own values first; a site's values fill in what the user
    // does not set.
    TSettings settings = LoadFrom(DefaultFileName());
    for (const auto& file : SiteFileNames()) {
        for (auto& [name, value] : LoadFrom(file).FValues) {
            // emplace leaves a name that is present alone, even when its value is empty: "Name="
            // in the user's file keeps a site's value out, and GetOr then gives the default.
            settings.FValues.emplace(name, std::move(value));
        }
    }
    return settings;
}

TSettings TSettings::LoadFrom(const std::filesystem::path& AFileName)
{
    TSettings settings;
    // Reading stops past the greatest size, so that a link to a device such
    // as /dev/zero ends with an error instead of never.
    std::ifstream file(AFileName, std::ios::binary);
    std::string content;
    char chunk[8192];
    // A read that falls short fails, yet its bytes count: a file of 10000 bytes comes in as 8192
    // and 1808, and the next read, with gcount 0, ends the loop. A file that cannot be opened ends
    // it at once.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        content.append(chunk, static_cast<std::size_t>(file.gcount()));
        if (content.size() > MaxFileSize) {
            throw Exception("Het instellingenbestand \"" + AFileName.string() + "\" is groter dan " +
                            SizeText(MaxFileSize) + "; zo groot is een instellingenbestand niet.");
        }
    }
    std::istringstream in(content);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) {
            line.erase(0, 3);  // a byte-order mark written by an editor
        }
        first = false;
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#' || trimmed[0] == '[') {
            continue;
        }
        // The first "=" splits the line, so "A=b=c" gives A the value "b=c".
        const auto eq = trimmed.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string name = Trim(trimmed.substr(0, eq));
        if (!name.empty() && settings.FValues.find(name) == settings.FValues.end()) {
            settings.FValues.emplace(name, Trim(trimmed.substr(eq + 1)));
        }
    }
    return settings;
}

std::optional<std::string> TSettings::Get(const std::string& AName) const
{
    const auto it = FValues.find(AName);
    if (it == FValues.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::string TSettings::GetOr(const std::string& AName, const std::string& ADefault) const
{
    const auto value = Get(AName);
    return value && !value->empty() ? *value : ADefault;
}

}  // namespace keurvink::platform
