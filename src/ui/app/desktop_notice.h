// DesktopNotice: the desktop's own notification (org.freedesktop.Notifications over the D-Bus
// session bus) that an exported recording is ready, saying where it went; clicking it shows
// the file in the file manager.
//
// Only where a notification service runs (or can be started by the bus): without one,
// Announce sends nothing and returns false, and nothing else changes. The call never waits
// for the service (the reply, the notification's number, arrives later on the event loop),
// except when the program is about to end: then it waits up to a second, so the message
// leaves before the process does.
//
// Threads: the user-interface thread.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <map>

class DesktopNotice : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotice(QDBusConnection bus = QDBusConnection::sessionBus());
    ~DesktopNotice() override;

    // Tells that `file` was written. False when no notification service is there.
    bool Announce(const QString& summary, const QString& file, bool quitting = false);
    // What a click on a notification did last (the file revealed), for tests.
    const QString& LastRevealed() const { return lastRevealed_; }

private slots:
    void OnActionInvoked(uint id, const QString& action);
    void OnClosed(uint id, uint reason);

private:
    bool ServiceThere() const;
    QDBusConnection bus_;
    std::map<uint, QString> shown_;  // notification number -> the file it names
    bool listening_ = false;
    QString lastRevealed_;
};
