// The per-user data folder and its "temp" and "cookie" subfolders.
//
// Everything Pelicap writes for itself lives below <LocalAppDataPath>/Pelicap/: "config.ini",
// the raw PCM files of the recording in progress (temp/) and the web view's cookie file
// (cookie/). Every folder path returned here ends in '/', and every call builds a new string
// (nothing is cached, so a test may point XDG_DATA_HOME elsewhere between calls).
//
// Threads: stateless; callable from any thread.
#pragma once

#include <string>

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share (the home folder from the
// password database when HOME is unset); without a trailing '/'. Empty when neither is known.
std::string LocalAppDataPath();

// LocalAppDataPath() + "/Pelicap/".
std::string DataFolderPath();
// DataFolderPath() + "temp/".
std::string TempFolderPath();
// DataFolderPath() + "cookie/".
std::string CookieFolderPath();

// Creates the data folder, then its temp and cookie folders, where missing (new ones private to
// the user), and checks that each is a real folder owned by the user. A symbolic link, a file or
// a folder of another user in one of these places is refused, never replaced or followed: a link
// may be the user's own arrangement, and Pelicap empties its temp folder at every recording.
// False with `error` set to a text naming the path when a folder is missing or not acceptable.
[[nodiscard]] bool EnsureDataFolders(std::string& error);

// Deletes every entry that is not a folder directly inside `folder` (a path ending in '/'):
// files, and symbolic links as links (never what they point to). Subfolders and their contents
// stay. Nothing outside `folder` is touched: the folder itself must be a real folder owned by
// the user, not a link. True for a missing folder; false with `error` set when the folder is not
// acceptable or cannot be listed, or an entry cannot be deleted (the others are still deleted).
[[nodiscard]] bool ClearFolder(const std::string& folder, std::string& error);

// Collapses every run of '/' in `path` into one.
std::string CollapseSeparators(const std::string& path);
