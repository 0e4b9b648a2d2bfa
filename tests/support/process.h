// Runs a child process and collects its exit code, standard output and standard error.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ProcessResult {
    int exitCode = -1;  // -1 when the program could not start or was killed
    std::string out;
    std::string err;
};

// Runs `argv` (argv[0] is a path) without a shell; `env` entries override the environment
// (an empty value unsets the variable). Kills the child after `timeoutSeconds`.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {},
                         double timeoutSeconds = 60);

// The folder of built programs (build/bin), given to the tests by CMake.
std::string BinFolder();
