// Placeholder until this command's subsystem is built.
#include <cstdio>

#include "cli/commands.h"

int RunDevicesCommand(int /*argc*/, char** argv) {
    std::fprintf(stderr, "pelicap: %s is not available in this build\n", argv[0]);
    return 1;
}
