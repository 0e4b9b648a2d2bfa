// The crash catcher as the user meets it: the real pelicap window faults (its test switch) and
// the report reaches a log server on 127.0.0.1, once, form-encoded; a report that cannot be sent
// stays and is offered at the next start; without a working catcher, or without the web view
// library, the window still starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "local_server.h"
#include "settings/app_profile.h"
#include "support/process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point After(double seconds) {
    return Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
}

// A program running in the background with its standard error collected. Standard error stays
// open while any process that inherited it runs (the crash reporter among them), so reading it
// to its end also waits for those.
class Program {
public:
    Program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
        std::map<std::string, std::string> merged;
        for (char** entry = environ; *entry; ++entry)
            if (const char* eq = std::strchr(*entry, '='))
                merged[std::string(static_cast<const char*>(*entry), eq)] = eq + 1;
        for (const auto& [key, value] : env) merged[key] = value;
        std::vector<std::string> envText;
        for (const auto& [key, value] : merged) envText.push_back(key + "=" + value);
        std::vector<std::string> args = argv;
        std::vector<char*> envp, argp;
        for (std::string& text : envText) envp.push_back(text.data());
        for (std::string& text : args) argp.push_back(text.data());
        envp.push_back(nullptr);
        argp.push_back(nullptr);
        int err[2];
        if (pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(err[1]);
        errFd_ = err[0];
    }
    ~Program() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (errFd_ >= 0) close(errFd_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return pid_ > 0; }
    void Signal(int signal) const { kill(pid_, signal); }
    const std::string& Err() const { return err_; }

    // Reads standard error until it holds `text`; false when it ends or `seconds` pass first.
    bool WaitForErr(const std::string& text, double seconds) {
        const auto deadline = After(seconds);
        while (err_.find(text) == std::string::npos)
            if (!ReadSome(deadline)) return false;
        return true;
    }

    // Reads standard error to its end, then reaps the program: its wait status, or -1 when that
    // takes longer than `seconds`.
    int Finish(double seconds) {
        const auto deadline = After(seconds);
        while (ReadSome(deadline)) {
        }
        while (!reaped_ && Clock::now() < deadline) {
            if (waitpid(pid_, &status_, WNOHANG) == pid_)
                reaped_ = true;
            else
                usleep(20000);
        }
        return reaped_ ? status_ : -1;
    }

private:
    bool ReadSome(Clock::time_point deadline) {
        if (errFd_ < 0) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd poller{errFd_, POLLIN, 0};
        if (poll(&poller, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(errFd_, buffer, sizeof buffer);
        if (n <= 0) {
            close(errFd_);
            errFd_ = -1;
            return false;
        }
        err_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int errFd_ = -1;
    std::string err_;
    bool reaped_ = false;
    int status_ = -1;
};

std::string FormDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> SplitForm(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        pairs.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
        start = end + 1;
    }
    return pairs;
}

// What a form encoder leaves in a value: nothing a form reader would split on or misread.
bool OnlyEncodedCharacters(const std::string& value) {
    for (unsigned char c : value)
        if (!std::isalnum(c) && !std::strchr("*-._+%", c)) return false;
    return true;
}

// A TCP port on 127.0.0.1 that nothing listens on: connections are refused at once.
std::string ClosedPortUrl() {
    return "http://127.0.0.1:9/DoLoadLog.php";  // the discard port, which nothing serves here
}

class CrashCatcherTest : public testing::Test {
protected:
    void SetUp() override {
        // A crash in these tests is deliberate; no core files.
        rlimit none{0, 0};
        getrlimit(RLIMIT_CORE, &none);
        none.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &none);
        mkdir(home.File("runtime").c_str(), 0700);
        mkdir(home.File("data").c_str(), 0700);
        mkdir(home.File("home").c_str(), 0700);
    }

    std::map<std::string, std::string> Env(const std::string& logUrl) {
        WriteFileText(home.File("service.ini"), "[Service]\nbase =\nlog_url = " + logUrl + "\n");
        return {{"XDG_DATA_HOME", home.File("data")},
                {"HOME", home.File("home")},
                {"XDG_RUNTIME_DIR", home.File("runtime")},
                {"QT_QPA_PLATFORM", "offscreen"},
                {"PELICAP_SERVICE_INI", home.File("service.ini")},
                {"PELICAP_TRACE", "1"},
                {"PELICAP_TEST_CRASH", ""}};
    }

    std::vector<std::string> Reports() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::directory_iterator(home.File("data") + "/Pelicap/crash", ec))
            if (entry.path().extension() == ".report") names.push_back(entry.path().string());
        return names;
    }

    // Starts the window from `program` and returns once its message loop runs: a second copy's
    // request to show the window has been handled.
    std::unique_ptr<Program> StartWindow(const std::string& program,
                                         const std::map<std::string, std::string>& env) {
        // An earlier window's socket file would let the second copy start before this one
        // holds the lock.
        const std::string socket = home.File("runtime") + "/Pelicap.exe";
        unlink(socket.c_str());
        auto window = std::make_unique<Program>(std::vector<std::string>{program}, env);
        const auto deadline = After(30);
        while (access(socket.c_str(), F_OK) != 0 && Clock::now() < deadline) usleep(20000);
        const ProcessResult second = RunProcess({program}, env, 30);
        EXPECT_EQ(second.exitCode, 0) << second.err;
        EXPECT_TRUE(window->WaitForErr("restore requested", 30)) << window->Err();
        return window;
    }

    // A program folder of its own ("program" in the home) holding pelicap (a hard link, so its
    // folder is that one) and the advertising library it cannot start without; no crash
    // catcher, no web view library. The program's path, or "" when it could not be made.
    std::string ProgramFolder() {
        const std::string folder = home.File("program");
        const std::string program = folder + "/pelicap";
        std::error_code ec;
        std::filesystem::create_directory(folder, ec);
        if (!ec) std::filesystem::create_hard_link(BinFolder() + "/pelicap", program, ec);
        if (ec) {
            ec.clear();
            std::filesystem::copy_file(BinFolder() + "/pelicap", program, ec);
        }
        if (!ec) std::filesystem::copy_file(BinFolder() + "/libadv.so", folder + "/libadv.so", ec);
        EXPECT_FALSE(ec) << ec.message();
        return ec ? std::string() : program;
    }

    // Quits the window as a logout does; it must end normally with 0.
    void StopWindow(Program& window) {
        window.Signal(SIGTERM);
        const int status = window.Finish(60);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n"
                                                                   << window.Err();
    }

    TempDir home;
};

struct FaultCase {
    const char* kind;
    int signal;
    const char* text;  // in the decoded crash text
};

class CrashReportTest : public CrashCatcherTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(CrashReportTest, CrashIsPostedOnceFormEncodedAndEndsWithItsSignal) {
    const FaultCase fault = GetParam();
    LocalServer server;
    ASSERT_TRUE(server.Running());
    server.SetReply("已收到");
    auto env = Env(server.Url("DoLoadLog.php"));
    env["PELICAP_TEST_CRASH"] = fault.kind;

    Program program({BinFolder() + "/pelicap"}, env);
    ASSERT_TRUE(program.Started());
    const int status = program.Finish(90);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << program.Err();
    EXPECT_EQ(WTERMSIG(status), fault.signal);

    const std::vector<RecordedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u) << program.Err();
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/DoLoadLog.php");
    const auto pairs = SplitForm(requests[0].body);
    ASSERT_EQ(pairs.size(), 4u) << requests[0].body;
    EXPECT_EQ(pairs[0].first, "exception");
    EXPECT_EQ(pairs[1], std::make_pair(std::string("mcode"), ComputeMachineId()));
    EXPECT_EQ(pairs[2], std::make_pair(std::string("uid"), std::string()));
    EXPECT_EQ(pairs[3], std::make_pair(std::string("vform"), std::string("410346001")));
    EXPECT_TRUE(OnlyEncodedCharacters(pairs[0].second)) << pairs[0].second;
    const std::string crash = FormDecode(pairs[0].second);
    EXPECT_NE(crash.find(std::string("Pelicap ") + kVersionText + " crashed"), std::string::npos)
        << crash;
    EXPECT_NE(crash.find(fault.text), std::string::npos) << crash;
    EXPECT_NE(crash.find("address: 0x"), std::string::npos) << crash;
    // The backtrace names the program's own function that faulted.
    EXPECT_NE(crash.find("PelicapDeliberateFault"), std::string::npos) << crash;

    // The reply was shown (on standard error: no display) and the delivered report is gone.
    EXPECT_NE(program.Err().find("pelicap: 提示: 已收到"), std::string::npos) << program.Err();
    EXPECT_TRUE(Reports().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CrashReportTest,
    testing::Values(FaultCase{"segv", SIGSEGV, "signal: SIGSEGV (11)"},
                    FaultCase{"fpe", SIGFPE, "signal: SIGFPE (8)"},
                    FaultCase{"abort", SIGABRT, "signal: SIGABRT (6)"},
                    // The uncaught exception's text holds '&' and '=': it must arrive whole.
                    FaultCase{"terminate", SIGABRT,
                              "uncaught exception std::runtime_error: deliberate fault & test=1"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.kind); });

TEST_F(CrashCatcherTest, UnsentReportStaysAndIsOfferedAtTheNextStart) {
    // No log server configured: nothing is sent, the one report stays.
    auto env = Env("");
    env["PELICAP_TEST_CRASH"] = "segv";
    Program crashed({BinFolder() + "/pelicap"}, env);
    const int status = crashed.Finish(90);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << crashed.Err();
    ASSERT_EQ(Reports().size(), 1u) << crashed.Err();
    EXPECT_NE(crashed.Err().find("no log_url"), std::string::npos) << crashed.Err();
    const std::string report = ReadFileText(Reports()[0]);
    EXPECT_NE(report.find("signal: SIGSEGV"), std::string::npos) << report;

    // A log server that refuses the connection: the error is shown, the report still stays.
    {
        auto window = StartWindow(BinFolder() + "/pelicap", Env(ClosedPortUrl()));
        EXPECT_TRUE(window->WaitForErr("pelicap: 错误: ", 60)) << window->Err();
        StopWindow(*window);
    }
    ASSERT_EQ(Reports().size(), 1u);

    // The next start with a log server delivers it, whole, and removes it.
    LocalServer server;
    ASSERT_TRUE(server.Running());
    server.SetReply("ok");
    auto window = StartWindow(BinFolder() + "/pelicap", Env(server.Url("DoLoadLog.php")));
    EXPECT_TRUE(window->WaitForErr("pelicap: 提示: ok", 60)) << window->Err();
    StopWindow(*window);
    const std::vector<RecordedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto pairs = SplitForm(requests[0].body);
    ASSERT_FALSE(pairs.empty());
    EXPECT_EQ(FormDecode(pairs[0].second), report);
    EXPECT_TRUE(Reports().empty());
}

struct BrokenCatcher {
    const char* name;
    const char* library;  // folder under the tests' build folder holding the stand-in, or ""
    const char* message;
};

class BrokenCatcherTest : public CrashCatcherTest,
                          public testing::WithParamInterface<BrokenCatcher> {};

// The window, run from a folder of its own beside a broken catcher, says what is wrong and
// still starts.
TEST_P(BrokenCatcherTest, WindowSaysWhatIsMissingAndStillStarts) {
    const BrokenCatcher broken = GetParam();
    const std::string program = ProgramFolder();
    ASSERT_FALSE(program.empty());
    std::error_code ec;
    if (*broken.library)
        std::filesystem::copy_file(
            std::string(PELICAP_PLUGINS_TEST_BIN) + "/" + broken.library + "/libcatchhelper.so",
            home.File("program/libcatchhelper.so"), ec);
    ASSERT_FALSE(ec) << ec.message();

    auto window = StartWindow(program, Env(""));
    const std::string expected = std::string("pelicap: 提示: ") + broken.message + "\n";
    const std::string& err = window->Err();
    ASSERT_NE(err.find(expected), std::string::npos) << err;
    EXPECT_EQ(err.find(expected), err.rfind(expected)) << "one message only:\n" << err;
    StopWindow(*window);
}

// Without a working web view library (none, or one without its functions), while the service
// switches advertising on: the window starts and quits normally, and the page is never asked
// for (the strip stays blank).
class WithoutWebViewTest : public CrashCatcherTest,
                           public testing::WithParamInterface<const char*> {};

TEST_P(WithoutWebViewTest, TheWindowRunsWithABlankStrip) {
    LocalServer service;
    ASSERT_TRUE(service.Running());
    service.SetReplyFor("/api/Index/UserLogin/DoLoadInfo",
                        R"({"errno":"1000","res":{"OlVersion":"1","LoadUrl":"ad:1"}})");
    service.SetReplyFor("/api/Index/advertising", "<html><body>advertising</body></html>");
    const std::string program = ProgramFolder();
    ASSERT_FALSE(program.empty());
    const bool broken = std::string(GetParam()) == "broken";
    if (broken) {
        // A library that loads but has none of the web view's functions.
        std::error_code ec;
        std::filesystem::copy_file(
            std::string(PELICAP_PLUGINS_TEST_BIN) + "/no_export/libcatchhelper.so",
            home.File("program/libwke.so"), ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    auto env = Env("");
    WriteFileText(home.File("service.ini"), "[Service]\nbase = " + service.Url("api/") + "\n");

    auto window = StartWindow(program, env);
    StopWindow(*window);
    const std::string said = broken ? "libwke.so lacks wke" : "cannot load";
    EXPECT_NE(window->Err().find(said), std::string::npos) << window->Err();
    EXPECT_NE(window->Err().find("running without the web view"), std::string::npos)
        << window->Err();
    std::vector<std::string> asked;
    for (const RecordedRequest& request : service.Requests())
        asked.push_back(request.path.substr(0, request.path.find('?')));
    // The window checked the service (the second copy only handed over) and never asked for
    // the page.
    EXPECT_EQ(asked, std::vector<std::string>{"/api/Index/UserLogin/DoLoadInfo"});
}

INSTANTIATE_TEST_SUITE_P(WebViewLibraries, WithoutWebViewTest, testing::Values("missing", "broken"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(
    Catchers, BrokenCatcherTest,
    testing::Values(BrokenCatcher{"missing", "", "无法加载DLL,libcatchhelper.so"},
                    BrokenCatcher{"no_export", "no_export",
                                  "无法获取导出函数,getBLLDumpCatchMgrExportInterface"},
                    BrokenCatcher{"null_interface", "null_interface",
                                  "函数返回空,getBLLDumpCatchMgrExportInterface"}),
    [](const testing::TestParamInfo<BrokenCatcher>& info) { return std::string(info.param.name); });

}  // namespace
