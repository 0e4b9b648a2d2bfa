// The part of the crash catcher that runs inside a crashed process.
//
// PrepareCrashReports runs once, in a normal context, and computes everything the signal
// handler needs (folder, program path, reporter command) into fixed buffers, creates the
// report folder and warms up the unwinder. WriteCrashReport and StartReporter are then called
// from the signal handler and use only async-signal-safe calls: no allocation, no locks, no
// stdio.
//
// Threads: PrepareCrashReports and ArmReporter on one thread before any crash; the rest from a
// signal handler on the crashing thread.
#pragma once

#include <signal.h>

// Creates <data>/Pelicap/crash/ and fills the buffers. False when the folder cannot be made
// (crashes are then not written, but still end the process as before).
bool PrepareCrashReports();
// The folder with its trailing '/', or "" before PrepareCrashReports succeeded.
const char* CrashReportFolder();

// Remembers the reporter command; from then on StartReporter starts it.
void ArmReporter(const char* program, const char* option);
bool ReporterArmed();
const char* ReporterProgram();
const char* ReporterOption();

// A line that the next report carries (the uncaught exception before std::terminate aborts).
// Called in a normal context, before the signal.
void SetCrashNote(const char* text);

// Writes "crash-<time>-<pid>.report" (through a temporary name, so a reader never sees half a
// report). Async-signal-safe.
void WriteCrashReport(int signal, const siginfo_t* info);
// Starts the reporter as a detached process when armed. Async-signal-safe.
void StartReporter();
