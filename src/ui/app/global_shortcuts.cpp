#include "ui/app/global_shortcuts.h"

#include <QGuiApplication>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QList>
#include <QRandomGenerator>

#include "settings/debug_trace.h"
#include "ui/app/main_dlg.h"

namespace {

constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kShortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";
constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";
constexpr char kSessionInterface[] = "org.freedesktop.portal.Session";

// What the Response codes of a portal request mean.
constexpr uint kResponseSuccess = 0;
constexpr uint kResponseCancelled = 1;

struct ShortcutDefinition {
    const char* id;
    const char* description;  // UTF-8, as the window's buttons say it
    const char* trigger;      // a key as the portal writes it ("F7")
    std::function<void()> GlobalShortcuts::Actions::*action;
};

const ShortcutDefinition kShortcuts[] = {
    {"start", "开始录音", "F7", &GlobalShortcuts::Actions::start},
    {"stop", "停止录音", "F8", &GlobalShortcuts::Actions::stop},
    {"pause", "暂停/继续", "F9", &GlobalShortcuts::Actions::pause},
};

// One element of BindShortcuts' a(sa{sv}): an id and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

}  // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace {

void RegisterPortalTypes() {
    static const bool registered = [] {
        // Connecting a signal to a slot looks the slot's parameter types up by name, which
        // finds only registered types (Activated carries an object path).
        qRegisterMetaType<QDBusObjectPath>();
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    (void)registered;
}

// A fresh path element for handle_token and session_handle_token.
QString NewToken(const char* what) {
    return QStringLiteral("pelicap_%1_%2")
        .arg(QLatin1String(what))
        .arg(QRandomGenerator::global()->generate());
}

// The request object the portal makes for our call: our unique name without the ':' and with
// '_' for '.', then the token.
QString RequestPath(const QDBusConnection& bus, const QString& token) {
    QString sender = bus.baseService();
    if (sender.startsWith(u':')) sender.remove(0, 1);
    sender.replace(u'.', u'_');
    return QLatin1String(kPortalPath) + QStringLiteral("/request/") + sender + u'/' + token;
}

// The session handle comes as a string (as documented), but accept an object path too.
QString SessionHandleOf(const QVariantMap& results) {
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    if (handle.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return handle.value<QDBusObjectPath>().path();
    return handle.toString();
}

const char* Utf8(const QString& text, QByteArray& storage) {
    storage = text.toUtf8();
    return storage.constData();
}

}  // namespace

GlobalShortcuts::GlobalShortcuts(QDBusConnection bus, Actions actions, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), actions_(std::move(actions)) {
    RegisterPortalTypes();
}

GlobalShortcuts::~GlobalShortcuts() {
    StopListeningForResponse();
    if (listeningForActivations_)
        bus_.disconnect(
            QString(), QLatin1String(kPortalPath), QLatin1String(kShortcutsInterface),
            QStringLiteral("Activated"), this,
            SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap, QDBusMessage)));
    if (!session_.isEmpty() && bus_.isConnected()) {
        // The desktop drops our shortcuts with the session; nobody waits for its answer.
        QDBusMessage close = QDBusMessage::createMethodCall(
            portalOwner_.isEmpty() ? QLatin1String(kPortalService) : portalOwner_, session_,
            QLatin1String(kSessionInterface), QStringLiteral("Close"));
        close.setAutoStartService(false);
        bus_.send(close);
    }
}

bool GlobalShortcuts::Start() {
    if (state_ != State::Idle) return state_ == State::Waiting || state_ == State::Bound;
    if (!bus_.isConnected()) {
        End(State::Unavailable, QStringLiteral("no session bus"));
        return false;
    }
    state_ = State::Waiting;
    // The interface's version tells whether this portal offers global shortcuts at all; an
    // error (no portal, no such interface) means it does not.
    QDBusMessage probe = QDBusMessage::createMethodCall(
        QLatin1String(kPortalService), QLatin1String(kPortalPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    probe << QLatin1String(kShortcutsInterface) << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(probe), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) { OnVersion(finished); });
    return true;
}

void GlobalShortcuts::OnVersion(QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    const QDBusMessage reply = watcher->reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        End(State::Unavailable, QStringLiteral("no global shortcuts portal: ") + reply.errorName() +
                                    QStringLiteral(": ") + reply.errorMessage());
        return;
    }
    const QVariant value = reply.arguments().value(0).value<QDBusVariant>().variant();
    bool isNumber = false;
    const uint version = value.toUInt(&isNumber);
    if (!isNumber || version < 1) {
        End(State::Unavailable, QStringLiteral("global shortcuts portal of version ") +
                                    value.toString() + QStringLiteral(" cannot be used"));
        return;
    }
    // From here on only the program that answered may speak for the portal.
    portalOwner_ = reply.service();
    DebugTrace("global shortcuts portal version %u", version);
    // No service name in the match rules: naming one would make Qt look up its owner with a
    // blocking call. The sender is checked in the slots instead.
    listeningForActivations_ = bus_.connect(
        QString(), QLatin1String(kPortalPath), QLatin1String(kShortcutsInterface),
        QStringLiteral("Activated"), this,
        SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap, QDBusMessage)));
    if (!listeningForActivations_) {
        End(State::Failed, QStringLiteral("cannot listen for the portal's Activated signal"));
        return;
    }
    CreateSession();
}

void GlobalShortcuts::CreateSession() {
    const QString token = NewToken("session_request");
    QDBusMessage call = QDBusMessage::createMethodCall(portalOwner_, QLatin1String(kPortalPath),
                                                       QLatin1String(kShortcutsInterface),
                                                       QStringLiteral("CreateSession"));
    call << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"), NewToken("session")}};
    CallWithRequest(call, token);
}

void GlobalShortcuts::BindShortcuts() {
    QList<PortalShortcut> shortcuts;
    for (const ShortcutDefinition& definition : kShortcuts)
        shortcuts.append(
            {QLatin1String(definition.id),
             {{QStringLiteral("description"), QString::fromUtf8(definition.description)},
              {QStringLiteral("preferred_trigger"), QLatin1String(definition.trigger)}}});
    const QString token = NewToken("bind");
    QDBusMessage call = QDBusMessage::createMethodCall(portalOwner_, QLatin1String(kPortalPath),
                                                       QLatin1String(kShortcutsInterface),
                                                       QStringLiteral("BindShortcuts"));
    // The window has no identifier to give on every desktop, hence "" for parent_window.
    call << QVariant::fromValue(QDBusObjectPath(session_)) << QVariant::fromValue(shortcuts)
         << QString() << QVariantMap{{QStringLiteral("handle_token"), token}};
    CallWithRequest(call, token);
}

void GlobalShortcuts::CallWithRequest(QDBusMessage call, const QString& token) {
    const QString predicted = RequestPath(bus_, token);
    ListenForResponse(predicted);
    if (state_ != State::Waiting) return;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, predicted](QDBusPendingCallWatcher* finished) {
                OnRequestReply(finished, predicted);
            });
}

void GlobalShortcuts::OnRequestReply(QDBusPendingCallWatcher* watcher,
                                     const QString& predictedPath) {
    watcher->deleteLater();
    // The Response may have come first and moved us on; this reply then says nothing new.
    if (state_ != State::Waiting || requestPath_ != predictedPath) return;
    const QDBusMessage reply = watcher->reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        End(State::Failed, QStringLiteral("the portal answered with an error: ") +
                               reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
        return;
    }
    const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (handle.isEmpty()) {
        End(State::Failed, QStringLiteral("the portal gave no request handle"));
        return;
    }
    // An older portal may not use the token; its path is the one that counts.
    if (handle != predictedPath) ListenForResponse(handle);
}

void GlobalShortcuts::ListenForResponse(const QString& path) {
    StopListeningForResponse();
    if (!bus_.connect(QString(), path, QLatin1String(kRequestInterface), QStringLiteral("Response"),
                      this, SLOT(OnResponse(uint, QVariantMap, QDBusMessage)))) {
        End(State::Failed, QStringLiteral("cannot listen for the portal's Response signal"));
        return;
    }
    requestPath_ = path;
}

void GlobalShortcuts::StopListeningForResponse() {
    if (requestPath_.isEmpty()) return;
    bus_.disconnect(QString(), requestPath_, QLatin1String(kRequestInterface),
                    QStringLiteral("Response"), this,
                    SLOT(OnResponse(uint, QVariantMap, QDBusMessage)));
    requestPath_.clear();
}

void GlobalShortcuts::OnResponse(uint code, const QVariantMap& results,
                                 const QDBusMessage& message) {
    if (state_ != State::Waiting || message.path() != requestPath_ ||
        (!portalOwner_.isEmpty() && message.service() != portalOwner_))
        return;
    StopListeningForResponse();
    const bool creating = session_.isEmpty();
    if (code != kResponseSuccess) {
        const QString step = creating ? QStringLiteral("creating the session")
                                      : QStringLiteral("binding the shortcuts");
        if (code == kResponseCancelled)
            End(State::Refused, step + QStringLiteral(" was declined"));
        else
            End(State::Failed, step + QStringLiteral(" failed (response %1)").arg(code));
        return;
    }
    if (creating)
        OnSessionCreated(results);
    else
        OnShortcutsBound(results);
}

void GlobalShortcuts::OnSessionCreated(const QVariantMap& results) {
    session_ = SessionHandleOf(results);
    if (session_.isEmpty() || !QDBusObjectPath(session_).path().startsWith(u'/')) {
        session_.clear();
        End(State::Failed, QStringLiteral("the portal's session has no usable handle"));
        return;
    }
    BindShortcuts();
}

void GlobalShortcuts::OnShortcutsBound(const QVariantMap& results) {
    state_ = State::Bound;
    // What the desktop made of them (it may have chosen other keys, or bound fewer).
    QList<PortalShortcut> bound;
    const QVariant list = results.value(QStringLiteral("shortcuts"));
    if (list.metaType() == QMetaType::fromType<QDBusArgument>())
        list.value<QDBusArgument>() >> bound;
    for (const PortalShortcut& shortcut : bound) {
        QByteArray id, trigger;
        DebugTrace("global shortcut %s: %s", Utf8(shortcut.id, id),
                   Utf8(shortcut.properties.value(QStringLiteral("trigger_description")).toString(),
                        trigger));
    }
    if (bound.isEmpty()) DebugTrace("global shortcuts: the desktop bound none of them");
}

void GlobalShortcuts::OnActivated(const QDBusObjectPath& session, const QString& id,
                                  qulonglong /*timestamp*/, const QVariantMap& /*options*/,
                                  const QDBusMessage& message) {
    // Only while the session stands: after a refusal or an error nothing is bound.
    if ((state_ != State::Bound && state_ != State::Waiting) || session_.isEmpty() ||
        session.path() != session_ ||
        (!portalOwner_.isEmpty() && message.service() != portalOwner_))
        return;
    for (const ShortcutDefinition& definition : kShortcuts) {
        if (id != QLatin1String(definition.id)) continue;
        DebugTrace("global shortcut %s activated", definition.id);
        if (const std::function<void()>& action = actions_.*definition.action; action) action();
        return;
    }
}

void GlobalShortcuts::End(State state, const QString& reason) {
    StopListeningForResponse();
    state_ = state;
    lastError_ = reason;
    QByteArray text;
    DebugTrace("global shortcuts not in use: %s", Utf8(reason, text));
}

GlobalShortcuts::Actions WindowShortcutActions(CMainDlg* const* window) {
    // As the window's own keys: nothing reaches it while one of its dialogs is open (acting
    // then would re-enter the recording code under the dialog).
    const auto reachable = [window] { return *window && !QGuiApplication::modalWindow(); };
    return {
        .start =
            [window, reachable] {
                if (reachable() && !(*window)->IsRecording()) (*window)->RecordToggle();
            },
        .stop =
            [window, reachable] {
                if (reachable() && (*window)->IsRecording()) (*window)->RecordToggle();
            },
        .pause =
            [window, reachable] {
                if (reachable()) (*window)->PauseOrContinue();
            },
    };
}
