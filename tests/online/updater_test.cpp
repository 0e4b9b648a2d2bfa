// The hand-over to the updater, the AutoUpdate program and "pelicap check-update".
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
    ASSERT_GE(leak, 3);
    setenv("LEAK_FD", std::to_string(leak).c_str(), 1);

    const std::string product = "410346001 $(touch pwned);`touch pwned2`";
    pid_t pid = StartUpdater(dir.Path(), "346", product);
    close(leak);
    unsetenv("LEAK_FD");
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(ReadFileText(dir.File("AutoUpdate.args")), "346\n" + product + "\n");
    EXPECT_NE(access(dir.File("pwned").c_str(), F_OK), 0);

    TempDir empty;
    EXPECT_EQ(StartUpdater(empty.Path(), "346", "410346001"), -1);
}

class AutoUpdateTest : public testing::Test {
protected:
    void SetUp() override {
        mkdir(dir_.File("bin").c_str(), 0755);
        WriteScript(dir_.File("bin/xdg-open"),
                    "printf '%s\\n' \"$@\" >> \"$0.args\"\nexit ${STANDIN_EXIT:-0}\n");
    }

    ProcessResult Run(const std::vector<std::string>& args, const std::string& updateUrl,
                      const std::string& standinExit = "0") {
        WriteFileText(dir_.File("service.ini"), "[Service]\nupdate_url = " + updateUrl + "\n");
        std::vector<std::string> argv = {BinFolder() + "/AutoUpdate"};
        argv.insert(argv.end(), args.begin(), args.end());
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
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, "usage: AutoUpdate VERSION PRODUCTCODE\n");
    }
    EXPECT_EQ(Opened(), "");
}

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
        unlink(dir_.File("bin/xdg-open.args").c_str());
        ProcessResult result = Run({"346", "410346001"}, c.updateUrl, c.standinExit);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.updateUrl << result.err;
        EXPECT_EQ(Opened(), c.opened) << c.updateUrl;
    }
}

TEST(CheckUpdateCommand, PrintsWhatTheServiceOffers) {
    TempDir dir;
    LocalServer server;
    ASSERT_TRUE(server.Running());
    server.SetReply(R"({"errno":"1000","res":{"OlVersion":"347","UpdateMemo":"fix a,fix b",)"
                    R"("LoadUrl":"web:https://web.example/;qq:777;ad:1"}})");
    const std::map<std::string, std::string> env = {
        {"XDG_DATA_HOME", dir.Path()},
        {"HOME", dir.Path()},
        {"PELICAP_SERVICE_INI", dir.File("service.ini")},
    };
    WriteFileText(dir.File("service.ini"), "[Service]\nbase = " + server.Url("api/") +
                                               "\nsign_key = k3y-Shared-With-Svc!\n"
                                               "kf_url = https://kf.example/\n");
    ProcessResult offered = RunProcess({BinFolder() + "/pelicap", "check-update"}, env, 60);
    EXPECT_EQ(offered.exitCode, 0) << offered.err;
    EXPECT_EQ(offered.out,
              "update available: yes\nserver version: 347\nupdate notes: fix a  \\nfix b\n"
              "web: https://web.example/\nkfurl: https://kf.example/\nqq: 777\nad: 1\n");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(server.Requests()[0].path.find("&sign="), std::string::npos);
    EXPECT_EQ(server.Requests()[0].path.find("k3y-Shared-With-Svc!"), std::string::npos);

    // Without a base address nothing is sent and nothing is offered.
    WriteFileText(dir.File("service.ini"), "[Service]\nbase =\n");
    ProcessResult none = RunProcess({BinFolder() + "/pelicap", "check-update"}, env, 60);
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_NE(none.out.find("update available: no\n"), std::string::npos);
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(CheckUpdateCommand, PrintsServiceTextsEscapedOneLinePerValue) {
    TempDir dir;
    LocalServer server;
    ASSERT_TRUE(server.Running());
    // Clear-screen and colour sequences, BEL, CR, LF, the C1 CSI (U+009B), a byte that is not
    // UTF-8, and Chinese text that must come through untouched.
    server.SetReply(
        "{\"errno\":\"1000\",\"res\":{\"OlVersion\":\"347\xff\\u001b[2J\","
        R"("UpdateMemo":"清屏\u001b[2J响铃\u0007,回车\r换行\n结束\\",)"
        R"("LoadUrl":"web:https://web.example/\u001b[31m;qq:77\r\n7;)"
        R"(kfurl:https://kf.example/\u009b2J;ad:1"}})");
    WriteFileText(dir.File("service.ini"), "[Service]\nbase = " + server.Url("api/") +
                                               "\nsign_key = k3y-Shared-With-Svc!\n");
    ProcessResult result = RunProcess({BinFolder() + "/pelicap", "check-update"},
                                      {{"XDG_DATA_HOME", dir.Path()},
                                       {"HOME", dir.Path()},
                                       {"PELICAP_SERVICE_INI", dir.File("service.ini")}},
                                      60);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "update available: yes\n"
              R"(server version: 347\xff\x1b[2J)"
              "\n"
              R"(update notes: 清屏\x1b[2J响铃\x07  \n回车\r换行\n结束\\)"
              "\n"
              R"(web: https://web.example/\x1b[31m)"
              "\n"
              R"(kfurl: https://kf.example/\u009b2j)"
              "\n"
              R"(qq: 77\r\n7)"
              "\n"
              "ad: 1\n");
}

}  // namespace
