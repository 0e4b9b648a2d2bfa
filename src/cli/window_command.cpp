// pelicap without arguments: the recorder's windows.
#include "cli/commands.h"
#include "ui/app/app_start.h"

int RunWindowCommand(int argc, char** argv) {
    return RunRecorderApp(argc, argv);
}
