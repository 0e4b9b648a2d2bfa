/*
 * Routes termination signals through a self-pipe. The handler writes a byte, and a notifier on the
 * read end drains the pipe and calls the stored callback on the event-loop thread. The pipe lives
 * in file-scope state shared by the handler and the watcher.
 */
#include "ui/app/exit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};

void OnSignal(int) {
    const int savedErrno = errno;  // the interrupted code may be about to read it
    const char byte = 1;
    // Nothing to do when the pipe is full: a request is already waiting.
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

ExitSignalWatcher::ExitSignalWatcher(std::function<void()> onSignal)
    : onSignal_(std::move(onSignal)) {
    // A second watcher while the pipe is open installs nothing, so its Installed() stays false.
    if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        char buffer[16];
        // Draining everything makes several pending signals produce one callback; the non-blocking
        // read ends the loop once the pipe is empty.
        while (read(g_pipe[0], buffer, sizeof buffer) > 0) {
        }
        if (onSignal_) onSignal_();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals) sigaction(signal, &action, nullptr);
}

ExitSignalWatcher::~ExitSignalWatcher() {
    if (!notifier_) return;
    // Dispositions are restored before the pipe is closed, so the handler never writes to a closed
    // descriptor.
    for (const int signal : kSignals) std::signal(signal, SIG_DFL);
    notifier_.reset();
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}
