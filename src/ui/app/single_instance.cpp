#include "ui/app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "settings/data_folders.h"
#include "settings/debug_trace.h"
#include "ui/app/window_control_protocol.h"

namespace {

constexpr char kRestoreRequest[] = "restore\n";
static_assert(sizeof(kRestoreRequest) == sizeof(window_control::kRestore) + 1);

QString DefaultFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && QDir(QString::fromLocal8Bit(runtime)).exists())
        return QString::fromLocal8Bit(runtime);
    return QString::fromStdString(DataFolderPath());
}

}  // namespace

SingleInstance::SingleInstance(QString folder)
    : folder_(folder.isEmpty() ? DefaultFolder() : std::move(folder)) {
    while (folder_.size() > 1 && folder_.endsWith(u'/')) folder_.chop(1);
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    if (fd_ >= 0) close(fd_);
}

QString SingleInstance::SocketPath() const {
    return folder_ + u'/' + QLatin1String(kName);
}

SingleInstance::Role SingleInstance::Acquire() {
    QDir().mkpath(folder_);
    const QByteArray lockPath = QFile::encodeName(SocketPath() + QStringLiteral(".lock"));
    // Close-on-exec: the updater and anything else we start must not keep our lock.
    fd_ = open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        lastError_ =
            QStringLiteral("cannot open %1: %2")
                .arg(QFile::decodeName(lockPath), QString::fromLocal8Bit(std::strerror(errno)));
        DebugTrace("single instance: %s\n", lastError_.toUtf8().constData());
        return Role::First;
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd_);
        fd_ = -1;
        if (error == EWOULDBLOCK) return Role::Second;
        lastError_ =
            QStringLiteral("cannot lock %1: %2")
                .arg(QFile::decodeName(lockPath), QString::fromLocal8Bit(std::strerror(error)));
        return Role::First;
    }
    Listen();
    return Role::First;
}

void SingleInstance::Listen() {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, any socket file is a crashed copy's leftover.
    QLocalServer::removeServer(SocketPath());
    if (!server_->listen(SocketPath())) {
        lastError_ = server_->errorString();
        DebugTrace("single instance: cannot listen: %s\n", lastError_.toUtf8().constData());
        return;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) Serve(socket);
    });
}

// What the server knows of one connection.
struct SingleInstance::Connection {
    QTimer deadline;
    qint64 bytesRead = 0;
    bool taken = false;  // a request was handed over; nothing more is read
};

void SingleInstance::Serve(QLocalSocket* socket) {
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Qt reads from the system only this far ahead of us: a flood stays in the socket.
    socket->setReadBufferSize(2 * window_control::kMaxRequestLine);
    silent_.removeAll(nullptr);
    if (silent_.size() >= kMaxConnections) {
        // The oldest connection that has not asked anything makes room: silent clients must
        // not lock the others out until their time-outs.
        if (QLocalSocket* oldest = silent_.takeFirst()) {
            oldest->abort();
            oldest->deleteLater();
        }
    }
    silent_.append(socket);
    auto connection = std::make_shared<Connection>();
    connection->deadline.setSingleShot(true);
    QObject::connect(&connection->deadline, &QTimer::timeout, socket, [socket] {
        DebugTrace("single instance: a connection timed out\n");
        socket->abort();
        socket->deleteLater();
    });
    connection->deadline.start(kRequestTimeoutMs);
    // The connection's state lives as long as the socket's handlers.
    QObject::connect(socket, &QLocalSocket::readyRead, socket,
                     [this, socket, connection] { ReadRequests(socket, *connection); });
    ReadRequests(socket, *connection);
}

void SingleInstance::ReadRequests(QLocalSocket* socket, Connection& connection) {
    using namespace window_control;
    const auto drop = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    while (!connection.taken && socket->isOpen()) {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > qint64(kMaxRequestLine)) drop();
            return;
        }
        QByteArray line = socket->readLine(2 * kMaxRequestLine + 1);
        connection.bytesRead += line.size();
        if (!line.endsWith('\n') || line.size() > qint64(kMaxRequestLine) + 1) return drop();
        line.chop(1);
        if (line.endsWith('\r')) line.chop(1);
        if (line == kRestore) {
            if (onRestore_) onRestore_();
        } else if (onRequest_) {
            // Marked before the handler runs: it may answer, and close, at once.
            connection.taken = true;
            const Reply reply = [target = QPointer<QLocalSocket>(socket),
                                 answered =
                                     std::make_shared<bool>(false)](const QByteArray& answer) {
                if (*answered || !target) return;
                *answered = true;
                target->write(answer);
                target->disconnectFromServer();  // once the answer is written
            };
            if (onRequest_(line, reply)) {
                silent_.removeAll(socket);
                connection.deadline.start(kAnswerTimeoutMs);
                return;
            }
            // Not a request the window knows: ignored; the connection may go on, within the
            // deadline it got when it came.
            connection.taken = false;
        }
        if (connection.bytesRead > qint64(kMaxRequestBytes)) return drop();
    }
}

void SingleInstance::SetRestoreHandler(std::function<void()> onRestore) {
    onRestore_ = std::move(onRestore);
}

void SingleInstance::SetRequestHandler(RequestHandler onRequest) {
    onRequest_ = std::move(onRequest);
}

bool SingleInstance::AskFirstToRestore(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(kRestoreRequest);
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return sent;
}
