/*
 * Provides the shared harness for the application tests. main builds one application with the
 * program's resources on the offscreen platform and routes file, http and https openings to a
 * single catcher. Each test's SetUp and TearDown point that catcher at the test's own list.
 * Helpers build the main window as start-up does, find named controls and read their text, skin or
 * enabled state, and press keys.
 */
#include "app_test_env.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QTest>
#include <cstdlib>

#include "dialog_answerer.h"
#include "settings/app_profile.h"
#include "settings/settings_store.h"
#include "ui/pelicap_ui.h"
#include "ui/toolkit/s_application.h"

namespace {

// Receives what the program hands to the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Null between tests, so openings requested then are dropped instead of recorded.
    std::vector<QUrl>* sink = nullptr;
public slots:
    void Open(const QUrl& url) {
        if (sink) sink->push_back(url);
    }
};

// Set once in main before any test runs; SetUp and TearDown dereference it.
UrlCatcher* g_catcher = nullptr;

}  // namespace

void AppTest::SetUp() {
    // The home is switched first, so the runtime folder, profile and output folder below are all
    // made inside it.
    home.UseAsHome();
    const std::string runtime = home.File("runtime");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(runtime)));
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    profile = LoadProfile();
    CompleteProfile(profile);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(OutputFolder())));
    // From here on, every opening the program asks for lands in this test's opened list.
    g_catcher->sink = &opened;
}

void AppTest::TearDown() {
    // The catcher is detached before the test's list is destroyed.
    g_catcher->sink = nullptr;
    // Windows closed by the test are gone; let their deferred deletions run.
    Spin(20);
}

std::unique_ptr<CMainDlg> AppTest::OpenMainWindow(CaptureEngine* engine) {
    auto dlg = std::make_unique<CMainDlg>(profile, engine);
    EXPECT_TRUE(dlg->Create()) << dlg->GetLastError().toStdString();
    // Follows the start-up order: create, send the init message, centre, show, then spin briefly
    // so the first events and paints run.
    dlg->SendMessage(WM_INITDIALOG);
    dlg->CenterWindow();
    dlg->ShowWindow(SW_SHOWNORMAL);
    Spin(20);
    return dlg;
}

void AppTest::SaveChoices(int select, int type, int qual, const std::string& route) {
    const SettingsStore store;
    store.SetSelect(select);
    store.SetType(type);
    store.SetQual(qual);
    store.SetRoute(route);
}

QString TextOf(const SHostWnd& wnd, const char* name) {
    SWindow* window = wnd.FindChildByName(QString::fromLatin1(name));
    // A missing control gives "<missing>", so an assertion shows that text instead of
    // dereferencing null; SkinOf does the same.
    return window ? window->GetWindowText() : QStringLiteral("<missing>");
}

QString SkinOf(const SHostWnd& wnd, const char* name) {
    SWindow* window = wnd.FindChildByName(QString::fromLatin1(name));
    return window ? window->GetAttribute(QStringLiteral("skin")) : QStringLiteral("<missing>");
}

bool IsEnabled(const SHostWnd& wnd, const char* name) {
    SWindow* window = wnd.FindChildByName(QString::fromLatin1(name));
    // A missing control counts as not enabled.
    return window && !window->IsDisabled(true);
}

void PressKey(SHostWnd& wnd, int key) {
    wnd.activateWindow();
    // The window is activated first so that its accelerators see the key.
    QApplication::setActiveWindow(&wnd);
    QTest::keyClick(&wnd, static_cast<Qt::Key>(key));
}

void SetFolderOpenerPresent(bool present) {
    if (present)
        QDesktopServices::setUrlHandler(QStringLiteral("file"), g_catcher, "Open");
    else
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // This is set before the application is constructed, which is when Qt picks its platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Each test gives itself a runtime folder; until then, one of the run's own.
    static TempDir runtime;
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    // No desktop services: a revealed file falls back to opening its folder, which we catch.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // These are static because QApplication keeps references to argc and argv for its lifetime.
    // Only the program name is passed, leaving Google Test's arguments out.
    static int qtArgc = 1;
    static char* qtArgv[] = {argv[0], nullptr};
    SApplication app(qtArgc, qtArgv);
    QString error;
    if (!InitPelicapUi(app, &error)) {
        fprintf(stderr, "cannot load the resources: %s\n", error.toUtf8().constData());
        return 1;
    }
    UrlCatcher catcher;
    g_catcher = &catcher;
    // The handlers stay registered for the whole run, and the catcher drops URLs while no sink is
    // set.
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "Open");
    // The offscreen platform cannot raise windows; that is expected here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context,
                              const QString& text) {
        // Only the raise() warning is silenced; every other message is printed in Qt's log format.
        if (text.contains(u"does not support raise()")) return;
        fprintf(stderr, "%s\n", qFormatLogMessage(type, context, text).toLocal8Bit().constData());
    });
    const int result = RUN_ALL_TESTS();
    // The handlers are removed before the catcher goes out of scope.
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    return result;
}

#include "app_test_env.moc"
