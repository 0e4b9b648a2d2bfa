/*
 * Starts a child with posix_spawn or posix_spawnp, closing every descriptor from 3 upward in it
 * and passing the current environment.
 */
#include "online/program_spawn.h"

#include <spawn.h>

extern char** environ;

pid_t SpawnProgram(const std::vector<std::string>& argv, bool searchPath) {
    if (argv.empty()) return -1;
    // The copies give the writable char* array that the spawn calls take; a null entry ends it.
    std::vector<std::string> copies = argv;
    std::vector<char*> pointers;
    for (std::string& arg : copies) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    int rc = (searchPath ? posix_spawnp : posix_spawn)(&pid, pointers[0], &actions, nullptr,
                                                       pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}
