// SingleInstance: one recorder window per user.
//
// The first copy holds an advisory lock (flock) on "Pelicap.exe.lock" and listens on the local
// socket "Pelicap.exe", both in $XDG_RUNTIME_DIR (the data folder when it is unset). A second
// copy finds the lock taken, connects to the socket, asks the first copy to restore its main
// window, and ends. The lock goes with the process, even after a crash, so a new copy can start
// as soon as the old one has ended; a socket file left by a crashed copy is replaced.
//
// The same socket carries the control requests of `pelicap toggle`, `pause`, `stop` and
// `status` (window_control_protocol.h). A connection is served without ever waiting: reads are
// bounded (a request line of at most kMaxRequestLine bytes, kMaxRequestBytes in all), a
// connection that sends no request within kRequestTimeoutMs is closed, and when kMaxConnections
// are open the oldest one still silent makes room for the newcomer. So a client that never
// writes, or writes garbage, cannot keep the window from answering the next one.
//
// Threads: the user-interface thread (requests arrive through its event loop). The client
// functions (AskFirstToRestore) block and are for a process without a window of its own.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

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

    // Sends an answer to a request and closes its connection; nothing once it is gone. Once.
    using Reply = std::function<void(const QByteArray& answer)>;
    // First copy: `onRequest` sees every request line other than the restore request, without
    // its line ending. It returns false for a line it does not know (ignored; the connection
    // may go on) or true when it took it: then it calls `reply` exactly once, now or later,
    // and the connection reads nothing more.
    using RequestHandler = std::function<bool(const QByteArray& request, const Reply& reply)>;
    void SetRequestHandler(RequestHandler onRequest);
    // Second copy: sends the restore request; false when nobody answered (the caller still ends).
    bool AskFirstToRestore(int timeoutMs = 2000);

    const QString& LastError() const { return lastError_; }
    QString SocketPath() const;

    static constexpr const char* kName = "Pelicap.exe";
    static constexpr int kMaxConnections = 8;
    static constexpr int kRequestTimeoutMs = 3000;
    // A taken request must be answered by then (an action waits for nothing, but may run a
    // device discovery first).
    static constexpr int kAnswerTimeoutMs = 60000;

private:
    void Listen();
    struct Connection;
    void Serve(QLocalSocket* socket);
    void ReadRequests(QLocalSocket* socket, Connection& connection);

    QString folder_;
    int fd_ = -1;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> onRestore_;
    RequestHandler onRequest_;
    // Connections that have not sent a request yet, oldest first.
    QList<QPointer<QLocalSocket>> silent_;
    QString lastError_;
};
