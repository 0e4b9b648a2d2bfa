// Small helpers for the capture benchmarks: a private data folder, child processes, clocks.
#pragma once

#include <string>
#include <vector>

// A fresh folder under /tmp, used as XDG_DATA_HOME and HOME for this process.
std::string UsePrivateHome();
// Runs argv (argv[0] looked up on PATH) and waits; the exit code, or -1.
int Run(const std::vector<std::string>& argv);
// Starts argv in the background; its PID, or -1.
int Spawn(const std::vector<std::string>& argv);
double WallSeconds();
// User + system CPU seconds of this process (all threads), or of its waited-for children.
double CpuSeconds(bool children = false);
