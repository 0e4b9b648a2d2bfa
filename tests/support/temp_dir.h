// A fresh temporary folder for one test, removed with everything in it at the end.
// Optionally points XDG_DATA_HOME and HOME at it, so nothing touches the real home folder.
#pragma once

#include <string>
#include <vector>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, without a trailing '/'.
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

    // Sets XDG_DATA_HOME to <path>/data and HOME to <path>/home (both created); restores the old
    // values when the folder goes away.
    void UseAsHome();

private:
    std::string path_;
    bool ownsEnvironment_ = false;
    std::string oldXdg_, oldHome_;
    bool hadXdg_ = false, hadHome_ = false;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFileText(const std::string& path);
// The names of the entries of `folder`, sorted; throws when it cannot be read.
std::vector<std::string> FolderContents(const std::string& folder);
// Writes a whole file; false on failure.
bool WriteFileText(const std::string& path, const std::string& text);
