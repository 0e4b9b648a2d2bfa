// The two optional modules the main window brings up: the crash catcher and the advertising
// strip. Neither is built yet; this is where they plug in.
//
// CMainDlg's constructor asks LoadMainWindowModules for them (both null today, so the window
// runs without either). When a module exists, the window calls it at these points:
//   - crash catcher: RegisterUploader() first thing in the window's initialisation;
//   - advertising: at the end of the initialisation, when Enabled(), Attach() with the
//     `ui_ad` placeholder of the layout and the window; RunScript() for each script the page
//     side sends the window (the copy-data message); PrepareAdClick() when the page reports a
//     click.
//
// Threads: the user-interface thread.
#pragma once

#include <QString>
#include <memory>

class SHostWnd;
class SWindow;

class ICrashCatcherModule {
public:
    virtual ~ICrashCatcherModule() = default;
    virtual bool RegisterUploader() = 0;
};

class IAdvertisingModule {
public:
    virtual ~IAdvertisingModule() = default;
    virtual bool Enabled() const = 0;
    virtual void Attach(SWindow* strip, SHostWnd* window) = 0;
    virtual void RunScript(const QString& script) = 0;
    virtual void PrepareAdClick() = 0;
};

struct MainWindowModules {
    std::unique_ptr<ICrashCatcherModule> crashCatcher;
    std::unique_ptr<IAdvertisingModule> advertising;
};

// The modules found beside the executable; none yet.
inline MainWindowModules LoadMainWindowModules() {
    return {};
}
