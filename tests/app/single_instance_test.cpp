// One recorder per user: the lock and socket hand-over in-process, and the real program started
// twice.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include "app_test_env.h"
#include "dialog_answerer.h"
#include "settings/app_profile.h"
#include "support/process.h"
#include "ui/app/single_instance.h"

using SingleInstanceTest = AppTest;

TEST_F(SingleInstanceTest, SecondCopyAsksTheFirstToRestoreItsWindow) {
    const QString folder = QString::fromStdString(home.File("runtime"));
    auto dlg = OpenMainWindow();
    int requests = 0;
    {
        // Every copy in this test shares one folder, so the lock and socket are the same ones; the
        // error text is printed only if the first copy fails to take the lock.
        SingleInstance first(folder);
        ASSERT_EQ(first.Acquire(), SingleInstance::Role::First) << first.LastError().toStdString();

        // While the first copy has no main window yet, a request changes nothing.
        SingleInstance early(folder);
        ASSERT_EQ(early.Acquire(), SingleInstance::Role::Second);
        EXPECT_TRUE(early.AskFirstToRestore());
        // No handler exists yet, so the early request arrives with nothing to run and cannot raise
        // the count.
        Spin(100);

        first.SetRestoreHandler([&] {
            ++requests;
            dlg->RestoreFromSecondInstance();
        });
        // Minimising first lets the later checks show that the request both shows and un-minimises
        // the window.
        dlg->ShowWindow(SW_MINIMIZE);
        Spin(50);
        SingleInstance second(folder);
        ASSERT_EQ(second.Acquire(), SingleInstance::Role::Second);
        EXPECT_TRUE(second.AskFirstToRestore());
        // The request arrives through the event loop, so the count is awaited for up to 5000 ms
        // while it spins.
        ASSERT_TRUE(SpinUntil([&] { return requests == 1; }, 5000));
        EXPECT_TRUE(dlg->IsWindowVisible());
        EXPECT_FALSE(dlg->isMinimized());
    }
    // The lock goes with its holder: the next copy is the first again, and replaces the
    // socket file the old one left behind.
    SingleInstance next(folder);
    // Leaving the scope destroyed first, early and second; a new First role shows the lock was
    // released with its holder.
    EXPECT_EQ(next.Acquire(), SingleInstance::Role::First);
    SingleInstance after(folder);
    ASSERT_EQ(after.Acquire(), SingleInstance::Role::Second);
    int nextRequests = 0;
    next.SetRestoreHandler([&] { ++nextRequests; });
    EXPECT_TRUE(after.AskFirstToRestore());
    // The new first copy's handler receiving the request shows that its socket is the one served.
    EXPECT_TRUE(SpinUntil([&] { return nextRequests == 1; }, 5000));
    dlg->DestroyWindow();
}

TEST_F(SingleInstanceTest, ProgramStartedTwiceKeepsOneWindow) {
    const QString runtime = QString::fromStdString(home.File("runtime"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Only the first copy gets PELICAP_TRACE, and its standard error is later searched for the
    // restore request.
    env.insert(QStringLiteral("PELICAP_TRACE"), QStringLiteral("1"));
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QString::fromStdString(BinFolder() + "/pelicap"), {});
    ASSERT_TRUE(first.waitForStarted(5000));
    // The socket file appearing in the runtime folder is taken as the sign that the first copy is
    // up.
    const QString socket = runtime + QStringLiteral("/Pelicap.exe");
    ASSERT_TRUE(SpinUntil([&] { return QFile::exists(socket); }, 15000))
        << first.readAllStandardError().toStdString();

    std::map<std::string, std::string> childEnv = {{"QT_QPA_PLATFORM", "offscreen"},
                                                   {"XDG_RUNTIME_DIR", runtime.toStdString()}};
    // The second copy shares the runtime folder, so it should hand over its request and exit with
    // 0 while the first keeps running.
    const ProcessResult second = RunProcess({BinFolder() + "/pelicap"}, childEnv, 20);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(first.state(), QProcess::Running) << "the first copy keeps running";
    QByteArray trace;
    EXPECT_TRUE(SpinUntil(
        [&] {
            // Each read drains only what is buffered, so output is collected across polls before
            // the search.
            trace += first.readAllStandardError();
            return trace.contains("restore requested");
        },
        10000))
        << trace.toStdString();
    // The first copy never quits by itself, so it is killed to end the test.
    first.kill();
    first.waitForFinished(5000);
}

TEST_F(SingleInstanceTest, TerminationSignalQuitsThroughTheExitSequence) {
    const QString runtime = QString::fromStdString(home.File("runtime"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QString::fromStdString(BinFolder() + "/pelicap"), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    ASSERT_TRUE(
        SpinUntil([&] { return QFile::exists(runtime + QStringLiteral("/Pelicap.exe")); }, 15000));
    Spin(300);            // the window is up once the socket exists; let it finish its start
    // A normal exit with code 0 shows SIGTERM went through the program's own exit rather than
    // ending the process outright.
    program.terminate();  // SIGTERM
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // The exit sequence saved the choices.
    const std::string config = ReadFileText(ConfigFilePath());
    // The "[Conf]" section and the "route" key in the config file show the exit sequence saved the
    // choices.
    EXPECT_NE(config.find("[Conf]"), std::string::npos) << config;
    EXPECT_NE(config.find("route"), std::string::npos);
}
