#include "cli/foreground_export.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <thread>

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);  // the terminal closed or the connection dropped
    return set;
}

void BlockStopSignals() {
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

ConsoleExportListener::ConsoleExportListener() : terminal_(isatty(STDERR_FILENO) == 1) {}

void ConsoleExportListener::OnExportProgress(int percent) {
    if (!terminal_ || percent == shown_) return;
    shown_ = percent;
    constexpr int kWidth = 30;
    char bar[kWidth + 1];
    const int filled = percent * kWidth / 100;
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : ' ';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\rexporting [%s] %3d%%", bar, percent);
    std::fflush(stderr);
}

void ConsoleExportListener::OnExportFinished(const ExportResult&) {
    if (terminal_ && shown_ >= 0) std::fputc('\n', stderr);
}

ExportResult RunForegroundExport(ExportRequest request) {
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    request.stopFlag = &stop;
    ConsoleExportListener listener;
    AudioExporter exporter;
    ExportResult result;
    std::thread worker([&] {
        result = RunExport(request, listener, exporter);
        done.store(true);
    });
    // The worker cannot wake this thread, so it looks every 100 ms; a signal ends the wait at
    // once.
    const sigset_t signals = StopSignals();
    const timespec tick{0, 100'000'000};
    while (!done.load()) {
        if (sigtimedwait(&signals, nullptr, &tick) > 0) stop.store(true);
    }
    worker.join();
    // Said only when the export really was abandoned: a signal that came as it finished
    // changes nothing.
    if (stop.load() && !result.success)
        std::fputs("pelicap: interrupted, abandoning the export\n", stderr);
    return result;
}

bool ParseIntOption(const char* text, long low, long high, long& value) {
    const char* end = text + std::strlen(text);
    const auto [rest, error] = std::from_chars(text, end, value);
    return error == std::errc() && rest == end && rest != text && value >= low && value <= high;
}
