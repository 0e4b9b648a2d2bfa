#include "ui/app/app_start.h"

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "online/request_signature.h"
#include "online/service_config.h"
#include "online/service_info.h"
#include "online/updater_launch.h"
#include "settings/app_profile.h"
#include "settings/debug_trace.h"
#include "ui/app/exit_signals.h"
#include "ui/app/global_shortcuts.h"
#include "ui/app/main_dlg.h"
#include "ui/app/single_instance.h"
#include "ui/app/update_commands.h"
#include "ui/app/window_control.h"
#include "ui/pelicap_ui.h"
#include "ui/toolkit/s_application.h"

namespace {

// Without any of these Qt cannot open a window and would abort; say so instead.
bool DisplayAvailable() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

}  // namespace

int RunRecorderApp(const AppProfile& startProfile, int argc, char** argv,
                   const RecorderStartOptions& options) {
    if (!DisplayAvailable()) {
        std::fprintf(stderr,
                     "pelicap: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                     "the command-line modes work without one, see pelicap --help\n");
        return 1;
    }
    SApplication app(argc, argv);
    // Ties the windows to pelicap.desktop (its name and icon on Wayland docks and task bars).
    QGuiApplication::setDesktopFileName(QStringLiteral("pelicap"));
    QString error;
    if (!InitPelicapUi(app, &error)) {
        std::fprintf(stderr, "pelicap: cannot load the windows' resources: %s\n",
                     error.toUtf8().constData());
        return 1;
    }

    SingleInstance instance;
    if (instance.Acquire() == SingleInstance::Role::Second) {
        DebugTrace("another copy runs; asking it to show its window\n");
        instance.AskFirstToRestore();
        return 0;
    }
    CMainDlg* mainWnd = nullptr;
    instance.SetRestoreHandler([&mainWnd] {
        DebugTrace("restore requested by a second copy\n");
        if (mainWnd) mainWnd->RestoreFromSecondInstance();
    });
    instance.SetRequestHandler(WindowRequestHandler(&mainWnd));

    AppProfile asked = startProfile;
    // The addresses the windows open, before the service check may replace them.
    ApplyServiceAddresses(TheServiceConfig(), asked);
    // The window shows what the service said; the check itself changes nothing else.
    const ServiceCheckResult check = CheckService(asked, TheServiceConfig(), MakeNonce());
    const AppProfile& profile = check.profile;
    if (StartupUpdatePrompt(profile)) {
        LaunchUpdater(profile);
        return 0;
    }

    auto dlg = std::make_unique<CMainDlg>(profile);
    if (!dlg->Create()) {
        std::fprintf(stderr, "pelicap: %s\n", dlg->GetLastError().toUtf8().constData());
        return 1;
    }
    dlg->SendMessage(WM_INITDIALOG);
    dlg->CenterWindow();
    dlg->ShowWindow(SW_SHOWNORMAL);
    mainWnd = dlg.get();
    if (options.startRecording) StartRecordingOnceRunning(&mainWnd);
    // Where the desktop portal offers global shortcuts, F7, F8 and F9 also work from other
    // windows; asked for in the background, and nothing changes where it is not offered.
    GlobalShortcuts shortcuts(QDBusConnection::sessionBus(), WindowShortcutActions(&mainWnd));
    shortcuts.Start();
    // A logout or kill quits as the tray's "退出" does: the recording is not lost.
    const ExitSignalWatcher exitSignals([&mainWnd] {
        DebugTrace("exit signal: quitting through the exit sequence\n");
        if (mainWnd) mainWnd->RequestExit(true);
    });
    const int code = app.Run(dlg.get());
    mainWnd = nullptr;
    // A quit (a logout, a signal) after an export failed must not read as success: the
    // recording is still in the temp folder.
    const bool exportFailed = dlg->ExportFailed();
    dlg.reset();
    return code == 0 && exportFailed ? 1 : code;
}
