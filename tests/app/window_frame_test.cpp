// Window frames: the shadow margin only where the desktop composites. Offscreen, the platform
// switch decides; on a real X server (Xvfb, started here on a free display and stopped by its
// process id), a stand-in compositor takes and gives back the compositing selection while a
// probe program watches its window change.
#include <signal.h>
#include <sys/prctl.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <optional>

#include "app_test_env.h"
#include "dialog_answerer.h"
#include "support/process.h"
#include "ui/toolkit/s_compositor.h"

namespace {

// The colour of the window's pixel at `at`, drawn as the window draws itself.
QColor PixelOf(SHostWnd& wnd, QPoint at) {
    return wnd.grab().toImage().pixelColor(at);
}

struct CompositorSwitch {
    explicit CompositorSwitch(bool on) { SCompositor::Instance().SetOverride(on); }
    ~CompositorSwitch() { SCompositor::Instance().SetOverride(std::nullopt); }
};

}  // namespace

using WindowFrameTest = AppTest;

TEST_F(WindowFrameTest, ShadowMarginOnlyWhereTheDesktopComposites) {
    const struct {
        const char* layout;
        int margin;  // the shadow margin of the layout (0: the skin itself is the frame)
    } cases[] = {{"XML_MAINWND", 10}, {"XML_TIP", 5},      {"XML_CLOSE", 5},
                 {"XML_ABOUT", 5},    {"XML_PROGRESS", 5}, {"XML_FLOW", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        CompositorSwitch compositing(true);
        SHostWnd wnd(QString::fromLatin1(c.layout));
        ASSERT_TRUE(wnd.Create()) << wnd.GetLastError().toStdString();
        EXPECT_TRUE(wnd.ShowsShadow());
        EXPECT_EQ(wnd.GetRoot()->GetContentRect().left(), c.margin);
        // The corner is see-through: the shadow (or the round corner) lets the desktop show.
        EXPECT_LT(PixelOf(wnd, QPoint(0, 0)).alpha(), 255);

        // The compositor goes away while the window is open: no margin, square opaque corners,
        // nothing black where the shadow was.
        SCompositor::Instance().SetOverride(false);
        EXPECT_FALSE(wnd.ShowsShadow());
        EXPECT_EQ(wnd.GetRoot()->GetContentRect(), wnd.GetRoot()->GetClientRect());
        for (const QPoint at : {QPoint(0, 0), QPoint(2, wnd.height() / 2),
                                QPoint(wnd.width() - 1, wnd.height() - 1)}) {
            const QColor pixel = PixelOf(wnd, at);
            EXPECT_EQ(pixel.alpha(), 255) << at.x() << "," << at.y();
            EXPECT_NE(pixel.rgb() & 0xffffff, 0u) << "black at " << at.x() << "," << at.y();
        }

        // And comes back.
        SCompositor::Instance().SetOverride(true);
        EXPECT_TRUE(wnd.ShowsShadow());
        EXPECT_EQ(wnd.GetRoot()->GetContentRect().left(), c.margin);
        wnd.DestroyWindow();
    }
}

TEST_F(WindowFrameTest, AMaximisedWindowHasNoShadowMargin) {
    CompositorSwitch compositing(true);
    auto dlg = OpenMainWindow();
    EXPECT_TRUE(dlg->ShowsShadow());
    dlg->ShowWindow(SW_SHOWMAXIMIZED);
    ASSERT_TRUE(SpinUntil([&] { return dlg->isMaximized(); }, 2000));
    EXPECT_FALSE(dlg->ShowsShadow());
    EXPECT_EQ(dlg->GetRoot()->GetContentRect(), dlg->GetRoot()->GetClientRect());
    dlg->ShowWindow(SW_RESTORE);
    ASSERT_TRUE(SpinUntil([&] { return !dlg->isMaximized(); }, 2000));
    EXPECT_TRUE(dlg->ShowsShadow());
    dlg->DestroyWindow();
}

namespace {

// Xvfb on the first free display from :71, stopped (by its process id) when this goes.
class PrivateXServer {
public:
    PrivateXServer() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty()) {
            error_ = "Xvfb is not installed (scripts/setup installs it)";
            return;
        }
        for (int n = 71; n < 100 && display_.isEmpty(); ++n) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            server_.setStandardOutputFile(QProcess::nullDevice());
            server_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
            server_.start(program, {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"),
                                    QStringLiteral("0"), QStringLiteral("1280x800x24"),
                                    QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!server_.waitForStarted(5000)) break;
            // Ready when its socket is there (or gone: another server took the number).
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            if (SpinUntil(
                    [&] {
                        return QFileInfo::exists(socket) || server_.state() == QProcess::NotRunning;
                    },
                    10000) &&
                server_.state() == QProcess::Running)
                display_ = QStringLiteral(":%1").arg(n);
        }
        if (display_.isEmpty()) error_ = "Xvfb did not start";
    }
    ~PrivateXServer() {
        if (server_.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(server_.processId()), SIGTERM);
            if (!server_.waitForFinished(5000)) server_.kill();
        }
    }
    const std::string& Error() const { return error_; }
    std::string Display() const { return display_.toStdString(); }

private:
    QProcess server_;
    QString display_;
    std::string error_;
};

}  // namespace

// On a real X server without a compositor the dialog's frame pixels, read back from the
// screen, are not black; a stand-in compositor taking the selection brings the shadow margin,
// and giving it back removes it again.
TEST(WindowFrameOnX, FollowsTheCompositorSelectionOwner) {
    PrivateXServer x;
    ASSERT_TRUE(x.Error().empty()) << x.Error();
    const ProcessResult probe = RunProcess(
        {BinFolder() + "/frame_probe"},
        {{"DISPLAY", x.Display()}, {"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", ""}}, 60);
    ASSERT_EQ(probe.exitCode, 0) << probe.out << probe.err;
    EXPECT_NE(probe.out.find("alone shadow=0 margin=0"), std::string::npos) << probe.out;
    EXPECT_EQ(probe.out.find("corner=#000000"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("composited shadow=1 margin=5"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("released shadow=0 margin=0"), std::string::npos) << probe.out;
}
