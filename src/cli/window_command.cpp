// pelicap without arguments: the recorder's windows. `pelicap --start-recording` (internal, used
// by `pelicap toggle` when no window runs) also starts a recording once the window is up.
#include <cstring>

#include "cli/commands.h"
#include "ui/app/app_start.h"

int RunWindowCommand(const AppProfile& profile, int argc, char** argv) {
    RecorderStartOptions options;
    if (argc == 2 && std::strcmp(argv[1], "--start-recording") == 0) {
        options.startRecording = true;
        argc = 1;  // the toolkit sees the plain program
    }
    return RunRecorderApp(profile, argc, argv, options);
}
