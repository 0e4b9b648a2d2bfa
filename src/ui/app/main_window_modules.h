// The two optional modules the main window brings up: the crash catcher and the advertising
// strip (not built yet, always null).
//
// CMainDlg's constructor asks LoadMainWindowModules for them. The crash catcher is
// libcatchhelper.so from the program's folder (catch_helper_dll.h); when it is missing, lacks
// its export or gives no interface, the user is told which (one message) and the module is
// null, so the window runs without it. When a module exists, the window calls it at these
// points:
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
#include <string>

#include "settings/app_profile.h"

class SHostWnd;
class SWindow;

class ICrashCatcherModule {
public:
    virtual ~ICrashCatcherModule() = default;
    // Registers the window's uploader with the catcher, so a crash from now on is reported (and
    // reports left by earlier runs are offered again). False when the catcher has no manager.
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

// The modules found in the program's folder (/proc/self/exe's), by absolute path.
MainWindowModules LoadMainWindowModules(const AppProfile& profile);
// The same from `folder` (no trailing '/').
MainWindowModules LoadMainWindowModules(const AppProfile& profile, const std::string& folder);
