/*
 * Starts a dbus-daemon in the foreground, configured to listen on a Unix socket inside its own
 * temporary folder and to allow every send, receive and name. The constructor reads the bus
 * address the daemon prints, or records in error_ why there is none. Connect opens named
 * connections; the destructor drops them all, then kills the daemon.
 */
#include "private_bus.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QStandardPaths>

#include "support/temp_dir.h"

PrivateBus::PrivateBus() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        error_ = "dbus-daemon is not installed (scripts/setup installs it)";
        return;
    }
    const std::string config = folder_.File("bus.conf");
    WriteFileText(config,
                  "<!DOCTYPE busconfig PUBLIC "
                  "\"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>session</type>"
                  "<listen>unix:path=" +
                      folder_.File("bus") +
                      "</listen><auth>EXTERNAL</auth>"
                      "<policy context=\"default\"><allow send_destination=\"*\"/>"
                      "<allow receive_sender=\"*\"/><allow own=\"*\"/>"
                      "</policy></busconfig>\n");
    daemon_.setStandardErrorFile(QProcess::nullDevice());
    // Should the test crash, the bus goes with it.
    daemon_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    daemon_.start(program, {QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                            QStringLiteral("--config-file=") + QString::fromStdString(config)});
    if (!daemon_.waitForStarted(5000)) {
        error_ = "dbus-daemon did not start";
        return;
    }
    QByteArray out;
    // The address and its newline can arrive in pieces. Reading stops at the first newline, or
    // after 10 s with no output, which leaves address_ empty.
    while (!out.contains('\n') && daemon_.waitForReadyRead(10000))
        out += daemon_.readAllStandardOutput();
    address_ = QString::fromUtf8(out).trimmed();
    if (address_.isEmpty()) error_ = "dbus-daemon gave no address";
}

PrivateBus::~PrivateBus() {
    // Connections are closed while the daemon still runs, before it is killed.
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
}

QDBusConnection PrivateBus::Connect() {
    // Static, so names stay distinct across every PrivateBus in the process. Qt returns an
    // existing connection when a name is reused.
    static int count = 0;
    const QString name = QStringLiteral("pelicap-private-bus-%1").arg(++count);
    names_.push_back(name);
    return QDBusConnection::connectToBus(address_, name);
}
