// The modules the main window brings up: the crash catcher and the advertising bridge.
//
// CMainDlg's constructor asks LoadMainWindowModules for them. The crash catcher is
// libcatchhelper.so from the program's folder (catch_helper_dll.h); when it is missing, lacks
// its export or gives no interface, the user is told which (one message) and the module is
// null, so the window runs without it. The advertising bridge needs libadv.so from the same
// folder (advertise_ui.h); without it (or its exports) the user is told and the process ends
// at once with exit code 0, before any window shows. The window calls the modules at these
// points:
//   - crash catcher: RegisterUploader() first thing in the window's initialisation;
//   - advertising: at the end of the initialisation, Attach() with the `ui_ad` strip, the
//     window and the window's IBLLAdvertiseUI: the strip gets the signed advertising address
//     when Enabled() (the service switched advertising on), and "adClick" is bound either
//     way; RunScript() for each script the bridge sends the window (the copy-data message).
//
// Threads: the user-interface thread.
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "settings/app_profile.h"

class IBLLAdvertiseUI;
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
    // The advertising page is shown (the profile's advertising flag is 1).
    virtual bool Enabled() const = 0;
    virtual void Attach(SWindow* strip, SHostWnd* window, IBLLAdvertiseUI* ui) = 0;
    // Runs `script` in the strip's page.
    virtual void RunScript(const QString& script) = 0;
};

struct MainWindowModules {
    std::unique_ptr<ICrashCatcherModule> crashCatcher;
    std::unique_ptr<IAdvertisingModule> advertising;
};

// The modules found in the program's folder (/proc/self/exe's), by absolute path.
MainWindowModules LoadMainWindowModules(const AppProfile& profile);
// The same from `folder` (no trailing '/').
MainWindowModules LoadMainWindowModules(const AppProfile& profile, const std::string& folder);
