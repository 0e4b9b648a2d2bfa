// PrivateBus: a D-Bus session bus of the test's own: dbus-daemon with a configuration in a
// temporary folder (no service activation, so nothing real starts on it), ended by its
// process id. Stand-in desktop services (the portal, the notification service) register on
// one connection; the code under test talks to them on another.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <string>
#include <vector>

#include "support/temp_dir.h"

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();

    // Empty when the bus runs; else why not.
    const std::string& Error() const { return error_; }
    const QString& Address() const { return address_; }

    // A new connection to the bus (each its own unique name).
    QDBusConnection Connect();

private:
    TempDir folder_;
    QProcess daemon_;
    QString address_;
    std::string error_;
    std::vector<QString> names_;
};
