/*
 * Builds the main window's crash-catcher and advertising modules from one program folder and hands
 * them out behind ICrashCatcherModule and IAdvertisingModule. LoadMainWindowModules constructs
 * each wrapper. It keeps the crash catcher only when its helper yields an interface, and ends the
 * process when the advertising bridge did not load. The crash wrapper points the dump manager at
 * the pelicap program in that folder and at the uploader. The advertising wrapper gives the strip
 * its address when enabled, then hands strip, window and callback to the bridge and binds its
 * script. Test builds can also inject one chosen fault.
 */
#include "ui/app/main_window_modules.h"

#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "online/advertising_url.h"
#include "online/request_signature.h"
#include "online/service_config.h"
#include "ui/app/advertise_ui.h"
#include "ui/app/catch_helper_dll.h"
#include "ui/app/crash_reporter.h"
#include "ui/app/dump_catch_upload.h"
#include "ui/toolkit/s_wke_webkit.h"
#include "ui/toolkit/wke_library.h"

#ifdef PELICAP_CRASH_TEST_SWITCH
void PelicapDeliberateFault(const char* kind);
#endif

namespace {

// The crash catcher with the window's uploader: a crash from now on is reported by a fresh
// `pelicap --crash-report` beside this program.
class CrashCatcherModule final : public ICrashCatcherModule {
public:
    // The folder is kept because RegisterUploader builds the reporter's path from it later.
    CrashCatcherModule(const AppProfile& profile, const std::string& folder)
        : folder_(folder), catcher_(folder), upload_(profile) {}

    // False when the helper gave no interface; LoadMainWindowModules then leaves crashCatcher
    // null.
    bool Loaded() const { return catcher_.exportInterface() != nullptr; }

    bool RegisterUploader() override {
        IBLLDumpCatchMgr* manager =
            catcher_.exportInterface() ? catcher_.exportInterface()->GetDumpCatchMgr() : nullptr;
        if (!manager) return false;
        // With folder "/opt/app" the reporter is "/opt/app/pelicap", which is why the folder must
        // have no trailing '/'.
        const std::string reporter = folder_ + "/pelicap";
        manager->SetReporter(reporter.c_str(), kCrashReportOption);
        manager->SetObserver(&upload_);
#ifdef PELICAP_CRASH_TEST_SWITCH
        // Test builds only: PELICAP_TEST_CRASH=segv|fpe|abort|terminate faults once the
        // window's message loop runs.
        if (const char* kind = std::getenv("PELICAP_TEST_CRASH"); kind && *kind) {
            const std::string chosen = kind;
            // The zero-delay timer fires only once the event loop runs, after registration has
            // returned; the lambda holds its own copy of the variable's text.
            QTimer::singleShot(0, [chosen] { PelicapDeliberateFault(chosen.c_str()); });
        }
#endif
        return true;
    }

private:
    // Declared before catcher_ and upload_, so it is initialised first, in the constructor list's
    // order.
    std::string folder_;
    CCatchHelperDll catcher_;
    CBLLDumpCatchUpload upload_;
};

// The advertising bridge, and the page in the strip when the service switched it on.
class AdvertisingModule final : public IAdvertisingModule {
public:
    AdvertisingModule(const AppProfile& profile, const std::string& folder)
        : profile_(profile), bridge_(folder) {}

    bool Loaded() const { return bridge_.Loaded(); }

    // Only exactly 1 enables; any other value leaves the strip's address unset.
    bool Enabled() const override { return profile_.advertisingFlag == 1; }

    void Attach(SWindow* strip, SHostWnd* window, IBLLAdvertiseUI* ui) override {
        // A strip of any other class gives a null view, yet the bridge is still given the window
        // and callback and binds its script.
        auto* view = strip && strip->IsClass(SWkeWebkit::kClassName)
                         ? static_cast<SWkeWebkit*>(strip)
                         : nullptr;
        if (view && Enabled()) {
            const std::string address =
                AdvertisingUrl(profile_, TheServiceConfig(), MakeNonce());
            view->SetAttribute(QStringLiteral("url"), QString::fromStdString(address));
        }
        bridge_.SetAdView(view);
        bridge_.SetOwnerWindow(window);
        bridge_.SetUiCallback(ui);
        bridge_.BindScript();
    }

    void RunScript(const QString& script) override {
        // Does nothing unless the library functions, the view and its web view all exist.
        const WkeFunctions* wke = Wke();
        SWkeWebkit* view = bridge_.GetAdView();
        if (wke && view && view->GetWebView())
            wke->wkeRunJSW(view->GetWebView(), script.toUtf8().constData());
    }

private:
    // A reference: the caller's AppProfile must outlive this module.
    const AppProfile& profile_;
    CBLLAdvertiseUI bridge_;
};

}  // namespace

#ifdef PELICAP_CRASH_TEST_SWITCH
namespace {
void (*volatile gThrowing)() = [] { throw std::runtime_error("deliberate fault & test=1"); };
void Unwinding() noexcept {
    gThrowing();  // an exception leaving a noexcept function: std::terminate
}
}  // namespace

// Outside any anonymous namespace, so a backtrace names it.
__attribute__((noinline)) void PelicapDeliberateFault(const char* kind) {
    const std::string_view chosen = kind;
    // Any other kind does nothing.
    if (chosen == "segv") {
        *static_cast<volatile int*>(nullptr) = 1;
    } else if (chosen == "fpe") {
        volatile int one = 1, zero = 0;  // both unknown, so a real division traps
        volatile int quotient = one / zero;
        (void)quotient;
    } else if (chosen == "abort") {
        std::abort();
    } else if (chosen == "terminate") {
        Unwinding();
    }
}
#endif

MainWindowModules LoadMainWindowModules(const AppProfile& profile, const std::string& folder) {
    MainWindowModules modules;
    auto catcher = std::make_unique<CrashCatcherModule>(profile, folder);
    if (catcher->Loaded()) modules.crashCatcher = std::move(catcher);
    auto advertising = std::make_unique<AdvertisingModule>(profile, folder);
    // std::_Exit skips atexit handlers and static destructors, so all C streams are flushed first
    // to keep the already printed message.
    if (!advertising->Loaded()) {
        // The program cannot run without its advertising library; the message was shown.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    modules.advertising = std::move(advertising);
    return modules;
}

MainWindowModules LoadMainWindowModules(const AppProfile& profile) {
    return LoadMainWindowModules(profile, ExecutableFolder());
}
