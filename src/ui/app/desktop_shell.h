// What the recorder asks of the desktop: open a folder in the file manager, and show a file
// selected in its folder.
//
// Nothing goes through a shell command line: folders open through QDesktopServices (which
// tests can intercept with QDesktopServices::setUrlHandler), and a file is revealed with the
// file manager's D-Bus call org.freedesktop.FileManager1.ShowItems; when no file manager
// answers on the session bus, its folder is opened instead.
//
// Threads: the user-interface thread.
#pragma once

#include <QString>

// Opens `folder` (a local path) in the file manager; false when it is not a directory or
// nothing could open it.
bool OpenLocalFolder(const QString& folder);

// Shows `file` selected in its folder.
bool RevealInFileManager(const QString& file);
