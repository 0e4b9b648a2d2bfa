// Global shortcuts through the desktop portal: a private D-Bus session bus with a stand-in
// portal on it, the session and the three bindings it is asked for, activations reaching the
// actions (and a real main window), and portals that are missing, decline, fail or never answer.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <memory>
#include <vector>

#include "app_test_env.h"
#include "dialog_answerer.h"
#include "private_bus.h"
#include "support/temp_dir.h"
#include "ui/app/global_shortcuts.h"

namespace {

constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kShortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";

// An element of the a(sa{sv}) lists the portal sends back.
struct StandInShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const StandInShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StandInShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

}  // namespace

Q_DECLARE_METATYPE(StandInShortcut)

namespace {

// How the stand-in portal answers one of its methods.
enum class Answer {
    Respond,       // the reply, then the Response signal with code 0
    RespondFirst,  // the Response signal before the method's reply
    Decline,       // Response code 1, as when the user says no
    Fail,          // Response code 2
    ErrorReply,    // an error instead of a reply
    Silent,        // never answers (a hung portal, or a dialog nobody closes)
};

struct PortalBehaviour {
    uint version = 1;  // 0: this portal has no global shortcuts interface
    Answer probe = Answer::Respond;
    Answer createSession = Answer::Respond;
    Answer bind = Answer::Respond;
};

// org.freedesktop.portal.Desktop as far as global shortcuts go, on its own connection: the
// version property, CreateSession and BindShortcuts answered through Request objects at the
// documented paths, Session.Close, and Activated on demand. It records what it was asked.
class StandInPortal : public QDBusVirtualObject {
public:
    struct BoundShortcut {
        QString id;
        QString description;
        QString trigger;
        bool operator==(const BoundShortcut&) const = default;
    };

    StandInPortal(QDBusConnection bus, PortalBehaviour behaviour)
        : bus_(std::move(bus)), behaviour_(behaviour) {
        static const bool registered = [] {
            qDBusRegisterMetaType<StandInShortcut>();
            qDBusRegisterMetaType<QList<StandInShortcut>>();
            return true;
        }();
        (void)registered;
    }

    ~StandInPortal() override {
        bus_.unregisterService(QLatin1String(kPortalService));
        bus_.unregisterObject(QLatin1String(kPortalPath), QDBusConnection::UnregisterTree);
    }

    bool Register() {
        return bus_.registerVirtualObject(QLatin1String(kPortalPath), this,
                                          QDBusConnection::SubPath) &&
               bus_.registerService(QLatin1String(kPortalService));
    }

    // Activated for `session` from this portal.
    void EmitActivated(const QString& session, const QString& id) {
        bus_.send(ActivatedSignal(session, id));
    }
    static QDBusMessage ActivatedSignal(const QString& session, const QString& id) {
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kPortalPath),
                                                         QLatin1String(kShortcutsInterface),
                                                         QStringLiteral("Activated"));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1234)
               << QVariantMap();
        return signal;
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        calls.push_back(message.member());
        if (message.member() == u"Get") return AnswerVersion(message);
        if (message.member() == u"CreateSession") return AnswerCreateSession(message);
        if (message.member() == u"BindShortcuts") return AnswerBind(message);
        if (message.member() == u"Close") {
            closed.push_back(message.path());
            bus_.send(message.createReply());
            return true;
        }
        return false;
    }

    QStringList calls;
    QVariantMap sessionOptions;
    QString sessionHandle;  // the session it made
    QString bindSignature, bindSession, parentWindow;
    QVariantMap bindOptions;
    std::vector<BoundShortcut> bound;
    QStringList closed;

private:
    bool AnswerVersion(const QDBusMessage& message) {
        if (behaviour_.probe == Answer::Silent) return true;
        if (behaviour_.version == 0 ||
            message.arguments().value(0).toString() != QLatin1String(kShortcutsInterface)) {
            bus_.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                         QStringLiteral("No such interface")));
            return true;
        }
        bus_.send(message.createReply(QVariant::fromValue(QDBusVariant(behaviour_.version))));
        return true;
    }

    bool AnswerCreateSession(const QDBusMessage& message) {
        sessionOptions = qdbus_cast<QVariantMap>(message.arguments().value(0));
        sessionHandle = QLatin1String(kPortalPath) + QStringLiteral("/session/") + Sender(message) +
                        u'/' +
                        sessionOptions.value(QStringLiteral("session_handle_token")).toString();
        Reply(message, behaviour_.createSession,
              {{QStringLiteral("session_handle"), sessionHandle}}, sessionOptions);
        return true;
    }

    bool AnswerBind(const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        bindSignature = message.signature();
        bindSession = qdbus_cast<QDBusObjectPath>(arguments.value(0)).path();
        QList<StandInShortcut> shortcuts;
        if (arguments.value(1).canConvert<QDBusArgument>())
            arguments.value(1).value<QDBusArgument>() >> shortcuts;
        QList<StandInShortcut> answer;
        for (const StandInShortcut& shortcut : shortcuts) {
            const QString trigger =
                shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
            bound.push_back({shortcut.id,
                             shortcut.properties.value(QStringLiteral("description")).toString(),
                             trigger});
            answer.append(
                {shortcut.id,
                 {{QStringLiteral("description"),
                   shortcut.properties.value(QStringLiteral("description"))},
                  {QStringLiteral("trigger_description"), QStringLiteral("Ctrl+") + trigger}}});
        }
        parentWindow = arguments.value(2).toString();
        bindOptions = qdbus_cast<QVariantMap>(arguments.value(3));
        Reply(message, behaviour_.bind,
              {{QStringLiteral("shortcuts"), QVariant::fromValue(answer)}}, bindOptions);
        return true;
    }

    // The caller's unique name as the portal puts it into object paths.
    static QString Sender(const QDBusMessage& message) {
        QString sender = message.service().mid(1);
        return sender.replace(u'.', u'_');
    }

    // The method's reply and the Response on the request object named by the caller's token.
    void Reply(const QDBusMessage& message, Answer how, const QVariantMap& results,
               const QVariantMap& options) {
        if (how == Answer::Silent) return;
        if (how == Answer::ErrorReply) {
            bus_.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"),
                                         QStringLiteral("stand-in failure")));
            return;
        }
        const QString request = QLatin1String(kPortalPath) + QStringLiteral("/request/") +
                                Sender(message) + u'/' +
                                options.value(QStringLiteral("handle_token")).toString();
        const uint code = how == Answer::Decline ? 1 : how == Answer::Fail ? 2 : 0;
        QDBusMessage response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << (code == 0 ? results : QVariantMap());
        const QDBusMessage reply =
            message.createReply(QVariant::fromValue(QDBusObjectPath(request)));
        if (how == Answer::RespondFirst) bus_.send(response);
        bus_.send(reply);
        if (how != Answer::RespondFirst) bus_.send(response);
    }

    QDBusConnection bus_;
    PortalBehaviour behaviour_;
};

struct ActionCalls {
    int start = 0;
    int stop = 0;
    int pause = 0;
    bool operator==(const ActionCalls&) const = default;
};

GlobalShortcuts::Actions CountingActions(ActionCalls& calls) {
    return {.start = [&calls] { ++calls.start; },
            .stop = [&calls] { ++calls.stop; },
            .pause = [&calls] { ++calls.pause; }};
}

class GlobalShortcutsTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(bus.Error(), "") << "no private session bus"; }

    // A stand-in portal on its own connection, registered under the portal's name.
    std::unique_ptr<StandInPortal> StartPortal(PortalBehaviour behaviour = {}) {
        auto portal = std::make_unique<StandInPortal>(bus.Connect(), behaviour);
        EXPECT_TRUE(portal->Register());
        return portal;
    }

    PrivateBus bus;
};

// Whether a finished attempt ended as expected; Waiting means it has not finished.
bool Settled(const GlobalShortcuts& shortcuts) {
    return shortcuts.GetState() != GlobalShortcuts::State::Waiting;
}

TEST_F(GlobalShortcutsTest, BindsF7F8F9AndRoutesOnlyItsOwnActivations) {
    // The portal may send the Response before the method's reply: it must not be missed.
    for (const Answer timing : {Answer::Respond, Answer::RespondFirst}) {
        SCOPED_TRACE(timing == Answer::Respond ? "response after reply" : "response first");
        auto portal = StartPortal({.createSession = timing, .bind = timing});
        ActionCalls calls;
        auto shortcuts = std::make_unique<GlobalShortcuts>(bus.Connect(), CountingActions(calls));
        ASSERT_TRUE(shortcuts->Start());
        EXPECT_EQ(shortcuts->GetState(), GlobalShortcuts::State::Waiting) << "nothing waits";
        ASSERT_TRUE(SpinUntil([&] { return Settled(*shortcuts); }, 10000));
        ASSERT_EQ(shortcuts->GetState(), GlobalShortcuts::State::Bound)
            << shortcuts->LastError().toStdString();

        EXPECT_FALSE(
            portal->sessionOptions.value(QStringLiteral("handle_token")).toString().isEmpty());
        EXPECT_FALSE(portal->sessionOptions.value(QStringLiteral("session_handle_token"))
                         .toString()
                         .isEmpty());
        EXPECT_EQ(shortcuts->SessionHandle(), portal->sessionHandle);
        EXPECT_EQ(portal->bindSignature.toStdString(), "oa(sa{sv})sa{sv}");
        EXPECT_EQ(portal->bindSession, portal->sessionHandle);
        EXPECT_EQ(portal->parentWindow, QString());
        EXPECT_FALSE(
            portal->bindOptions.value(QStringLiteral("handle_token")).toString().isEmpty());
        const std::vector<StandInPortal::BoundShortcut> expected = {
            {QStringLiteral("start"), QStringLiteral("开始录音"), QStringLiteral("F7")},
            {QStringLiteral("stop"), QStringLiteral("停止录音"), QStringLiteral("F8")},
            {QStringLiteral("pause"), QStringLiteral("暂停/继续"), QStringLiteral("F9")},
        };
        EXPECT_EQ(portal->bound, expected);

        // Each id calls its action.
        portal->EmitActivated(portal->sessionHandle, QStringLiteral("start"));
        portal->EmitActivated(portal->sessionHandle, QStringLiteral("stop"));
        portal->EmitActivated(portal->sessionHandle, QStringLiteral("pause"));
        ASSERT_TRUE(SpinUntil([&] { return calls.pause == 1; }, 5000));
        EXPECT_EQ(calls, (ActionCalls{1, 1, 1}));

        // Ignored: an unknown id, another session's shortcut, and the same signal from a
        // program that is not the portal. Signals arrive in order, so once the last "pause"
        // is counted the others have been seen.
        portal->EmitActivated(portal->sessionHandle, QStringLiteral("quit"));
        portal->EmitActivated(QStringLiteral("/org/freedesktop/portal/desktop/session/x/y"),
                              QStringLiteral("start"));
        QDBusConnection impostor = bus.Connect();
        impostor.send(
            StandInPortal::ActivatedSignal(portal->sessionHandle, QStringLiteral("stop")));
        // A round trip through the bus: the impostor's signal has been routed before it ends.
        ASSERT_TRUE(impostor.interface()->isServiceRegistered(QLatin1String(kPortalService)));
        portal->EmitActivated(portal->sessionHandle, QStringLiteral("pause"));
        ASSERT_TRUE(SpinUntil([&] { return calls.pause == 2; }, 5000));
        EXPECT_EQ(calls, (ActionCalls{1, 1, 2}));

        // Going away closes the session, so the desktop drops the keys.
        shortcuts.reset();
        EXPECT_TRUE(SpinUntil([&] { return !portal->closed.isEmpty(); }, 5000));
        EXPECT_EQ(portal->closed, QStringList{portal->sessionHandle});
    }
}

TEST_F(GlobalShortcutsTest, AMissingOrUnwillingPortalEndsTheAttemptAndCallsNothing) {
    using State = GlobalShortcuts::State;
    struct Case {
        const char* name;
        bool portalOnBus;
        PortalBehaviour behaviour;
        State expected;
    };
    const Case cases[] = {
        {"no portal on the bus", false, {}, State::Unavailable},
        {"portal without global shortcuts", true, {.version = 0}, State::Unavailable},
        {"session refused with an error",
         true,
         {.createSession = Answer::ErrorReply},
         State::Failed},
        {"session declined", true, {.createSession = Answer::Decline}, State::Refused},
        {"binding declined by the user", true, {.bind = Answer::Decline}, State::Refused},
        {"binding failed", true, {.bind = Answer::Fail}, State::Failed},
        {"binding refused with an error", true, {.bind = Answer::ErrorReply}, State::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<StandInPortal> portal;
        if (c.portalOnBus) portal = StartPortal(c.behaviour);
        ActionCalls calls;
        GlobalShortcuts shortcuts(bus.Connect(), CountingActions(calls));
        ASSERT_TRUE(shortcuts.Start());
        ASSERT_TRUE(SpinUntil([&] { return Settled(shortcuts); }, 10000));
        EXPECT_EQ(shortcuts.GetState(), c.expected) << shortcuts.LastError().toStdString();
        EXPECT_FALSE(shortcuts.LastError().isEmpty());
        if (!portal) continue;
        EXPECT_EQ(portal->calls.count(QStringLiteral("BindShortcuts")),
                  c.behaviour.createSession == Answer::Respond && c.behaviour.version > 0 ? 1 : 0);
        if (portal->sessionHandle.isEmpty()) continue;
        // A late or stray activation of a session that never bound does nothing.
        portal->EmitActivated(portal->sessionHandle, QStringLiteral("start"));
        Spin(200);
        EXPECT_EQ(calls, ActionCalls{});
    }
}

TEST_F(GlobalShortcutsTest, NothingWaitsForASilentPortalOrAMissingBus) {
    // Without a bus at all, Start() says so at once.
    {
        ActionCalls calls;
        GlobalShortcuts shortcuts(
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                          QStringLiteral("pelicap-shortcuts-test-nobus")),
            CountingActions(calls));
        EXPECT_FALSE(shortcuts.Start());
        EXPECT_EQ(shortcuts.GetState(), GlobalShortcuts::State::Unavailable);
        QDBusConnection::disconnectFromBus(QStringLiteral("pelicap-shortcuts-test-nobus"));
    }
    // A portal that stops answering at some step: Start() returns at once, the event loop
    // goes on while the answer is outstanding (the stand-in lives on this very thread, so a
    // blocking call would not even see the question arrive), and going away meanwhile is safe.
    struct Case {
        const char* name;
        PortalBehaviour behaviour;
        const char* lastCall;
    };
    const Case cases[] = {
        {"silent on the version", {.probe = Answer::Silent}, "Get"},
        {"silent on the session", {.createSession = Answer::Silent}, "CreateSession"},
        {"dialog never closed", {.bind = Answer::Silent}, "BindShortcuts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto portal = StartPortal(c.behaviour);
        ActionCalls calls;
        auto shortcuts = std::make_unique<GlobalShortcuts>(bus.Connect(), CountingActions(calls));
        ASSERT_TRUE(shortcuts->Start());
        EXPECT_EQ(shortcuts->GetState(), GlobalShortcuts::State::Waiting);
        ASSERT_TRUE(SpinUntil(
            [&] {
                return !portal->calls.isEmpty() &&
                       portal->calls.last() == QLatin1String(c.lastCall);
            },
            5000));
        Spin(50);
        EXPECT_EQ(shortcuts->GetState(), GlobalShortcuts::State::Waiting);
        shortcuts.reset();
        Spin(50);
    }
}

// The same stand-in portal in front of a real main window on the private sound server.
class GlobalShortcutsWindowTest : public AppTest {
protected:
    void SetUp() override {
        if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the test sound server fixture";
        ASSERT_EQ(bus.Error(), "") << "no private session bus";
        AppTest::SetUp();
    }
    PrivateBus bus;
};

TEST_F(GlobalShortcutsWindowTest, ActivationsDriveTheWindowAsItsKeysDo) {
    SaveChoices(0, 1, 0, OutputFolder());  // microphone, wav
    StandInPortal portal(bus.Connect(), {});
    ASSERT_TRUE(portal.Register());
    auto dlg = OpenMainWindow();
    CMainDlg* window = dlg.get();
    GlobalShortcuts shortcuts(bus.Connect(), WindowShortcutActions(&window));
    ASSERT_TRUE(shortcuts.Start());
    ASSERT_TRUE(SpinUntil([&] { return Settled(shortcuts); }, 10000));
    ASSERT_EQ(shortcuts.GetState(), GlobalShortcuts::State::Bound);
    Spin(300);
    const auto activate = [&](const char* id) {
        portal.EmitActivated(portal.sessionHandle, QLatin1String(id));
    };

    // F8 and F9 do nothing while idle.
    activate("stop");
    activate("pause");
    Spin(300);
    EXPECT_FALSE(dlg->IsRecording());

    DialogAnswerer answers;
    activate("start");
    ASSERT_TRUE(SpinUntil([&] { return dlg->IsRecording(); }, 5000));
    // F7 again does not stop it (the next "pause" is handled after it, so it has been seen).
    activate("start");
    activate("pause");
    ASSERT_TRUE(SpinUntil([&] { return !dlg->IsRunning(); }, 5000));
    EXPECT_TRUE(dlg->IsRecording());
    activate("pause");
    ASSERT_TRUE(SpinUntil([&] { return dlg->IsRunning(); }, 5000));
    Spin(500);

    answers.Queue(QStringLiteral("btn_dir_cancel"));  // the finished dialog: show the file
    activate("stop");
    ASSERT_TRUE(SpinUntil([&] { return !dlg->IsRecording(); }, 5000));
    ASSERT_TRUE(answers.WaitForDialogs(1, 30000));
    EXPECT_EQ(answers.Seen()[0].detail1.toStdString(), "录音已经完成！");
    EXPECT_FALSE(dlg->OutputPath().isEmpty());
    EXPECT_TRUE(QFile::exists(dlg->OutputPath()));

    // Once the window is gone from the program, activations reach nothing.
    window = nullptr;
    activate("start");
    Spin(300);
    EXPECT_FALSE(dlg->IsRecording());
    dlg->DestroyWindow();
}

}  // namespace
