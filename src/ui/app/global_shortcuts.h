// GlobalShortcuts: F7, F8 and F9 from anywhere on the desktop, through the desktop portal.
//
// Where the session bus offers org.freedesktop.portal.GlobalShortcuts (asked at run time: the
// interface's "version" property on org.freedesktop.portal.Desktop), Start() creates a portal
// session and binds three shortcuts to it: "start" (preferred trigger F7), "stop" (F8) and
// "pause" (F9), described as the window's buttons are. The desktop may ask the user once and
// may give them other keys; that is its business. Each `Activated` signal of our session then
// calls the matching action.
//
// Every step is asynchronous (pending-call watchers and signal connections): nothing here ever
// waits for the bus, so a slow, silent or missing portal cannot hold up the window. A missing
// portal, a refusal or an error only ends the attempt, with its reason in LastError() and a
// DebugTrace line; the window's own keys work as before.
//
// Each request's Response is subscribed to on the path the portal documents
// (/org/freedesktop/portal/desktop/request/SENDER/TOKEN) before the call goes out, so an
// answer that arrives before the method's reply is not lost.
//
// Threads: create, use and destroy on the user-interface thread; the actions are called there.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

class CMainDlg;
class QDBusMessage;
class QDBusObjectPath;
class QDBusPendingCallWatcher;

class GlobalShortcuts : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> start;
        std::function<void()> stop;
        std::function<void()> pause;
    };
    enum class State {
        Idle,         // Start() not called yet
        Waiting,      // asking the portal (it may be showing the user its dialog)
        Bound,        // the shortcuts are bound; activations call the actions
        Unavailable,  // no bus, no portal, or a portal without global shortcuts
        Refused,      // the user or the desktop declined
        Failed,       // an error reply or an answer we cannot use
    };

    GlobalShortcuts(QDBusConnection bus, Actions actions, QObject* parent = nullptr);
    // Closes the portal session, if one was made (a message sent, no reply awaited).
    ~GlobalShortcuts() override;
    GlobalShortcuts(const GlobalShortcuts&) = delete;
    GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

    // Begins asking the portal and returns at once. False when there is no bus to ask (the
    // state is then Unavailable); true means the attempt is under way, not that it will bind.
    bool Start();

    State GetState() const { return state_; }
    // Why the state is Unavailable, Refused or Failed; empty otherwise.
    const QString& LastError() const { return lastError_; }
    // The portal's session object path, once it made one.
    const QString& SessionHandle() const { return session_; }

private slots:
    void OnResponse(uint code, const QVariantMap& results, const QDBusMessage& message);
    void OnActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                     const QVariantMap& options, const QDBusMessage& message);

private:
    void OnVersion(QDBusPendingCallWatcher* watcher);
    void CreateSession();
    void BindShortcuts();
    void OnSessionCreated(const QVariantMap& results);
    void OnShortcutsBound(const QVariantMap& results);
    // Sends `call`, a portal method whose outcome comes as a Response on a request object named
    // after `token`; listens on that object's path first.
    void CallWithRequest(QDBusMessage call, const QString& token);
    void OnRequestReply(QDBusPendingCallWatcher* watcher, const QString& predictedPath);
    void ListenForResponse(const QString& path);
    void StopListeningForResponse();
    void End(State state, const QString& reason);

    QDBusConnection bus_;
    Actions actions_;
    State state_ = State::Idle;
    QString lastError_;
    QString portalOwner_;  // the unique bus name that answered; other senders are ignored
    QString requestPath_;  // the request whose Response we wait for
    QString session_;
    bool listeningForActivations_ = false;
};

// The window's reactions, as its own F7, F8 and F9 keys have them: "start" starts only when
// idle, "stop" stops only while recording, "pause" pauses or continues. `*window` is read at
// each activation, so it may be set later or reset to null (then nothing happens); `window`
// itself must outlive the actions.
GlobalShortcuts::Actions WindowShortcutActions(CMainDlg* const* window);
