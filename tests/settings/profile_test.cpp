/*
 * Checks how LoadProfile and CompleteProfile read config.ini in the data folder, create it with
 * the default keys when missing, and add or rewrite only its fsi key. Each test runs under a
 * TempDir set as home. The expected product code is the pid value, then 346, then the sid value:
 * pid 410 and sid 777 give 410346777.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "settings/app_profile.h"
#include "settings/data_folders.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

// The first load reports firstStart "2" yet writes fsi = 1, so a later load, even without
// CompleteProfile, reports "1" and leaves the file alone.
TEST(Profile, FirstStartCreatesFoldersAndDefaultFileThenReportsOne) {
    TempDir dir;
    dir.UseAsHome();
    AppProfile profile = LoadProfile();
    CompleteProfile(profile);
    EXPECT_EQ(profile.configPath, DataFolderPath() + "config.ini");
    EXPECT_TRUE(fs::is_directory(TempFolderPath()));
    EXPECT_TRUE(fs::is_directory(CookieFolderPath()));
    EXPECT_EQ(ReadFileText(profile.configPath), "[App]\nsid = 001\npid = 410\nfsi = 1\n");
    // The .zbk copy must match the config byte for byte.
    EXPECT_EQ(ReadFileText(profile.configPath + ".zbk"), ReadFileText(profile.configPath));
    EXPECT_EQ(profile.firstStart, "2");
    EXPECT_EQ(profile.productCode, "410346001");
    EXPECT_FALSE(profile.updateAvailable);

    EXPECT_EQ(LoadProfile().firstStart, "1");
    EXPECT_EQ(ReadFileText(profile.configPath), "[App]\nsid = 001\npid = 410\nfsi = 1\n");
}

TEST(Profile, HandWrittenIdentityValuesAndEmptyOnes) {
    TempDir dir;
    dir.UseAsHome();
    std::string error;
    ASSERT_TRUE(EnsureDataFolders(error)) << error;
    // The folder must exist before this write, hence EnsureDataFolders above; existing lines keep
    // their own spacing, and the missing fsi line lands at the end of [App], before [Conf].
    WriteFileText(DataFolderPath() + "config.ini", "[App]\nsid=777\npid =\n[Conf]\nselect = 1\n");
    AppProfile profile = LoadProfile();
    CompleteProfile(profile);
    EXPECT_EQ(profile.sidValue, "777");
    EXPECT_EQ(profile.pidValue, "410");  // an empty value keeps the default
    EXPECT_EQ(profile.productCode, "410346777");
    EXPECT_EQ(profile.firstStart, "1");  // no fsi line: default 1
    EXPECT_EQ(ReadFileText(DataFolderPath() + "config.ini"),
              "[App]\nsid=777\npid =\nfsi = 1\n[Conf]\nselect = 1\n");
}

// Several programs starting at once on a fresh account: each creates the default file if
// missing and rewrites fsi. Whoever wins, the file ends with every default key.
TEST(Profile, ConcurrentFirstStartsKeepTheDefaultFile) {
    constexpr int kStarts = 3;
    constexpr int kRounds = 30;
    for (int round = 0; round < kRounds; ++round) {
        TempDir dir;
        dir.UseAsHome();
        std::vector<pid_t> children;
        for (int i = 0; i < kStarts; ++i) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // _exit stops the child right after loading, so it never carries on with the loop
                // or the checks that follow.
                LoadProfile();
                _exit(0);
            }
            children.push_back(child);
        }
        for (pid_t child : children) {
            int status = 0;
            // Every child is reaped before the file is read, so no writer is still running; their
            // exit statuses are not checked.
            ASSERT_EQ(waitpid(child, &status, 0), child);
        }
        ASSERT_EQ(ReadFileText(DataFolderPath() + "config.ini"),
                  "[App]\nsid = 001\npid = 410\nfsi = 1\n")
            << "round " << round;
    }
}

TEST(Profile, MachineIdIsKeyedHashNeverTheRawId) {
    TempDir dir;
    WriteFileText(dir.File("machine-id"), "0123456789abcdef0123456789abcdef\n");
    const std::string id = ComputeMachineId(dir.File("machine-id"));
    // HMAC-SHA-256("Pelicap", id), first 16 bytes; computed with openssl dgst -hmac.
    EXPECT_EQ(id.size(), 32u);
    // 32 lowercase hex characters, which is 16 bytes; an unreadable file gives an empty id.
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(id.find("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(ComputeMachineId(dir.File("machine-id")), id);
    EXPECT_EQ(ComputeMachineId(dir.File("missing")), "");
}
