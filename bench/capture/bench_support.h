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
// User + system CPU seconds of a running process (any PID), from /proc; 0 when it is gone.
double ProcessCpuSeconds(int pid);
// Sends `signal` to the child `pid` and waits for it to end (nothing for pid <= 0).
void Stop(int pid, int signal);
