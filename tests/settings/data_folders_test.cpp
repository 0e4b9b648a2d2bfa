#include "settings/data_folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

TEST(DataFolders, PathsFollowXdgDataHome) {
    TempDir dir;
    dir.UseAsHome();
    const std::string base = dir.Path() + "/data";
    EXPECT_EQ(LocalAppDataPath(), base);
    EXPECT_EQ(DataFolderPath(), base + "/Pelicap/");
    EXPECT_EQ(TempFolderPath(), base + "/Pelicap/temp/");
    EXPECT_EQ(CookieFolderPath(), base + "/Pelicap/cookie/");

    setenv("XDG_DATA_HOME", (base + "//").c_str(), 1);
    EXPECT_EQ(LocalAppDataPath(), base);
    EXPECT_EQ(DataFolderPath(), base + "/Pelicap/");

    // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(LocalAppDataPath(), dir.Path() + "/home/.local/share");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(LocalAppDataPath(), dir.Path() + "/home/.local/share");
}

TEST(DataFolders, EnsureCreatesMissingFoldersOnly) {
    TempDir dir;
    dir.UseAsHome();
    unsetenv("XDG_DATA_HOME");  // ~/.local/share does not exist yet on a fresh account
    EnsureDataFolders();
    EXPECT_TRUE(fs::is_directory(TempFolderPath()));
    EXPECT_TRUE(fs::is_directory(CookieFolderPath()));

    fs::remove(CookieFolderPath());
    WriteFileText(TempFolderPath() + "keep.pcm", "x");
    EnsureDataFolders();
    EXPECT_TRUE(fs::is_directory(CookieFolderPath()));
    EXPECT_EQ(ReadFileText(TempFolderPath() + "keep.pcm"), "x");
}

TEST(DataFolders, ClearFolderDeletesFilesAndKeepsSubfolders) {
    TempDir dir;
    const std::string folder = dir.Path() + "/temp/";
    fs::create_directories(folder + "sub");
    WriteFileText(folder + "info.pcm", "a");
    WriteFileText(folder + "mic.pcm", "b");
    WriteFileText(folder + "sub/inner.pcm", "c");
    fs::create_symlink(folder + "sub", folder + "link");

    EXPECT_TRUE(ClearFolder(folder));
    EXPECT_FALSE(fs::exists(folder + "info.pcm"));
    EXPECT_FALSE(fs::exists(folder + "mic.pcm"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "link")));
    EXPECT_EQ(ReadFileText(folder + "sub/inner.pcm"), "c");

    EXPECT_TRUE(ClearFolder(dir.Path() + "/missing/"));
}

TEST(DataFolders, CollapseSeparators) {
    EXPECT_EQ(CollapseSeparators("/a//b///c/"), "/a/b/c/");
    EXPECT_EQ(CollapseSeparators("a"), "a");
}
