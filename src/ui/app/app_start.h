// The recorder's start-up and shutdown: what `pelicap` without arguments runs.
//
// In order: the toolkit application with Pelicap's resources, named identifiers and the
// SProgress1 factory; the single-instance test (a second copy asks the first to restore its
// main window and ends with 0); the profile's web site and customer-service addresses; the
// service check; the update prompt (accepting hands over to the updater and ends with 0); the
// main window, centred and shown (and, when asked, a recording started once the loop runs); the
// requests of `pelicap toggle`, `pause`, `stop` and `status` answered (window_control.h); the
// message loop until the main window is destroyed (SIGTERM,
// SIGINT and SIGHUP quit through the window's exit sequence, so a recording is not lost). Then
// the main window and the application go, in that order.
//
// Threads: the process's main thread, which becomes the user-interface thread.
#pragma once

#include "settings/app_profile.h"

struct RecorderStartOptions {
    // Start a recording, as the record button does, once the main window is up (when this
    // copy is the first; a second copy only asks the first to show its window).
    bool startRecording = false;
};

// Returns the message loop's exit code, 0 for the early ends, 1 when there is no display or
// the resources cannot be loaded (with a message on standard error).
// `profile` is the one the program built at its start; the window gets the service check's copy.
int RunRecorderApp(const AppProfile& profile, int argc, char** argv,
                   const RecorderStartOptions& options = {});
