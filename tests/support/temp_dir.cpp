/*
 * TempDir makes a unique folder with mkdtemp and, after UseAsHome, points XDG_DATA_HOME and HOME
 * into it. Its destructor puts those variables back as they were before the first UseAsHome, then
 * deletes the whole tree. The free helpers read, list and write files for tests.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "pelicap-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, and a failure throws, so no TempDir exists without its
    // folder.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    if (ownsEnvironment_) {
        if (hadXdg_) setenv("XDG_DATA_HOME", oldXdg_.c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        if (hadHome_) setenv("HOME", oldHome_.c_str(), 1);
        else unsetenv("HOME");
    }
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable before removing.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all,
                                                  fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void TempDir::UseAsHome() {
    // Only the first call saves the old values, so a second call cannot save the test's own paths
    // as the originals.
    if (!ownsEnvironment_) {
        if (const char* v = std::getenv("XDG_DATA_HOME")) hadXdg_ = true, oldXdg_ = v;
        if (const char* v = std::getenv("HOME")) hadHome_ = true, oldHome_ = v;
        ownsEnvironment_ = true;
    }
    fs::create_directories(path_ + "/data");
    fs::create_directories(path_ + "/home");
    setenv("XDG_DATA_HOME", (path_ + "/data").c_str(), 1);
    setenv("HOME", (path_ + "/home").c_str(), 1);
}

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> FolderContents(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // The flushed stream's state also reports a file that could not be opened.
    return static_cast<bool>(out.flush());
}
