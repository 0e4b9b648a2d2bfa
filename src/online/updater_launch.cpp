/*
 * Builds the updater's path beside our executable and starts it with the version number and
 * product code.
 */
#include "online/updater_launch.h"

#include "online/program_spawn.h"
#include "online/service_config.h"
#include "settings/app_profile.h"
#include "settings/debug_trace.h"

pid_t StartUpdater(const std::string& folder, const std::string& versionNumber,
                   const std::string& productCode) {
    const std::string path = folder + "/AutoUpdate";
    pid_t pid = SpawnProgram({path, versionNumber, productCode}, false);
    // A failed start is only traced; the -1 still goes to the caller.
    if (pid < 0) DebugTrace("LaunchUpdater: cannot start %s", path.c_str());
    return pid;
}

void LaunchUpdater(const AppProfile& profile) {
    // The pid is dropped, so nothing here waits for or reaps the child.
    StartUpdater(ExecutableFolder(), profile.versionNumber, profile.productCode);
}
