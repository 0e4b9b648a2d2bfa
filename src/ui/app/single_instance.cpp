#include "ui/app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "settings/data_folders.h"
#include "settings/debug_trace.h"

namespace {

constexpr char kRestoreRequest[] = "restore\n";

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
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            const auto read = [this, socket] {
                // Only the one request exists; anything else is ignored.
                while (socket->canReadLine())
                    if (socket->readLine() == kRestoreRequest && onRestore_) onRestore_();
            };
            QObject::connect(socket, &QLocalSocket::readyRead, socket, read);
            read();
        }
    });
}

void SingleInstance::SetRestoreHandler(std::function<void()> onRestore) {
    onRestore_ = std::move(onRestore);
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
