// LaunchUpdater: hands over to the updater executable "AutoUpdate" beside our own executable.
//
// The updater receives two arguments, the version number and the product code, as separate
// arguments (no shell, so no text in them is ever interpreted). The program neither waits for
// it nor checks that it runs. Our open descriptors (the single-instance lock among them) are
// not inherited, so the updater can start a new copy of the program.
//
// Threads: the user-interface thread.
#pragma once

#include <sys/types.h>

#include <string>

#include "settings/app_profile.h"

// Starts the updater with the version number and product code of `profile`.
void LaunchUpdater(const AppProfile& profile);

// Starts <folder>/AutoUpdate with the two arguments; the child's process id, or -1 when it
// could not be started. The caller may reap it, LaunchUpdater does not.
pid_t StartUpdater(const std::string& folder, const std::string& versionNumber,
                   const std::string& productCode);
