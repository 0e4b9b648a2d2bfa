// RunExport: turns a finished recording into its output file, independent of any window.
//
// In order: for a two-source recording, the capture engine aligns and mixes the sides (percent
// 0..30); then percent 30; the encoder chosen by the output's extension runs (29..99 through
// IProgressHandler); then percent 100, and OnExportFinished with success or an error text.
// Those last two always come, in that order, whatever failed before.
//
// The encoder writes a hidden sibling of the output file (".<name>-partial.<ext>") that is
// renamed to the final name only when the whole recording is in it, so a failed or interrupted
// export never leaves a half-written file under the final name.
//
// Threads: RunExport runs on the caller's thread (the window starts it on a worker thread and
// turns the listener calls into posted messages; the command line runs it on its worker thread
// and waits). Listener calls come on that same thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "export/audio_exporter.h"
#include "export/export_job.h"

class CaptureEngine;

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
    // Set for a two-source recording: the engine whose sides are mixed into job.inputPath.
    CaptureEngine* mixingEngine = nullptr;
    int loopbackRate = 0;  // the rate the sides were recorded at (mixing only)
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
