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
// A recording encoded while it was made (session/live_encoder.h) comes with finishLive: its
// hidden partial file is finished and claimed as above instead of encoding the recording again
// (percent 30, then the rest of 29..99 quickly, then 100). When it cannot be used, the export
// runs as without it, and the listener sees no difference but the time.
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
    bool live = false;       // it is the file encoded while recording (no encoding after it)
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
    // Run first, on the export's thread, when the recording was encoded while it was made:
    // finishes that encoding (reporting percent 29..99) and gives its hidden partial file,
    // complete, for the claim of the final name. The empty text (with `why` set) when it cannot
    // be used: then `prepare` and the encoder run as without it. May be empty.
    std::function<std::string(const ExportProgress& progress, std::string& why)> finishLive;
};

// The hidden sibling an output file is written under until it is complete:
// ".<stem>-partial.<ext>" in the same folder.
std::string PartialPathFor(const std::string& outputPath);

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
