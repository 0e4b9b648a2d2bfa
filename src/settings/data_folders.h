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

// Creates the data folder, then its temp and cookie folders, where missing. Failures are ignored:
// the callers that need a folder fail on their own file operations.
void EnsureDataFolders();

// Deletes every file directly inside `folder` (a path ending in '/'); subfolders and their
// contents stay. Always returns true, also for a missing or empty folder.
bool ClearFolder(const std::string& folder);

// Collapses every run of '/' in `path` into one.
std::string CollapseSeparators(const std::string& path);
