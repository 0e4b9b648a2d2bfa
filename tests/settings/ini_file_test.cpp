/*
 * Tests the ini reader and writer and the settings store built on them. Reads are driven by a
 * table of file texts and the value each gives for one key, and writes by a table of texts before
 * and after; each successful write also leaves an identical .zbk side copy. A missing file, a
 * read-only folder or an uncreatable side copy must leave the file as it was. A rewrite keeps the
 * file's mode, and processes writing at once must not lose each other's keys.
 */
#include "settings/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "settings/settings_store.h"
#include "support/temp_dir.h"

namespace {

// One read case: the file text, the section and key asked for, and what ReadString returns when
// given the default "D".
struct ReadCase {
    const char* name;
    const char* file;
    const char* section;
    const char* key;
    const char* expected;  // with default "D"
};

// Spaces around the key, the value and the header brackets are trimmed and CR is dropped, but tabs
// are not, and inner spaces stay; only the exact key in the first section of that name counts, its
// first line wins, and an empty value gives the default.
const ReadCase kReadCases[] = {
    {"NoSpaces", "[Conf]\nselect=2\n", "Conf", "select", "2"},
    {"OneSpaceEachSide", "[Conf]\nselect = 2\n", "Conf", "select", "2"},
    {"ManySpaces", "[Conf]\n   select   =    2   \n", "Conf", "select", "2"},
    {"SpacesInsideHeader", " [ Conf ] \nselect=2\n", "Conf", "select", "2"},
    {"CrLfLineEnds", "[Conf]\r\nselect = 2\r\n", "Conf", "select", "2"},
    {"InnerSpacesKept", "[Conf]\nroute = /home/ann/My Music \n", "Conf", "route",
     "/home/ann/My Music"},
    {"KeyInOtherSection", "[App]\nselect = 2\n[Conf]\nqual = 1\n", "Conf", "select", "D"},
    {"KeyAfterSectionEnd", "[Conf]\nqual = 1\n[App]\nselect = 2\n", "Conf", "select", "D"},
    {"LongerKeyNotMatched", "[Conf]\nselected = 2\n", "Conf", "select", "D"},
    {"FirstOfTwoSections", "[Conf]\nselect = 1\n[App]\n[Conf]\nselect = 2\n", "Conf", "select",
     "1"},
    {"FirstKeyLineWins", "[Conf]\nselect = 1\nselect = 2\n", "Conf", "select", "1"},
    {"EmptyValueGivesDefault", "[Conf]\nselect = \n", "Conf", "select", "D"},
    {"SectionCaseSensitive", "[conf]\nselect = 2\n", "Conf", "select", "D"},
    {"TabIsNotASpace", "[Conf]\n\tselect = 2\n", "Conf", "select", "D"},
    {"NoSection", "select = 2\n", "Conf", "select", "D"},
    {"LastLineWithoutEnd", "[Conf]\nselect = 7", "Conf", "select", "7"},
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

// Each case gets its own temporary folder, so no file carries over between cases.
TEST_P(IniReadTest, ReadsValueByTheMatchingRules) {
    TempDir dir;
    const ReadCase& c = GetParam();
    ASSERT_TRUE(WriteFileText(dir.File("config.ini"), c.file));
    EXPECT_EQ(IniFile::ReadString(c.section, c.key, "D", dir.File("config.ini")), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ParseLeadingInt takes an optional sign and the digits after it and stops at the first other
// character. It gives 0 when no digits come first and clamps to the 32-bit range, so "99999999999"
// gives 2147483647.
TEST(IniFile, ReadIntParsesLeadingNumber) {
    struct {
        const char* text;
        int expected;
    } cases[] = {{"42", 42}, {"-3x", -3}, {"+7", 7}, {"abc", 0}, {"12 34", 12},
                 {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
    for (const auto& c : cases) EXPECT_EQ(IniFile::ParseLeadingInt(c.text), c.expected) << c.text;

    TempDir dir;
    WriteFileText(dir.File("c.ini"), "[Conf]\nqual = 3\n");
    EXPECT_EQ(IniFile::ReadInt("Conf", "qual", 9, dir.File("c.ini")), 3);
    EXPECT_EQ(IniFile::ReadInt("Conf", "type", 9, dir.File("c.ini")), 9);
    EXPECT_EQ(IniFile::ReadInt("Conf", "type", 9, dir.File("missing.ini")), 9);
}

struct WriteCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

// A missing section is appended at the end of the file. A present key line becomes "key = value"
// in place, with comments and blank lines left as they are. A new key goes just before the next
// header, or ends the last section with a line end added. Only the first section of a name
// changes, a longer key is no match, and CRLF comes out as LF.
const WriteCase kWriteCases[] = {
    {"AppendsSectionWhenMissing", "[App]\nsid = 001\n", "Conf", "select", "2",
     "[App]\nsid = 001\n[Conf]\nselect = 2\n"},
    {"ReplacesInPlace", "; note\n[Conf]\n\n  select=1  \n# keep\nqual = 3\n", "Conf", "select",
     "2", "; note\n[Conf]\n\nselect = 2\n# keep\nqual = 3\n"},
    {"InsertsBeforeNextHeader", "[Conf]\nqual = 3\n\n[App]\nsid = 001\n", "Conf", "select", "2",
     "[Conf]\nqual = 3\n\nselect = 2\n[App]\nsid = 001\n"},
    {"AppendsAtEndOfLastSection", "[Conf]\nqual = 3", "Conf", "select", "2",
     "[Conf]\nqual = 3\nselect = 2\n"},
    {"FirstOfTwoSections", "[Conf]\n[App]\n[Conf]\nselect = 1\n", "Conf", "select", "2",
     "[Conf]\nselect = 2\n[App]\n[Conf]\nselect = 1\n"},
    {"LongerKeyLeftAlone", "[Conf]\nselected = 1\n", "Conf", "select", "2",
     "[Conf]\nselected = 1\nselect = 2\n"},
    {"EmptyValueLineReplaced", "[Conf]\nroute=\n", "Conf", "route", "/home/ann/My Music",
     "[Conf]\nroute = /home/ann/My Music\n"},
    {"CrLfBecomesLf", "[App]\r\nfsi = 2\r\n", "App", "fsi", "1", "[App]\nfsi = 1\n"},
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWriteTest : public ::testing::TestWithParam<WriteCase> {};

// Besides the exact new text, the .zbk side copy must equal the file, and a read must give back
// the written value.
TEST_P(IniWriteTest, RewritesOnlyTheKeyLine) {
    TempDir dir;
    const WriteCase& c = GetParam();
    const std::string path = dir.File("config.ini");
    ASSERT_TRUE(WriteFileText(path, c.before));
    ASSERT_TRUE(IniFile::WriteString(c.section, c.key, c.value, path));
    EXPECT_EQ(ReadFileText(path), c.after);
    EXPECT_EQ(ReadFileText(path + ".zbk"), c.after);
    EXPECT_EQ(IniFile::ReadString(c.section, c.key, "D", path), c.value);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A write needs an existing file: it fails and leaves no file behind.
TEST(IniFile, WriteToMissingFileFailsAndCreatesNothing) {
    TempDir dir;
    EXPECT_FALSE(IniFile::WriteString("Conf", "select", "1", dir.File("config.ini")));
    EXPECT_EQ(access(dir.File("config.ini").c_str(), F_OK), -1);
}

TEST(IniFile, WriteInReadOnlyFolderFailsAndLeavesFileUnchanged) {
    // Root ignores folder permissions, so the write runs in a child as an unprivileged user.
    TempDir dir;
    const std::string path = dir.File("config.ini");
    WriteFileText(path, "[Conf]\nselect = 1\n");
    // As root, the folder and file are given to this unprivileged uid so the child can drop to it
    // and the folder's mode then binds it.
    const uid_t nobody = 65534;
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.Path().c_str(), nobody, nobody), 0);
        ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child makes the folder 0555 so no entry can be added, and exits 0 when the write
    // refuses; 3 and 4 mark setup failures, and _exit ends the forked copy without the test
    // framework's exit handling.
    if (child == 0) {
        if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(3);
        if (chmod(dir.Path().c_str(), 0555) != 0) _exit(4);
        bool wrote = IniFile::WriteString("Conf", "select", "2", path);
        _exit(wrote ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The mode is restored before any assertion, since a failed ASSERT returns early and the
    // folder could then not be emptied.
    chmod(dir.Path().c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write claimed success";
    EXPECT_EQ(ReadFileText(path), "[Conf]\nselect = 1\n");
}

TEST(IniFile, UncreatableSideFileFailsAndLeavesFileUnchanged) {
    TempDir dir;
    const std::string path = dir.File("sub/config.ini");
    std::filesystem::create_directories(dir.File("sub"));
    WriteFileText(path, "[Conf]\nselect = 1\n");
    // A folder at the side copy's path makes that file impossible to create, and the write must
    // refuse with the original text intact.
    std::filesystem::create_directories(path + ".zbk");  // side file not creatable
    EXPECT_FALSE(IniFile::WriteString("Conf", "select", "2", path));
    EXPECT_EQ(ReadFileText(path), "[Conf]\nselect = 1\n");
}

TEST(IniFile, WriteKeepsFilePermissions) {
    TempDir dir;
    const std::string path = dir.File("config.ini");
    WriteFileText(path, "[Conf]\n");
    // Mode 0640 must survive the rewrite unchanged.
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(IniFile::WriteString("Conf", "qual", "1", path));
    struct stat st{};
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Several processes write different keys of one file at the same time, as several pelicap
// commands do (each writes App/fsi at start). Every write must keep the others' keys: the file is
// never seen empty or without a key, and each writer reads back the value it just wrote.
TEST(IniFile, ConcurrentWritersInSeveralProcessesKeepEveryKey) {
    TempDir dir;
    const std::string path = dir.File("config.ini");
    WriteFileText(path, "[App]\nsid = 001\npid = 410\nfsi = 2\n");
    // Four processes each run 40 rounds: write their own Conf key, read it back, check App/pid,
    // and rewrite App/fsi, which all of them share.
    constexpr int kWriters = 4;
    constexpr int kRounds = 40;
    // Exit codes start at 1, so 0 alone means the child finished every round.
    enum Failure { kWriteFailed = 1, kOwnValueLost, kOtherKeyLost };

    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string key = "key" + std::to_string(w);
            for (int round = 0; round < kRounds; ++round) {
                if (!IniFile::WriteInt("Conf", key, round, path)) _exit(kWriteFailed);
                if (IniFile::ReadInt("Conf", key, -1, path) != round) _exit(kOwnValueLost);
                if (IniFile::ReadString("App", "pid", "", path) != "410") _exit(kOtherKeyLost);
                if (!IniFile::WriteString("App", "fsi", "1", path)) _exit(kWriteFailed);
            }
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "1: a write failed, 2: a writer's own value was lost, 3: another key was lost";
    }

    // After the last round every key holds 39, and the original App keys and the shared fsi value
    // are intact.
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(IniFile::ReadInt("Conf", "key" + std::to_string(w), -1, path), kRounds - 1);
    EXPECT_EQ(IniFile::ReadString("App", "sid", "", path), "001");
    EXPECT_EQ(IniFile::ReadString("App", "fsi", "", path), "1");
    EXPECT_EQ(ReadFileText(path + ".zbk"), ReadFileText(path));
    // Only the file, its side copy and the writers' lock remain; no writer's temporary file.
    std::vector<std::string> names;
    // The listing is sorted because directory order is unspecified; the lock file beside the ini
    // is expected to remain.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"config.ini", "config.ini.lock", "config.ini.zbk"}));
}

// Saved indices as a hand edit or a damaged file may leave them. Each getter gives its value
// only inside its list (3 sources, 8 qualities at most, 8 formats), else the default 0.
TEST(SettingsStore, OddSavedIndicesReadAsDefault) {
    // select is valid in 0..2, and qual and type in 0..7. A leading number such as "5kbps" reads
    // as 5, and anything outside these ranges, including values clamped from overflow, reads as 0.
    struct {
        const char* saved;
        std::int32_t select, qual, type;
    } cases[] = {
        {"2", 2, 2, 2},
        {"3", 0, 3, 3},
        {"7", 0, 7, 7},
        {"8", 0, 0, 0},
        {"2147483647", 0, 0, 0},
        {"99999999999", 0, 0, 0},
        {"-1", 0, 0, 0},
        {"-2147483648", 0, 0, 0},
        {"-99999999999", 0, 0, 0},
        {"5kbps", 0, 5, 5},
        {"abc", 0, 0, 0},
        {"", 0, 0, 0},
    };
    TempDir dir;
    const std::string path = dir.File("config.ini");
    // One store serves every case while each case rewrites the file, so the getters must read the
    // file afresh on each call.
    const SettingsStore store(path);
    for (const auto& c : cases) {
        const std::string v = c.saved;
        ASSERT_TRUE(WriteFileText(
            path, "[Conf]\nselect = " + v + "\nqual = " + v + "\ntype = " + v + "\n"));
        EXPECT_EQ(store.GetSelect(), c.select) << "select = " << v;
        EXPECT_EQ(store.GetQual(), c.qual) << "qual = " << v;
        EXPECT_EQ(store.GetType(), c.type) << "type = " << v;
    }
}

// Without a Conf section every getter gives its default, and the first setter appends the section
// with its key after the existing App lines.
TEST(SettingsStore, DefaultsWithoutConfSectionThenRoundTrip) {
    TempDir dir;
    const std::string path = dir.File("config.ini");
    WriteFileText(path, "[App]\nsid = 001\npid = 410\nfsi = 1\n");
    SettingsStore store(path);
    EXPECT_EQ(store.GetSelect(), 0);
    EXPECT_EQ(store.GetQual(), 0);
    EXPECT_EQ(store.GetType(), 0);
    EXPECT_EQ(store.GetRoute(), "");

    EXPECT_TRUE(store.SetSelect(2));
    EXPECT_EQ(ReadFileText(path), "[App]\nsid = 001\npid = 410\nfsi = 1\n[Conf]\nselect = 2\n");
    EXPECT_TRUE(store.SetType(3));
    EXPECT_TRUE(store.SetQual(5));
    EXPECT_TRUE(store.SetRoute("/home/ann/My Music"));
    EXPECT_EQ(store.GetSelect(), 2);
    EXPECT_EQ(store.GetType(), 3);
    EXPECT_EQ(store.GetQual(), 5);
    EXPECT_EQ(store.GetRoute(), "/home/ann/My Music");
}

}  // namespace
