#include "ui/app/crash_reporter.h"

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "ui/app/catch_helper_dll.h"
#include "ui/app/dump_catch_upload.h"

namespace {

// Without any of these Qt cannot open a window and would abort; the outcome then goes to
// standard error.
bool DisplayAvailable() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

}  // namespace

int RunCrashReporter(const AppProfile& profile, int argc, char** argv) {
    std::unique_ptr<QApplication> app;
    if (DisplayAvailable()) app = std::make_unique<QApplication>(argc, argv);
    CCatchHelperDll catcher;
    IBLLDumpCatchMgr* manager =
        catcher.exportInterface() ? catcher.exportInterface()->GetDumpCatchMgr() : nullptr;
    if (!manager) return 1;
    CBLLDumpCatchUpload upload(profile);
    manager->DeliverPendingReports(&upload);
    return 0;
}
