// The hand-over to the updater and the AutoUpdate program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "local_server.h"
#include "online/updater_launch.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// Writes an executable shell script (a stand-in for a program the code under test starts).
void WriteScript(const std::string& path, const std::string& body) {
    // A failing ASSERT here ends only this helper, and the test that called it goes on.
    ASSERT_TRUE(WriteFileText(path, "#!/bin/sh\n" + body));
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

TEST(LaunchUpdater, PassesBothValuesAsPlainArgumentsAndNoDescriptors) {
    TempDir dir;
    // Records its arguments one per line, and whether it inherited the descriptor in LEAK_FD.
    WriteScript(dir.File("AutoUpdate"),
                "printf '%s\\n' \"$@\" > \"$0.args\"\n"
                "[ -e /proc/$$/fd/$LEAK_FD ] && echo inherited >> \"$0.args\"\n");
    int leak = open(dir.File("AutoUpdate").c_str(), O_RDONLY);  // deliberately not close-on-exec
    // The descriptor lies above the standard streams, which every child gets anyway.
    ASSERT_GE(leak, 3);
    setenv("LEAK_FD", std::to_string(leak).c_str(), 1);

    // The product code holds shell command substitutions; it must reach the script as one literal
    // argument, and no file may appear, which would happen only if a shell interpreted it.
    const std::string product = "410346001 $(touch pwned);`touch pwned2`";
    pid_t pid = StartUpdater(dir.Path(), "346", product);
    // The descriptor is closed right after the start, once the child has inherited it or not.
    close(leak);
    unsetenv("LEAK_FD");
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Exactly two lines: the two values in order and no "inherited" line, so the open descriptor
    // did not reach the child.
    EXPECT_EQ(ReadFileText(dir.File("AutoUpdate.args")), "346\n" + product + "\n");
    EXPECT_NE(access(dir.File("pwned").c_str(), F_OK), 0);

    TempDir empty;
    // A folder without an AutoUpdate program gives -1.
    EXPECT_EQ(StartUpdater(empty.Path(), "346", "410346001"), -1);
}

class AutoUpdateTest : public testing::Test {
protected:
    void SetUp() override {
        mkdir(dir_.File("bin").c_str(), 0755);
        // bin/xdg-open appends its arguments to bin/xdg-open.args and exits with the status taken
        // from the environment, 0 when unset.
        WriteScript(dir_.File("bin/xdg-open"),
                    "printf '%s\\n' \"$@\" >> \"$0.args\"\nexit ${STANDIN_EXIT:-0}\n");
    }

    ProcessResult Run(const std::vector<std::string>& args, const std::string& updateUrl,
                      const std::string& standinExit = "0") {
        WriteFileText(dir_.File("service.ini"), "[Service]\nupdate_url = " + updateUrl + "\n");
        std::vector<std::string> argv = {BinFolder() + "/AutoUpdate"};
        argv.insert(argv.end(), args.begin(), args.end());
        // PATH starts with bin, so the xdg-open the program finds is the recording script; the
        // service file is named through the environment.
        return RunProcess(argv,
                          {{"PELICAP_SERVICE_INI", dir_.File("service.ini")},
                           {"PATH", dir_.File("bin") + ":/usr/bin:/bin"},
                           {"STANDIN_EXIT", standinExit}},
                          30);
    }

    std::string Opened() { return ReadFileText(dir_.File("bin/xdg-open.args")); }

    TempDir dir_;
};

TEST_F(AutoUpdateTest, WrongArgumentsPrintUsage) {
    const std::vector<std::string> wrong[] = {{}, {"346"}, {"346", "410346001", "extra"}};
    for (const auto& args : wrong) {
        ProcessResult result = Run(args, "https://update.example/");
        // Zero, one or three arguments all give exit code 2 and the usage line on stderr, and
        // nothing is opened.
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, "usage: AutoUpdate VERSION PRODUCTCODE\n");
    }
    EXPECT_EQ(Opened(), "");
}

// An empty address exits 0 and opens nothing, a file URL exits 1 unopened, an https address is
// opened unchanged with its query, and a failing xdg-open turns the exit code into 1.
TEST_F(AutoUpdateTest, OpensOnlyAWebUpdatePage) {
    struct Case {
        std::string updateUrl, standinExit;
        int exitCode;
        std::string opened;
    } cases[] = {
        {"", "0", 0, ""},
        {"file:///etc/passwd", "0", 1, ""},
        {"https://update.example/get?v=1&p=2", "0", 0, "https://update.example/get?v=1&p=2\n"},
        {"http://update.example/", "3", 1, "http://update.example/\n"},  // xdg-open failed
    };
    for (const Case& c : cases) {
        // The arguments file is removed before each case because the script appends to it.
        unlink(dir_.File("bin/xdg-open.args").c_str());
        ProcessResult result = Run({"346", "410346001"}, c.updateUrl, c.standinExit);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.updateUrl << result.err;
        EXPECT_EQ(Opened(), c.opened) << c.updateUrl;
    }
}

}  // namespace
