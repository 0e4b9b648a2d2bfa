#include "settings/data_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

namespace {

// Creates `folder` (without its trailing '/') when missing and checks what is there without
// following a link: it must be a folder, and the user's own.
bool EnsureOwnFolder(const std::string& folder, std::string& error) {
    const std::string path = WithoutTrailingSlash(folder);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create the folder " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        error = "cannot check the folder " + path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        error = path + " is a symbolic link; Pelicap keeps its data only in a real folder of its "
                       "own there (remove the link, and Pelicap creates the folder)";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = path + " is not a folder; Pelicap needs a folder of its own there";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        error = "the folder " + path + " belongs to another user (uid " +
                std::to_string(st.st_uid) + "); Pelicap uses only folders of its own user";
        return false;
    }
    return true;
}

}  // namespace

bool EnsureDataFolders(std::string& error) {
    // On a fresh Linux account ~/.local/share may not exist yet, so its parents are created too.
    // That base is the user's own business (it may well be a link); only Pelicap's folders below
    // it are checked.
    std::error_code ec;
    const std::string base = LocalAppDataPath();
    if (!base.empty()) fs::create_directories(base, ec);
    for (const std::string& folder : {DataFolderPath(), TempFolderPath(), CookieFolderPath()})
        if (!EnsureOwnFolder(folder, error)) return false;
    return true;
}

bool ClearFolder(const std::string& folder, std::string& error) {
    const std::string path = WithoutTrailingSlash(folder);
    // O_NOFOLLOW: a link in place of the folder is refused, not followed.
    const int dirFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        const int openError = errno;
        if (openError == ENOENT) return true;
        // A link fails with ELOOP or, as O_DIRECTORY is checked first, ENOTDIR; say which it is.
        struct stat linkSt{};
        if (::lstat(path.c_str(), &linkSt) == 0 && S_ISLNK(linkSt.st_mode))
            error = path + " is a symbolic link; Pelicap empties only a real folder of its own";
        else
            error = "cannot open the folder " + path + ": " + std::strerror(openError);
        return false;
    }
    struct stat st{};
    if (::fstat(dirFd, &st) != 0 || st.st_uid != ::geteuid()) {
        ::close(dirFd);
        error = "the folder " + path + " belongs to another user; Pelicap empties only its own";
        return false;
    }
    DIR* dir = ::fdopendir(dirFd);  // owns dirFd from here on
    if (!dir) {
        error = "cannot list the folder " + path + ": " + std::strerror(errno);
        ::close(dirFd);
        return false;
    }
    // Every look and every deletion is relative to the opened folder and never follows a link,
    // so a folder swapped or a link planted meanwhile cannot lead outside it.
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0 && ok) {
                error = "cannot list the folder " + path + ": " + std::strerror(errno);
                ok = false;
            }
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat entrySt{};
        if (::fstatat(dirFd, name.c_str(), &entrySt, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(entrySt.st_mode)) continue;
        // Without AT_REMOVEDIR, unlinkat removes a link itself, never its target.
        if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT && ok) {
            error = "cannot delete " + path + "/" + name + ": " + std::strerror(errno);
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}
