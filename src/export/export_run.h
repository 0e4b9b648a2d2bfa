// RunExport: turns a finished recording into its output file, independent of any window.
//
// In order: the request's preparation step, if any (a two-source recording mixes its sides into
// the input file; percent 0..30); then percent 30; the encoder chosen by the output's extension
// runs (29..99 through IProgressHandler); then percent 100, and OnExportFinished with success or an
// error text. Those last two always come, in that order, whatever failed before.
//
// The encoder writes a hidden sibling of the output file (".<name>-partial.<ext>") that is
// renamed to the final name only when the whole recording is in it, so a failed or interrupted
// export never leaves a half-written file under the final name. With keepExisting the rename
// never replaces a file: when the name is taken, the next free "<stem>-2.<ext>", "-3", ... is
// claimed, and ExportResult::outputPath names the file actually written.
//
// Threads: RunExport runs on the caller's thread (the window starts it on a worker thread and
// turns the listener calls into posted messages; the command line runs it on its worker thread
// and waits). Listener calls come on that same thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "export/audio_exporter.h"
#include "export/export_job.h"

using ExportProgress = std::function<void(int percent)>;

struct ExportResult {
    bool success = false;
    std::string errorText;   // empty on success
    std::string outputPath;  // the final file (exists only on success)
};

class IExportListener {
public:
    virtual ~IExportListener() = default;
    virtual void OnExportProgress(int percent) = 0;
    virtual void OnExportFinished(const ExportResult& result) = 0;
};

struct ExportRequest {
    ExportJob job;
    std::int32_t kbps = 128;  // the quality's bit rate; WAV ignores it
    // Run first, on the export's thread, to produce job.inputPath (a two-source recording mixes
    // its sides); reports percent 0..30. False with `error` set stops the export. May be empty.
    std::function<bool(const ExportProgress& progress, std::string& error)> prepare;
    // Never replace an existing file: take the next free name instead (recordings).
    bool keepExisting = false;
    // Raised to abandon the export (the command line on Ctrl-C); may stay null.
    const std::atomic<bool>* stopFlag = nullptr;
};

// Maps an encoder's byte counts onto the listener's percent (29..99); reports with a total of 0
// are skipped, since the final 100 follows in any case.
class ExportProgressRelay : public IProgressHandler {
public:
    explicit ExportProgressRelay(IExportListener& listener) : listener_(listener) {}
    bool OnReadProgress(const std::string&, std::int64_t, std::int64_t) override { return false; }
    bool OnWriteProgress(const std::string& name, std::int64_t done, std::int64_t total) override;

private:
    IExportListener& listener_;
};

ExportResult RunExport(const ExportRequest& request, IExportListener& listener,
                       AudioExporter& exporter);
