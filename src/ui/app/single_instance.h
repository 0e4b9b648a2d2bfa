// SingleInstance: one recorder window per user.
//
// The first copy holds an advisory lock (flock) on "Pelicap.exe.lock" and listens on the local
// socket "Pelicap.exe", both in $XDG_RUNTIME_DIR (the data folder when it is unset). A second
// copy finds the lock taken, connects to the socket, asks the first copy to restore its main
// window, and ends. The lock goes with the process, even after a crash, so a new copy can start
// as soon as the old one has ended; a socket file left by a crashed copy is replaced.
//
// Threads: the user-interface thread (the restore request arrives through its event loop).
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

class SingleInstance {
public:
    // `folder` holds the lock and the socket; empty means $XDG_RUNTIME_DIR (or the data folder).
    explicit SingleInstance(QString folder = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    enum class Role { First, Second };
    // Takes the lock, or finds it taken. A failure to create the lock file counts as First (a
    // recorder that cannot lock still runs); LastError() then says why.
    Role Acquire();

    // First copy: `onRestore` runs on each restore request (the main window may not exist yet).
    void SetRestoreHandler(std::function<void()> onRestore);
    // Second copy: sends the restore request; false when nobody answered (the caller still ends).
    bool AskFirstToRestore(int timeoutMs = 2000);

    const QString& LastError() const { return lastError_; }
    QString SocketPath() const;

    static constexpr const char* kName = "Pelicap.exe";

private:
    void Listen();

    QString folder_;
    int fd_ = -1;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> onRestore_;
    QString lastError_;
};
