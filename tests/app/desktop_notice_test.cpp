// The desktop notification of a finished export: sent to a stand-in notification service on a
// private session bus, with the file's name and folder; a click on it reveals the file; with no
// service on the bus nothing is sent and nothing else happens.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFileInfo>

#include "app_test_env.h"
#include "dialog_answerer.h"
#include "private_bus.h"
#include "ui/app/desktop_notice.h"

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";

// org.freedesktop.Notifications as far as Notify goes: it records each call and answers with
// the next number.
class StandInNotifications : public QDBusVirtualObject {
public:
    explicit StandInNotifications(QDBusConnection bus) : bus_(std::move(bus)) {}
    ~StandInNotifications() override {
        bus_.unregisterService(QLatin1String(kService));
        bus_.unregisterObject(QLatin1String(kPath));
    }
    bool Register() {
        return bus_.registerVirtualObject(QLatin1String(kPath), this) &&
               bus_.registerService(QLatin1String(kService));
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.member() != u"Notify") return false;
        calls.push_back(message.arguments());
        bus_.send(message.createReply(QVariant::fromValue(uint(calls.size()))));
        return true;
    }
    // A click on notification `id`.
    void Click(uint id) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QLatin1String(kPath), QLatin1String(kService), QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        bus_.send(signal);
    }

    std::vector<QVariantList> calls;

private:
    QDBusConnection bus_;
};

}  // namespace

using DesktopNoticeTest = AppTest;

TEST_F(DesktopNoticeTest, AFinishedExportIsAnnouncedAndAClickRevealsTheFile) {
    PrivateBus bus;
    ASSERT_TRUE(bus.Error().empty()) << bus.Error();
    StandInNotifications service(bus.Connect());
    ASSERT_TRUE(service.Register());
    const QString file =
        QString::fromStdString(OutputFolder()) + QStringLiteral("/pelicap_2024-03-05-14-07-09.mp3");

    DesktopNotice notice(bus.Connect());
    ASSERT_TRUE(notice.Announce(QStringLiteral("录音已经完成！"), file));
    ASSERT_TRUE(SpinUntil([&] { return !service.calls.empty(); }, 5000));
    const QVariantList& call = service.calls[0];
    ASSERT_EQ(call.size(), 8);
    EXPECT_EQ(call[3].toString().toStdString(), "录音已经完成！");         // summary
    EXPECT_TRUE(call[4].toString().contains(QFileInfo(file).fileName()));  // body: the file
    EXPECT_TRUE(call[4].toString().contains(QFileInfo(file).absolutePath()));
    EXPECT_TRUE(call[5].toStringList().contains(QStringLiteral("default")));  // clickable

    // A click on another program's notification does nothing; on ours it reveals the file
    // (no file manager on this bus: its folder opens).
    opened.clear();
    Spin(100);  // our number has come back
    service.Click(99);
    service.Click(1);
    ASSERT_TRUE(SpinUntil([&] { return !opened.empty(); }, 5000));
    EXPECT_EQ(notice.LastRevealed(), file);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile(), QFileInfo(file).absolutePath());
}

TEST_F(DesktopNoticeTest, WithoutANotificationServiceNothingIsSent) {
    PrivateBus bus;
    ASSERT_TRUE(bus.Error().empty()) << bus.Error();
    DesktopNotice notice(bus.Connect());
    EXPECT_FALSE(notice.Announce(QStringLiteral("录音已经完成！"), QStringLiteral("/tmp/x.mp3")));
    // And with no session bus at all (the tests run without one).
    DesktopNotice noBus;
    EXPECT_FALSE(noBus.Announce(QStringLiteral("录音已经完成！"), QStringLiteral("/tmp/x.mp3")));
}
