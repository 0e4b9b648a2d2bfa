// The pelicap program as a user runs it: info on a fresh home, --version, --help and wrong
// arguments, and a recording refused because of a linked temp folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Finds "name: value" either on the first line or after a newline, and returns the rest of that
// line. An absent name gives "<missing>", which keeps an empty value apart from a missing one.
// Example: out "a: 1\nb: 2\n" with name "b" gives at 4 and start 8, and returns "2".
std::string InfoValue(const std::string& out, const std::string& name) {
    const std::string prefix = name + ": ";
    size_t at = out.find("\n" + prefix);
    size_t start = (out.rfind(prefix, 0) == 0) ? prefix.size()
                   : at == std::string::npos   ? std::string::npos
                                               : at + 1 + prefix.size();
    if (start == std::string::npos) return "<missing>";
    // When the value is on the last line with no newline after it, find gives npos and substr
    // takes the rest of the text.
    return out.substr(start, out.find('\n', start) - start);
}

}  // namespace

// Runs info on empty data, home and config folders. The first run creates the data folder, its
// cookie folder and config.ini; the second must leave config.ini exactly as it was.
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
    // The first run reports 2 here; the second run below must report 1.
    EXPECT_EQ(InfoValue(first.out, "first start"), "2");
    EXPECT_EQ(InfoValue(first.out, "product code"), "410346001");
    EXPECT_EQ(InfoValue(first.out, "source"), "0");
    EXPECT_EQ(InfoValue(first.out, "format"), "0");
    // route is present but empty, which InfoValue tells apart from "<missing>".
    EXPECT_EQ(InfoValue(first.out, "route"), "");
    EXPECT_EQ(InfoValue(first.out, "output folder"), dir.Path() + "/home/Music");
    EXPECT_TRUE(fs::is_directory(data + "cookie"));
    const std::string afterFirst = ReadFileText(data + "config.ini");
    // The whole file is compared, so any extra key or section written by a plain info run fails
    // here.
    EXPECT_EQ(afterFirst, "[App]\nsid = 001\npid = 410\nfsi = 1\n");

    ProcessResult second = RunProcess({pelicap, "info"}, env);
    ASSERT_EQ(second.exitCode, 0);
    EXPECT_EQ(InfoValue(second.out, "first start"), "1");
    EXPECT_EQ(ReadFileText(data + "config.ini"), afterFirst);

    // A [Conf] section added by hand. The route value contains a space and must be read whole, and
    // type shows up as the format.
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
    // The data folder's temp entry is made a symbolic link to another folder holding a file,
    // before pelicap runs.
    fs::create_symlink(victim, data + "temp");
    const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", dir.Path() + "/data"},
                                                    {"HOME", dir.Path() + "/home"},
                                                    {"XDG_CONFIG_HOME", dir.Path() + "/cfg"}};
    ProcessResult r = RunProcess(
        {BinFolder() + "/pelicap", "record", "--duration", "1", "--out", dir.Path() + "/out"}, env);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(data + "temp is a symbolic link"), std::string::npos) << r.err;
    // The file behind the link keeps its text, and the link itself is still there; is_symlink
    // checks it without following it.
    EXPECT_EQ(ReadFileText(victim + "/thesis.txt"), "chapter 1");
    EXPECT_TRUE(fs::is_symlink(data + "temp"));
}

TEST(PelicapCommand, VersionHelpAndUsageErrors) {
    const std::string pelicap = BinFolder() + "/pelicap";
    TempDir dir;
    // Data and home are the same temporary folder here. Only exit codes, the version text and the
    // presence of a usage line are checked.
    const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", dir.Path()},
                                                    {"HOME", dir.Path()}};
    ProcessResult version = RunProcess({pelicap, "--version"}, env);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "Pelicap 3.4.6\n");
    EXPECT_EQ(RunProcess({pelicap, "--help"}, env).exitCode, 0);
    // An unknown command and an unknown option are both usage errors: exit 2, with "usage:" on
    // stderr.
    for (const char* bad : {"frobnicate", "--bogus"}) {
        ProcessResult r = RunProcess({pelicap, bad}, env);
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_NE(r.err.find("usage:"), std::string::npos);
    }
}
