/*
 * Sends desktop notifications for finished exports and maps each notification number the service
 * returns to its file. An ActionInvoked signal for that number reveals the file, and
 * NotificationClosed forgets it. The signals are subscribed on the first Announce that finds a
 * service, and the destructor drops them only if that happened.
 */
#include "ui/app/desktop_notice.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QVariantMap>

#include "settings/debug_trace.h"
#include "ui/app/desktop_shell.h"

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kAppName[] = "Zarvo电脑录音";
// The action a click on the notification's body invokes.
constexpr char kDefaultAction[] = "default";

}  // namespace

DesktopNotice::DesktopNotice(QDBusConnection bus) : bus_(std::move(bus)) {}

DesktopNotice::~DesktopNotice() {
    if (!listening_) return;
    QDBusConnection& bus = bus_;
    bus.disconnect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kService),
                   QStringLiteral("ActionInvoked"), this, SLOT(OnActionInvoked(uint, QString)));
    bus.disconnect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kService),
                   QStringLiteral("NotificationClosed"), this, SLOT(OnClosed(uint, uint)));
}

// True when the service is running now or the bus can start it on demand; a failed query counts as
// absent.
bool DesktopNotice::ServiceThere() const {
    const QDBusConnection& bus = bus_;
    if (!bus.isConnected() || !bus.interface()) return false;
    const auto registered = bus.interface()->isServiceRegistered(QLatin1String(kService));
    if (registered.isValid() && registered.value()) return true;
    const auto activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(QLatin1String(kService));
}

bool DesktopNotice::Announce(const QString& summary, const QString& file, bool quitting) {
    if (!ServiceThere()) return false;
    QDBusConnection& bus = bus_;
    // The signals are subscribed once per object; later calls reuse the connections.
    if (!listening_) {
        bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kService),
                    QStringLiteral("ActionInvoked"), this, SLOT(OnActionInvoked(uint, QString)));
        bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kService),
                    QStringLiteral("NotificationClosed"), this, SLOT(OnClosed(uint, uint)));
        listening_ = true;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                       QLatin1String(kService), QStringLiteral("Notify"));
    const QString body =
        QStringLiteral("%1\n%2").arg(QFileInfo(file).fileName(), QFileInfo(file).absolutePath());
    // Notify's arguments, in order: application name, 0 to replace no earlier notification, icon
    // name, summary, body, action key and label pairs, hints, and -1 for the server's default
    // timeout. Example: /tmp/rec/a.mp3 gives the body a.mp3, with /tmp/rec on a second line.
    call << QString::fromUtf8(kAppName) << uint(0) << QStringLiteral("audio-x-generic") << summary
         << body << QStringList{QLatin1String(kDefaultAction), QStringLiteral("打开所在文件夹")}
         << QVariantMap{{QStringLiteral("category"), QStringLiteral("transfer.complete")}}
         << int(-1);
    // While quitting, the reply's number is not kept, as no click can be handled after the process
    // ends; an error is only traced and the result stays true.
    if (quitting) {
        const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
        if (reply.type() == QDBusMessage::ErrorMessage)
            DebugTrace("Notify failed: %s\n", reply.errorMessage().toUtf8().constData());
        return true;
    }
    // The watcher is a child of this object and deletes itself once the reply has been handled;
    // only a successful reply records its number in shown_.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, file](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError())
                    DebugTrace("Notify failed: %s\n", reply.error().message().toUtf8().constData());
                else
                    shown_[reply.value()] = file;
                finished->deleteLater();
            });
    return true;
}

void DesktopNotice::OnActionInvoked(uint id, const QString& action) {
    const auto it = shown_.find(id);
    if (it == shown_.end()) return;  // another program's notification
    if (action == QLatin1String(kDefaultAction) || !action.isEmpty()) {
        lastRevealed_ = it->second;
        RevealInFileManager(it->second);
    }
}

void DesktopNotice::OnClosed(uint id, uint) {
    // The close reason is ignored, and an unknown number erases nothing.
    shown_.erase(id);
}
