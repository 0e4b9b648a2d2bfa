// `pelicap toggle`, `pause`, `stop` and `status` against the real program: a window started by
// the test (offscreen, on the private sound server, in the test's fresh home and runtime
// folder), a window started by `toggle` itself, and clients that misbehave on the socket.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "app_test_env.h"
#include "decoded_audio.h"
#include "dialog_answerer.h"
#include "export/output_path.h"
#include "support/process.h"

namespace {

ProcessResult Pelicap(const std::vector<std::string>& args, double timeoutSeconds = 60) {
    std::vector<std::string> argv = {BinFolder() + "/pelicap"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The test's environment: offscreen, its home and runtime folder, no session bus.
    return RunProcess(argv, {}, timeoutSeconds);
}

std::string RuntimeFolder() {
    return std::getenv("XDG_RUNTIME_DIR");
}

std::string SocketPath() {
    return RuntimeFolder() + "/Pelicap.exe";
}

// The "NAME: VALUE" lines of `status`.
std::map<std::string, std::string> StatusOf(const ProcessResult& run) {
    std::map<std::string, std::string> values;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (const auto colon = line.find(": "); colon != std::string::npos)
            values[line.substr(0, colon)] = line.substr(colon + 2);
        else if (!line.empty() && line.back() == ':')
            values[line.substr(0, line.size() - 1)] = "";
    return values;
}

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Runs `status` until its state is `state` or `timeoutMs` passed; the last status.
std::map<std::string, std::string> WaitForState(const std::string& state, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto values = StatusOf(Pelicap({"status"}));
        if (values.count("state") && values.at("state") == state) return values;
        if (std::chrono::steady_clock::now() > deadline) return values;
        Sleep(200);
    }
}

// A window started with the test's environment; quits (SIGTERM, then SIGKILL) at the end.
class TestWindow {
public:
    TestWindow() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process_.setProcessEnvironment(env);
        process_.start(QString::fromStdString(BinFolder() + "/pelicap"), {});
    }
    ~TestWindow() {
        process_.terminate();
        if (!process_.waitForFinished(15000)) process_.kill();
        process_.waitForFinished(5000);
    }
    // Until the socket exists and the main window takes actions (`toggle` tried until then).
    bool StartRecording(ProcessResult& toggle) {
        // Before its socket exists, `toggle` would start a window of its own.
        if (!WaitForSocket()) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            toggle = Pelicap({"toggle"});
            if (toggle.exitCode == 0) return true;
            if (toggle.err.find("not ready") == std::string::npos) return false;
            Sleep(100);
        }
        return false;
    }
    bool WaitForSocket() {
        return process_.waitForStarted(5000) &&
               SpinUntil([] { return QFile::exists(QString::fromStdString(SocketPath())); }, 15000);
    }
    QProcess& Process() { return process_; }

private:
    QProcess process_;
};

// The process holding the window's single-instance lock (from /proc/locks), or -1.
pid_t WindowProcess() {
    struct stat lock {};
    if (stat((SocketPath() + ".lock").c_str(), &lock) != 0) return -1;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        // "1: FLOCK  ADVISORY  WRITE 12345 08:01:1234567 0 EOF"
        std::istringstream fields(line);
        std::string number, kind, mode, access, device;
        long pid = 0;
        fields >> number >> kind >> mode >> access >> pid >> device;
        const auto inode = device.substr(device.rfind(':') + 1);
        if (kind == "FLOCK" && inode == std::to_string(lock.st_ino)) return pid_t(pid);
    }
    return -1;
}

// Gone, or a zombie nobody has reaped yet.
bool Ended(pid_t pid) {
    if (kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto end = text.rfind(')');
    return end == std::string::npos || (end + 2 < text.size() && text[end + 2] == 'Z');
}

int Connect(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// True when the other side closed `fd` within `timeoutMs` (what was sent to it is discarded).
bool ClosedByPeer(int fd, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[256];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0) continue;
        const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno == ECONNRESET)) return true;
    }
    return false;
}

std::string ReadAnswer(int fd, int timeoutMs) {
    std::string text;
    char buffer[256];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0) continue;
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        text.append(buffer, size_t(got));
    }
    return text;
}

double Seconds(const DecodedAudio& audio) {
    return audio.sampleRate ? double(audio.Frames()) / audio.sampleRate : 0;
}

}  // namespace

using WindowControlTest = AppTest;

// The window's own actions through its socket, as a desktop shortcut would run them, and the
// file the stop leaves behind.
TEST_F(WindowControlTest, ToggleStatusPauseAndStopDriveTheRunningWindow) {
    SaveChoices(0, 0, 0, OutputFolder());  // microphone, mp3, the lowest quality
    TestWindow window;
    ProcessResult run;
    ASSERT_TRUE(window.StartRecording(run)) << run.err;
    EXPECT_EQ(run.out, "recording\n");
    Sleep(3000);

    auto status = StatusOf(Pelicap({"status"}));
    EXPECT_EQ(status["state"], "recording");
    EXPECT_GE(std::atoi(status["elapsed"].c_str()), 2) << status["elapsed"];
    EXPECT_EQ(status["file"], "");

    run = Pelicap({"pause"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "paused\n");
    EXPECT_EQ(StatusOf(Pelicap({"status"}))["state"], "paused");
    run = Pelicap({"pause"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "continued\n");
    EXPECT_EQ(StatusOf(Pelicap({"status"}))["state"], "recording");

    run = Pelicap({"stop"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    status = WaitForState("idle", 30000);
    ASSERT_EQ(status["state"], "idle");
    const std::string file = status["file"];
    EXPECT_EQ(file.rfind(OutputFolder() + "/" + kExportSubfolder + "/pelicap_", 0), 0u) << file;
    const DecodedAudio decoded = DecodeAudioFile(file);
    ASSERT_TRUE(decoded.ok) << file << ": " << decoded.error;
    EXPECT_EQ(decoded.codec, "mp3");
    EXPECT_GT(Seconds(decoded), 2.5);
    EXPECT_LT(Seconds(decoded), 8.0);

    // "录音已经完成！" now waits for an answer: the window's keys cannot act, nor can we.
    for (const char* action : {"toggle", "stop", "pause"}) {
        run = Pelicap({action});
        EXPECT_EQ(run.exitCode, 1) << action;
        EXPECT_NE(run.err.find("dialog"), std::string::npos) << action << ": " << run.err;
    }
    EXPECT_EQ(StatusOf(Pelicap({"status"}))["state"], "idle");
}

TEST_F(WindowControlTest, WithoutAWindowToggleOpensOneThatRecords) {
    SaveChoices(0, 0, 0, OutputFolder());
    ProcessResult run = Pelicap({"status"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "state: idle\nelapsed: 0\nfile: \n");
    for (const char* action : {"pause", "stop"}) {
        run = Pelicap({action});
        EXPECT_EQ(run.exitCode, 1) << action;
        EXPECT_NE(run.err.find("nothing is recording"), std::string::npos) << run.err;
    }
    EXPECT_EQ(Pelicap({"toggle", "now"}).exitCode, 2);

    run = Pelicap({"toggle"});
    const pid_t window = WindowProcess();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_GT(window, 0);
    EXPECT_EQ(StatusOf(Pelicap({"status"}))["state"], "recording");
    // The window outlived the command; a quit stops and exports the recording.
    kill(window, SIGTERM);
    for (int i = 0; i < 150 && !Ended(window); ++i) Sleep(100);
    if (!Ended(window)) {
        kill(window, SIGKILL);
        FAIL() << "the window did not quit";
    }
}

// Silent connections, a line without end and an unknown request do not stop the window from
// answering the next client; each misbehaving connection is closed in time.
TEST_F(WindowControlTest, MisbehavingClientsDoNotBlockTheWindow) {
    TestWindow window;
    ASSERT_TRUE(window.WaitForSocket());
    std::vector<int> silent;
    for (int i = 0; i < 12; ++i) {  // more than the window keeps open at once
        const int fd = Connect(SocketPath());
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    const int flood = Connect(SocketPath());
    ASSERT_GE(flood, 0);
    const std::string endless(64 * 1024, 'x');
    (void)send(flood, endless.data(), endless.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    const int chatty = Connect(SocketPath());
    ASSERT_GE(chatty, 0);
    const std::string requests = "hello\nstatus\n";
    ASSERT_EQ(send(chatty, requests.data(), requests.size(), MSG_NOSIGNAL),
              ssize_t(requests.size()));

    const ProcessResult run = Pelicap({"status"}, 20);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(StatusOf(run)["state"], "idle");
    // The unknown line was ignored, the request after it answered.
    EXPECT_EQ(ReadAnswer(chatty, 5000), "ok idle\nstate: idle\nelapsed: 0\nfile: \n\n");
    EXPECT_TRUE(ClosedByPeer(flood, 5000));
    EXPECT_TRUE(ClosedByPeer(silent.back(), 10000));
    for (int fd : silent) close(fd);
    close(flood);
    close(chatty);
    // The second copy's request still works.
    EXPECT_EQ(Pelicap({}).exitCode, 0);
}
