/*
 * Keeps everything a crash report needs in fixed global buffers, filled by PrepareCrashReports,
 * ArmReporter and SetCrashNote in a normal context, so that WriteCrashReport and StartReporter can
 * run inside a signal handler. WriteCrashReport formats the header with the Text buffer, appends
 * the backtrace straight to the file, and gives the file its final name only once it is complete.
 * StartReporter then forks and execs the armed reporter. Copy stores a text whole or not at all,
 * so a buffer never holds a cut-off path.
 */
#include "crash_report_writer.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "settings/app_profile.h"
#include "settings/data_folders.h"

extern char** environ;

namespace {

constexpr std::size_t kPathSize = 4096;
constexpr int kMaxFrames = 64;

char gFolder[kPathSize];    // "<data>/Pelicap/crash/", or "" when unusable
char gProgram[kPathSize];   // the crashed program, for the report
char gReporter[kPathSize];  // the reporter program
char gReporterOption[64];
char gNote[1024];
// True only while gReporter holds an absolute path; checked before the reporter buffers are used.
std::atomic<bool> gArmed{false};

// A fixed buffer that formats without allocating.
class Text {
public:
    // Appends as much as fits, always keeping one byte for the terminator; the rest is cut
    // silently.
    Text& Add(const char* text) {
        while (*text && used_ + 1 < sizeof buffer_) buffer_[used_++] = *text++;
        buffer_[used_] = 0;
        return *this;
    }
    // Collects digits lowest first and copies them back reversed: 305 gives "503" in digits, then
    // "305" in the buffer; zero still writes one digit.
    Text& Decimal(unsigned long long value) {
        char digits[24];
        int n = 0;
        do digits[n++] = static_cast<char>('0' + value % 10);
        while ((value /= 10) != 0);
        while (n > 0 && used_ + 1 < sizeof buffer_) buffer_[used_++] = digits[--n];
        buffer_[used_] = 0;
        return *this;
    }
    // Always writes 16 digits with leading zeros, top nibble first: 255 becomes
    // 0x00000000000000ff.
    Text& Hex(unsigned long long value) {
        static constexpr char kDigits[] = "0123456789abcdef";
        Add("0x");
        for (int shift = 60; shift >= 0; shift -= 4) {
            if (used_ + 1 >= sizeof buffer_) break;
            buffer_[used_++] = kDigits[(value >> shift) & 15];
        }
        buffer_[used_] = 0;
        return *this;
    }
    const char* Get() const { return buffer_; }
    std::size_t Size() const { return used_; }

private:
    char buffer_[kPathSize + 1024] = {};
    std::size_t used_ = 0;
};

// Stores the text only when it fits with its terminator; otherwise leaves target empty, so callers
// test target[0] instead of getting a truncated path.
void Copy(char* target, std::size_t size, const std::string& text) {
    if (text.size() >= size) {
        target[0] = 0;
        return;
    }
    std::memcpy(target, text.c_str(), text.size() + 1);
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

// Continues after partial writes and retries on EINTR; any other error or a zero-byte write gives
// up, since nothing in a handler can report it.
void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

bool PrepareCrashReports() {
    const std::string data = DataFolderPath();
    if (LocalAppDataPath().empty()) return false;
    const std::string folder = data + "crash/";
    // The data folder is private (made by the profile); its crash folder is too.
    mkdir(data.c_str(), 0700);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return false;
    char program[kPathSize];
    // readlink does not terminate its result, so one byte is kept for the terminator; on failure
    // the program text is empty.
    ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
    program[n > 0 ? n : 0] = 0;
    Copy(gProgram, sizeof gProgram, program);
    // The first backtrace() loads the unwinder, which allocates; never let that happen in
    // the handler.
    void* frames[4];
    backtrace(frames, 4);
    // Stored last: a non-empty gFolder is what WriteCrashReport tests, so reports start only once
    // everything else is ready.
    Copy(gFolder, sizeof gFolder, folder);
    return gFolder[0] != 0;
}

const char* CrashReportFolder() {
    return gFolder;
}

void ArmReporter(const char* program, const char* option) {
    // Disarmed first, so a handler running while the buffers are rewritten sees no reporter rather
    // than half a command.
    gArmed.store(false);
    Copy(gReporter, sizeof gReporter, program ? program : "");
    Copy(gReporterOption, sizeof gReporterOption, option ? option : "");
    // The release store pairs with the acquire load in ReporterArmed, so whoever sees true also
    // sees the copied buffers.
    gArmed.store(gReporter[0] == '/', std::memory_order_release);
}

bool ReporterArmed() {
    return gArmed.load(std::memory_order_acquire);
}
const char* ReporterProgram() {
    return gReporter;
}
const char* ReporterOption() {
    return gReporterOption;
}

void SetCrashNote(const char* text) {
    // Cut to 1023 bytes first, so Copy always fits and a long note is shortened instead of
    // dropped.
    Copy(gNote, sizeof gNote, std::string(text).substr(0, sizeof gNote - 1));
}

void WriteCrashReport(int signal, const siginfo_t* info) {
    if (!gFolder[0]) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const pid_t pid = getpid();

    Text name;
    // With time 100 and pid 42 the name becomes <folder>crash-100-42.report and the temporary
    // <folder>crash-100-42.tmp.
    name.Add(gFolder).Add("crash-").Decimal(static_cast<unsigned long long>(now.tv_sec));
    name.Add("-").Decimal(static_cast<unsigned long long>(pid));
    Text temporary;
    temporary.Add(name.Get()).Add(".tmp");
    name.Add(".report");

    // O_EXCL makes a leftover temporary of the same second and pid block this report instead of
    // being overwritten.
    const int fd = open(temporary.Get(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    Text head;
    head.Add("Pelicap ").Add(kVersionText).Add(" crashed\n");
    head.Add("signal: ").Add(SignalName(signal)).Add(" (").Decimal(static_cast<unsigned>(signal));
    const int code = info ? info->si_code : 0;  // negative when sent by a process
    head.Add("), code ");
    if (code < 0) head.Add("-");
    // Text prints only unsigned numbers, so the sign is written separately: a code of -3 prints as
    // "-3".
    head.Decimal(static_cast<unsigned>(code < 0 ? -code : code)).Add("\n");
    head.Add("address: ").Hex(reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr));
    head.Add("\n");
    head.Add("process: ").Decimal(static_cast<unsigned long long>(pid));
    head.Add(", thread ").Decimal(static_cast<unsigned long long>(gettid())).Add("\n");
    head.Add("time: ").Decimal(static_cast<unsigned long long>(now.tv_sec)).Add(" (Unix)\n");
    head.Add("program: ").Add(gProgram).Add("\n");
    if (gNote[0]) head.Add(gNote).Add("\n");
    head.Add("backtrace:\n");
    WriteAll(fd, head.Get(), head.Size());
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // Writes "module(function+offset) [address]" lines straight to the file, without malloc.
    backtrace_symbols_fd(frames, count, fd);
    // Flushed before the rename, so the .report name only ever appears on a complete report.
    fsync(fd);
    close(fd);
    rename(temporary.Get(), name.Get());
}

void StartReporter() {
    if (!ReporterArmed()) return;
    char* const argv[] = {gReporter, gReporterOption[0] ? gReporterOption : nullptr, nullptr};
    // _Fork runs no fork handlers, so it is safe here; the child only resets what the crash
    // left behind and replaces itself at once.
    const pid_t pid = _Fork();
    // The parent, and a failed _Fork returning -1, go back to the handler; only the child
    // continues.
    if (pid != 0) return;
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);  // the crashing signal is blocked in the handler
    close_range(3, ~0U, 0);                    // no locks or sockets of the crashed program
    execve(gReporter, argv, environ);
    _exit(127);
}
