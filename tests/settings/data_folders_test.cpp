#include "settings/data_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
    std::string error;
    EXPECT_TRUE(EnsureDataFolders(error)) << error;
    EXPECT_TRUE(fs::is_directory(TempFolderPath()));
    EXPECT_TRUE(fs::is_directory(CookieFolderPath()));

    fs::remove(CookieFolderPath());
    WriteFileText(TempFolderPath() + "keep.pcm", "x");
    EXPECT_TRUE(EnsureDataFolders(error)) << error;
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

    std::string error;
    EXPECT_TRUE(ClearFolder(folder, error)) << error;
    EXPECT_FALSE(fs::exists(folder + "info.pcm"));
    EXPECT_FALSE(fs::exists(folder + "mic.pcm"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "link")));
    EXPECT_EQ(ReadFileText(folder + "sub/inner.pcm"), "c");

    EXPECT_TRUE(ClearFolder(dir.Path() + "/missing/", error));
}

// A folder outside Pelicap's that must survive whatever Pelicap's folders point at.
struct Victim {
    explicit Victim(const TempDir& dir) : folder(dir.Path() + "/victim") {
        fs::create_directories(folder + "/notes");
        WriteFileText(folder + "/thesis.txt", "chapter 1");
        WriteFileText(folder + "/notes/draft.txt", "draft");
    }
    void ExpectIntact() const {
        EXPECT_EQ(ReadFileText(folder + "/thesis.txt"), "chapter 1");
        EXPECT_EQ(ReadFileText(folder + "/notes/draft.txt"), "draft");
    }
    std::string folder;
};

TEST(DataFolders, ClearFolderNeverLeavesTheFolderItWasGiven) {
    TempDir dir;
    Victim victim(dir);
    const std::string folder = dir.Path() + "/temp/";
    fs::create_directories(folder);
    WriteFileText(folder + "info.pcm", "a");
    fs::create_symlink(victim.folder + "/thesis.txt", folder + "file-link");
    fs::create_symlink(victim.folder + "/notes", folder + "folder-link");
    fs::create_symlink(dir.Path() + "/nowhere", folder + "dangling-link");

    // Links inside go as links; what they point at stays.
    std::string error;
    EXPECT_TRUE(ClearFolder(folder, error)) << error;
    EXPECT_TRUE(fs::is_empty(folder));
    victim.ExpectIntact();

    // The folder itself a link: refused, with or without the trailing '/'.
    const std::string linked = dir.Path() + "/linked-temp";
    fs::create_symlink(victim.folder, linked);
    for (const std::string& path : {linked + "/", linked}) {
        error.clear();
        EXPECT_FALSE(ClearFolder(path, error)) << path;
        EXPECT_NE(error.find(linked), std::string::npos) << error;
        EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    }
    victim.ExpectIntact();
}

// Each of Pelicap's three folders replaced by something that is not a folder of its own.
struct RefusedCase {
    const char* name;
    const char* folder;  // below the data home: "Pelicap", "Pelicap/temp" or "Pelicap/cookie"
    enum { Link, File, ForeignFolder } kind;
    const char* reason;
};

const RefusedCase kRefusedCases[] = {
    {"DataFolderIsLink", "Pelicap", RefusedCase::Link, "symbolic link"},
    {"TempFolderIsLink", "Pelicap/temp", RefusedCase::Link, "symbolic link"},
    {"CookieFolderIsLink", "Pelicap/cookie", RefusedCase::Link, "symbolic link"},
    {"TempFolderIsFile", "Pelicap/temp", RefusedCase::File, "not a folder"},
    {"TempFolderOfAnotherUser", "Pelicap/temp", RefusedCase::ForeignFolder, "another user"},
    {"DataFolderOfAnotherUser", "Pelicap", RefusedCase::ForeignFolder, "another user"},
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedDataFolder : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedDataFolder, EnsureRefusesWithReasonAndTouchesNothing) {
    const RefusedCase& c = GetParam();
    TempDir dir;
    dir.UseAsHome();
    Victim victim(dir);
    const std::string place = dir.Path() + "/data/" + c.folder;
    fs::create_directories(fs::path(place).parent_path());
    switch (c.kind) {
        case RefusedCase::Link:
            fs::create_symlink(victim.folder, place);
            break;
        case RefusedCase::File:
            WriteFileText(place, "x");
            break;
        case RefusedCase::ForeignFolder:
            // Only root can give a folder away; as root the check must see through nothing.
            if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's folder";
            fs::create_directories(place);
            ASSERT_EQ(chown(place.c_str(), 65534, 65534), 0);
            break;
    }

    std::string error;
    EXPECT_FALSE(EnsureDataFolders(error));
    EXPECT_NE(error.find(place), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // Refused, not repaired: the link or file is still there, and nothing was created in or
    // deleted from what it points at.
    if (c.kind == RefusedCase::Link) {
        EXPECT_TRUE(fs::is_symlink(place));
    }
    if (c.kind == RefusedCase::File) {
        EXPECT_EQ(ReadFileText(place), "x");
    }
    victim.ExpectIntact();
    EXPECT_FALSE(fs::exists(victim.folder + "/temp"));
    EXPECT_FALSE(fs::exists(victim.folder + "/cookie"));

    // Whatever temp/ turned out to be, emptying it leaves the victim alone.
    error.clear();
    (void)ClearFolder(TempFolderPath(), error);
    victim.ExpectIntact();
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedDataFolder, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DataFolders, CollapseSeparators) {
    EXPECT_EQ(CollapseSeparators("/a//b///c/"), "/a/b/c/");
    EXPECT_EQ(CollapseSeparators("a"), "a");
}
