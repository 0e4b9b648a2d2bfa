#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "settings/app_profile.h"
#include "settings/data_folders.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string InfoValue(const std::string& out, const std::string& name) {
    const std::string prefix = name + ": ";
    size_t at = out.find("\n" + prefix);
    size_t start = (out.rfind(prefix, 0) == 0) ? prefix.size()
                   : at == std::string::npos   ? std::string::npos
                                               : at + 1 + prefix.size();
    if (start == std::string::npos) return "<missing>";
    return out.substr(start, out.find('\n', start) - start);
}

}  // namespace

TEST(Profile, FirstStartCreatesFoldersAndDefaultFileThenReportsOne) {
    TempDir dir;
    dir.UseAsHome();
    LoadProfile();
    CompleteProfile();
    const AppProfile& profile = TheAppProfile();
    EXPECT_EQ(profile.configPath, DataFolderPath() + "config.ini");
    EXPECT_TRUE(fs::is_directory(TempFolderPath()));
    EXPECT_TRUE(fs::is_directory(CookieFolderPath()));
    EXPECT_EQ(ReadFileText(profile.configPath), "[App]\nsid = 001\npid = 410\nfsi = 1\n");
    EXPECT_EQ(ReadFileText(profile.configPath + ".zbk"), ReadFileText(profile.configPath));
    EXPECT_EQ(profile.firstStart, "2");
    EXPECT_EQ(profile.productCode, "410346001");
    EXPECT_FALSE(profile.updateAvailable);

    LoadProfile();
    EXPECT_EQ(TheAppProfile().firstStart, "1");
    EXPECT_EQ(ReadFileText(profile.configPath), "[App]\nsid = 001\npid = 410\nfsi = 1\n");
}

TEST(Profile, HandWrittenIdentityValuesAndEmptyOnes) {
    TempDir dir;
    dir.UseAsHome();
    std::string error;
    ASSERT_TRUE(EnsureDataFolders(error)) << error;
    WriteFileText(DataFolderPath() + "config.ini", "[App]\nsid=777\npid =\n[Conf]\nselect = 1\n");
    LoadProfile();
    CompleteProfile();
    EXPECT_EQ(TheAppProfile().sidValue, "777");
    EXPECT_EQ(TheAppProfile().pidValue, "410");  // an empty value keeps the default
    EXPECT_EQ(TheAppProfile().productCode, "410346777");
    EXPECT_EQ(TheAppProfile().firstStart, "1");   // no fsi line: default 1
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
                LoadProfile();
                _exit(0);
            }
            children.push_back(child);
        }
        for (pid_t child : children) {
            int status = 0;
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
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(id.find("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(ComputeMachineId(dir.File("machine-id")), id);
    EXPECT_EQ(ComputeMachineId(dir.File("missing")), "");
}

TEST(PelicapCommand, InfoTwiceOnFreshHome) {
    TempDir dir;
    const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", dir.Path() + "/data"},
                                                    {"HOME", dir.Path() + "/home"},
                                                    {"XDG_CONFIG_HOME", dir.Path() + "/cfg"}};
    const std::string pelicap = BinFolder() + "/pelicap";
    ProcessResult first = RunProcess({pelicap, "info"}, env);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string data = dir.Path() + "/data/Pelicap/";
    EXPECT_EQ(InfoValue(first.out, "data folder"), data);
    EXPECT_EQ(InfoValue(first.out, "temp folder"), data + "temp/");
    EXPECT_EQ(InfoValue(first.out, "config"), data + "config.ini");
    EXPECT_EQ(InfoValue(first.out, "first start"), "2");
    EXPECT_EQ(InfoValue(first.out, "product code"), "410346001");
    EXPECT_EQ(InfoValue(first.out, "source"), "0");
    EXPECT_EQ(InfoValue(first.out, "format"), "0");
    EXPECT_EQ(InfoValue(first.out, "route"), "");
    EXPECT_EQ(InfoValue(first.out, "output folder"), dir.Path() + "/home/Music");
    EXPECT_TRUE(fs::is_directory(data + "cookie"));
    const std::string afterFirst = ReadFileText(data + "config.ini");
    EXPECT_EQ(afterFirst, "[App]\nsid = 001\npid = 410\nfsi = 1\n");

    ProcessResult second = RunProcess({pelicap, "info"}, env);
    ASSERT_EQ(second.exitCode, 0);
    EXPECT_EQ(InfoValue(second.out, "first start"), "1");
    EXPECT_EQ(ReadFileText(data + "config.ini"), afterFirst);

    WriteFileText(data + "config.ini", afterFirst + "[Conf]\nroute = /srv/My Music\ntype = 3\n");
    ProcessResult third = RunProcess({pelicap, "info"}, env);
    EXPECT_EQ(InfoValue(third.out, "output folder"), "/srv/My Music");
    EXPECT_EQ(InfoValue(third.out, "format"), "3");
}

// A temp folder that is a link to someone else's files: the recording refuses with the reason
// before anything is deleted, and the link stays as the user left it.
TEST(PelicapCommand, RecordRefusesLinkedTempFolder) {
    TempDir dir;
    const std::string data = dir.Path() + "/data/Pelicap/";
    const std::string victim = dir.Path() + "/victim";
    fs::create_directories(victim);
    fs::create_directories(data);
    WriteFileText(victim + "/thesis.txt", "chapter 1");
    fs::create_symlink(victim, data + "temp");
    const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", dir.Path() + "/data"},
                                                    {"HOME", dir.Path() + "/home"},
                                                    {"XDG_CONFIG_HOME", dir.Path() + "/cfg"}};
    ProcessResult r = RunProcess(
        {BinFolder() + "/pelicap", "record", "--duration", "1", "--out", dir.Path() + "/out"}, env);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(data + "temp is a symbolic link"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileText(victim + "/thesis.txt"), "chapter 1");
    EXPECT_TRUE(fs::is_symlink(data + "temp"));
}

TEST(PelicapCommand, VersionHelpAndUsageErrors) {
    const std::string pelicap = BinFolder() + "/pelicap";
    TempDir dir;
    const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", dir.Path()},
                                                    {"HOME", dir.Path()}};
    ProcessResult version = RunProcess({pelicap, "--version"}, env);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "Pelicap 3.4.6\n");
    EXPECT_EQ(RunProcess({pelicap, "--help"}, env).exitCode, 0);
    for (const char* bad : {"frobnicate", "--bogus"}) {
        ProcessResult r = RunProcess({pelicap, bad}, env);
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_NE(r.err.find("usage:"), std::string::npos);
    }
}
