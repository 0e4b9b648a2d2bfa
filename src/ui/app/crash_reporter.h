// The crash reporter: `pelicap --crash-report`, a hidden mode that the crash catcher starts as
// a fresh process after a crash, and again at the next start of the window while reports are
// pending in <data>/Pelicap/crash/.
//
// It loads the catcher as the window does and hands every pending report to a
// CBLLDumpCatchUpload, which uploads it and shows the outcome (a box where there is a display,
// standard error elsewhere). Reports the log server did not take stay for the next start.
//
// Threads: the process's main thread, which is also the user-interface thread of the boxes.
#pragma once

#include "settings/app_profile.h"

inline constexpr const char* kCrashReportOption = "--crash-report";

// argv[0] is "--crash-report". Returns 0 when the pending reports were offered, 1 when the
// catcher could not be loaded.
int RunCrashReporter(const AppProfile& profile, int argc, char** argv);
