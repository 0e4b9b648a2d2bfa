/*
 * Reveals a file through the file manager's D-Bus ShowItems call when a file manager is on the
 * session bus. Otherwise it opens the file's folder through QDesktopServices.
 */
#include "ui/app/desktop_shell.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "settings/debug_trace.h"

namespace {

constexpr char kFileManagerService[] = "org.freedesktop.FileManager1";

bool ShowItemsOverDBus(const QString& file) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    // Only a running (or activatable) file manager; never wait on a bus with nobody there.
    const auto registered =
        bus.interface()->isServiceRegistered(QLatin1String(kFileManagerService));
    const auto activatable = bus.interface()->activatableServiceNames();
    if (!(registered.isValid() && registered.value()) &&
        !(activatable.isValid() &&
          activatable.value().contains(QLatin1String(kFileManagerService))))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(kFileManagerService), QStringLiteral("/org/freedesktop/FileManager1"),
        QLatin1String(kFileManagerService), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup identifier, which is left empty here.
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    // Blocks the caller for up to five seconds while the file manager answers.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        DebugTrace("ShowItems failed: %s\n", reply.errorMessage().toUtf8().constData());
        return false;
    }
    return true;
}

}  // namespace

bool OpenLocalFolder(const QString& folder) {
    // An empty path, or one that is not an existing directory, is refused before any URL is
    // opened.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

bool RevealInFileManager(const QString& file) {
    if (ShowItemsOverDBus(file)) return true;
    // This fallback is also taken when ShowItems returned an error; for /tmp/rec/a.mp3 it opens
    // /tmp/rec.
    return OpenLocalFolder(QFileInfo(file).absolutePath());
}
