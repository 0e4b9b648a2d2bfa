#include "settings/data_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    // No HOME (a service or a stripped environment): ask the password database.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir)
        return result->pw_dir;
    return {};
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string CollapseSeparators(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    return out;
}

std::string LocalAppDataPath() {
    // The XDG base directory rules ignore a relative XDG_DATA_HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return WithoutTrailingSlash(CollapseSeparators(xdg));
    std::string home = HomeFolder();
    if (home.empty()) return {};
    return WithoutTrailingSlash(CollapseSeparators(home + "/.local/share"));
}

std::string DataFolderPath() { return CollapseSeparators(LocalAppDataPath() + "/Pelicap/"); }

std::string TempFolderPath() { return DataFolderPath() + "temp/"; }

std::string CookieFolderPath() { return DataFolderPath() + "cookie/"; }

void EnsureDataFolders() {
    // On a fresh Linux account ~/.local/share may not exist yet, so parents are created too.
    for (const std::string& folder : {DataFolderPath(), TempFolderPath(), CookieFolderPath()}) {
        std::error_code ec;
        fs::create_directories(folder, ec);
    }
}

bool ClearFolder(const std::string& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return true;
    for (const fs::directory_entry& entry : it) {
        std::error_code typeError;
        // symlink_status: a link to a folder is itself a file entry of this folder.
        if (entry.symlink_status(typeError).type() == fs::file_type::directory) continue;
        std::error_code removeError;
        fs::remove(entry.path(), removeError);
    }
    return true;
}
