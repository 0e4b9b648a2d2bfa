// ExitSignalWatcher: SIGTERM, SIGINT and SIGHUP become a call on the user-interface thread.
//
// A logout, `kill` or Ctrl-C in the terminal then quits through the main window's exit
// sequence, so a running recording is stopped and exported instead of lost. The handler only
// writes one byte to a pipe (async-signal-safe); a socket notifier reads it on the
// user-interface thread. The default dispositions come back when the watcher goes.
//
// Threads: create and destroy on the user-interface thread; one watcher at a time.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

class ExitSignalWatcher {
public:
    explicit ExitSignalWatcher(std::function<void()> onSignal);
    ~ExitSignalWatcher();
    ExitSignalWatcher(const ExitSignalWatcher&) = delete;
    ExitSignalWatcher& operator=(const ExitSignalWatcher&) = delete;

    bool Installed() const { return notifier_ != nullptr; }

private:
    std::function<void()> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
