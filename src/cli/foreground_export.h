// Running an export from the command line: a progress bar on standard error and Ctrl-C.
//
// RunForegroundExport runs the export on a worker thread while the calling thread waits for it
// or for SIGINT, SIGTERM or SIGHUP, which abandon it: the encoder stops at its next block and the partial
// file is removed, so nothing half-written is left under the final name.
//
// Threads: the command's main thread. BlockStopSignals must run before any other thread starts
// (the capture engine's included), so that the signals reach only the waiting thread.
#pragma once

#include <signal.h>

#include "export/export_run.h"

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (and every thread it starts later).
void BlockStopSignals();
sigset_t StopSignals();

// Draws "[#####     ]  45%" on standard error while it is a terminal; silent otherwise.
class ConsoleExportListener : public IExportListener {
public:
    ConsoleExportListener();
    void OnExportProgress(int percent) override;
    void OnExportFinished(const ExportResult& result) override;

private:
    bool terminal_;
    int shown_ = -1;
};

ExportResult RunForegroundExport(ExportRequest request);

// Parses a whole decimal integer in [low, high]; false for anything else.
bool ParseIntOption(const char* text, long low, long high, long& value);
