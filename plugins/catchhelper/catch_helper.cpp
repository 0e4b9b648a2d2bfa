// libcatchhelper.so: the crash catcher (dump_catch_interface.h) and its manager.
#include <cxxabi.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "catchhelper/dump_catch_interface.h"
#include "crash_report_writer.h"

extern char** environ;

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr const char* kReportSuffix = ".report";
constexpr std::size_t kMaxReportBytes = std::size_t{1} << 20;

std::atomic<pid_t> gHandlingThread{0};

void RaiseWithDefaultAction(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    // Pending until the handler returns (the signal is blocked in it); then the default action
    // ends the process. A hardware fault would also simply repeat on return.
    raise(signal);
}

void OnFatalSignal(int signal, siginfo_t* info, void*) {
    const pid_t self = gettid();
    pid_t expected = 0;
    if (!gHandlingThread.compare_exchange_strong(expected, self)) {
        // A fault inside the handler ends the process at once; a fault on another thread
        // waits for the first report to finish, whose signal then ends the process.
        if (expected == self) {
            RaiseWithDefaultAction(signal);
            return;
        }
        for (;;) pause();
    }
    WriteCrashReport(signal, info);
    StartReporter();
    RaiseWithDefaultAction(signal);
}

// An uncaught exception: note what it was, then abort, whose handler writes the one report.
[[noreturn]] void OnTerminate() {
    std::string note = "std::terminate: ";
    if (std::exception_ptr current = std::current_exception()) {
        const char* type = abi::__cxa_current_exception_type()
                               ? abi::__cxa_current_exception_type()->name()
                               : "unknown";
        int status = -1;
        char* readable = abi::__cxa_demangle(type, nullptr, nullptr, &status);
        note += "uncaught exception ";
        note += status == 0 && readable ? readable : type;
        std::free(readable);
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            note += ": ";
            note += error.what();
        } catch (...) {
        }
    } else {
        note += "called without an exception";
    }
    SetCrashNote(note.c_str());
    std::abort();
}

bool InstallCatcher() {
    if (!PrepareCrashReports()) return false;
    // Stack overflows run out of the thread's own stack, so the handler runs on another one
    // (for the installing thread, the program's user-interface thread).
    static char alternateStack[256 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    if (sigaltstack(&stack, nullptr) != 0) return false;
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals)
        if (sigaction(signal, &action, nullptr) != 0) return false;
    std::set_terminate(OnTerminate);
    return true;
}

std::vector<std::string> PendingReports() {
    std::vector<std::string> names;
    const char* folder = CrashReportFolder();
    if (!folder[0]) return names;
    if (DIR* dir = opendir(folder)) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > std::char_traits<char>::length(kReportSuffix) &&
                name.ends_with(kReportSuffix))
                names.push_back(folder + name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());  // "crash-<time>-<pid>": oldest first
    return names;
}

// Opens a report for this process alone: an exclusive lock, and the name still leads to the
// locked file (another process may have delivered and deleted it meanwhile). -1 when taken.
int ClaimReport(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    struct stat opened {
    }, named{};
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &opened) != 0 ||
        stat(path.c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
        opened.st_dev != named.st_dev || !S_ISREG(opened.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string ReadReport(int fd) {
    std::string text;
    char buffer[16384];
    while (text.size() < kMaxReportBytes) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text.substr(0, kMaxReportBytes);
}

// Starts the reporter in the background and reaps it when it ends.
void StartReporterNow() {
    char* const argv[] = {const_cast<char*>(ReporterProgram()),
                          ReporterOption()[0] ? const_cast<char*>(ReporterOption()) : nullptr,
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return;
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

class DumpCatchMgr final : public IBLLDumpCatchMgr {
public:
    void SetObserver(CDumpCatchObserverBase* observer) override {
        observer_ = observer;
        if (observer_ && ReporterArmed() && !PendingReports().empty()) StartReporterNow();
    }

    void SetReporter(const char* program, const char* option) override {
        ArmReporter(program, option);
    }

    int DeliverPendingReports(CDumpCatchObserverBase* observer) override {
        if (!observer) return 0;
        int offered = 0;
        for (const std::string& path : PendingReports()) {
            const int fd = ClaimReport(path);
            if (fd < 0) continue;
            const std::string text = ReadReport(fd);
            ++offered;
            if (observer->OnDumpCatch(text.c_str()) == 1) unlink(path.c_str());
            close(fd);  // releases the claim
        }
        return offered;
    }

    const char* ReportFolder() const override { return CrashReportFolder(); }

private:
    CDumpCatchObserverBase* observer_ = nullptr;
};

class DumpCatchMgrExport final : public IBLLDumpCatchMgrExport {
public:
    IBLLDumpCatchMgr* GetDumpCatchMgr() override { return &manager_; }

private:
    DumpCatchMgr manager_;
};

}  // namespace

IBLLDumpCatchMgrExport* getBLLDumpCatchMgrExportInterface() {
    // Installed once per process; the library is never unloaded (linked with -z nodelete), so
    // the handlers stay valid.
    static DumpCatchMgrExport* const exported =
        InstallCatcher() ? new DumpCatchMgrExport() : nullptr;
    return exported;
}
