// RecordingSession: one recording at a time, from the checks before capture to the export
// request, for the main window and `pelicap record`.
//
// Start() checks the folder and the bit rate, takes the per-user recording lock, finds the
// devices afresh (an index from an earlier list may name another device by now, and a device's
// rate may have changed), checks that the chosen source has its devices, and starts the capture
// engine; a recording in the temp folder that was never exported is moved to recovery/ first
// (see recovery.h). Stop() stops the capture and keeps its write error. PrepareExport() builds the
// export request from what the engine actually recorded (its rates and channel counts), for the
// format and bit rate chosen at that moment; the export never replaces an existing file. Finish()
// releases the lock once the export has ended.
//
// Given the format at the start, the recording is also encoded while it runs (live_encoder.h):
// PrepareExport then hands that encoding to the export when the format, quality and folder are
// still those of the start, and drops it otherwise (the export encodes after the stop, as
// without it).
//
// Problems come back as SessionReport values; session_texts.h has their texts.
//
// Threads: one control thread (the window's or the command line's). The prepare step of the
// request runs on the export's thread, after Stop() and before Finish().
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "capture/capture_engine.h"
#include "export/export_run.h"
#include "session/live_encoder.h"
#include "settings/recording_lock.h"

enum class SessionProblem {
    None,
    FolderInvalid,       // the chosen folder text is empty or names no folder
    ExportFolder,        // the export sub-folder cannot be created or written
    BadBitRate,          // the quality's bit rate is outside what the encoders take
    NoMicrophone,        // the source needs a microphone and none was found
    NoLoopback,          // the source needs the computer's sound and no loopback was found
    RecordingElsewhere,  // another recording of this user holds the lock
    CannotLock,          // the lock file cannot be used
    CannotStart,         // the capture did not start
    NoSound,             // the capture ended without receiving anything
};

// The warnings about the recorded sound (see CaptureEngine::signalReport): no sound once the
// watched side has delivered only digital silence for this long; clipping from a full-scale
// sample until this long after the last one.
inline constexpr double kNoSoundWarningSeconds = 5.0;
inline constexpr double kClipHoldSeconds = 2.0;

// A warning that stands for a while: told as it starts and as it clears.
enum class WarningChange { None, Started, Cleared };

// Problems that arise while a recording runs, each told once per recording; the warnings each
// time they start or clear.
struct SessionNotices {
    std::string writeFailure;     // a block could not be written (the disk is full, ...)
    std::string captureLost;      // a side's capture ended by itself (device or server gone)
    bool deviceSwitched = false;  // a side moved to another device and records on
    bool reconnected = false;     // the sound server came back and the recording goes on
    WarningChange noSound = WarningChange::None;   // only digital silence comes
    WarningChange clipping = WarningChange::None;  // the sound reaches full scale

    bool any() const {
        return !writeFailure.empty() || !captureLost.empty() || deviceSwitched || reconnected ||
               noSound != WarningChange::None || clipping != WarningChange::None;
    }
};

struct SessionReport {
    SessionProblem problem = SessionProblem::None;
    std::string detail;  // the system's reason, where there is one

    bool ok() const { return problem == SessionProblem::None; }
};

class RecordingSession {
public:
    // Records with `engine`, which must outlive the session.
    explicit RecordingSession(CaptureEngine& engine);

    // Checks the folder text `route` (which must name an existing folder) and that the export
    // folder below it is, or can be made, a writable folder (nothing is created here).
    static SessionReport CheckFolder(const std::string& route);
    static SessionReport CheckBitRate(std::int32_t kbps);
    // The device check for `source` on the devices of the last discovery.
    static SessionReport CheckDevices(SourceMode source, const CaptureDevices& devices);

    // Finds the devices afresh without recording (the window's source list and checks).
    const CaptureDevices& Discover();

    // Checks, locks, discovers and starts. On success Recording() is true and BaseName() is
    // the name the file will get. With the format's `extension` the recording is encoded while
    // it runs (into the export folder, made now); without it, only after the stop.
    SessionReport Start(SourceMode source, const std::string& route, std::int32_t kbps,
                        const std::string& extension = {});
    void Pause();
    void Resume();
    // Stops the capture (paused first). NoSound when nothing came: the lock is released then,
    // and there is nothing to export. Otherwise the session waits for PrepareExport/Finish.
    SessionReport Stop();
    // The export request for `route`, the format `extension` and `kbps`. ExportFolder or
    // BadBitRate when those no longer hold (the recording then stays in the temp folder).
    SessionReport PrepareExport(const std::string& route, const std::string& extension,
                                std::int32_t kbps, ExportRequest& request);
    // The export has ended (or will not run): releases the lock. The front end reports the
    // export's result with NoteExportEnded (recovery.h) first, so that a successful export
    // marks the recording exported and the next start does not keep it.
    void Finish();

    // What went wrong since the last call, while recording or paused: polled by the front end
    // (the window's clock, the command line's wait) to tell the user as it happens. Each poll
    // first lets the engine keep the capture going (CaptureEngine::maintain()).
    SessionNotices NewNotices();

    bool Recording() const { return recording_; }
    bool Paused() const { return paused_; }
    bool HoldsLock() const { return lock_.Held(); }
    SourceMode Source() const { return source_; }
    const CaptureDevices& Devices() const { return devices_; }
    const std::string& BaseName() const { return baseName_; }
    // Why part of the recording is missing (set by Stop()); empty when everything was written.
    const std::string& WriteError() const { return writeError_; }
    // Which capture ended by itself during the recording (set by Stop()); empty when none did.
    const std::string& CaptureLost() const { return captureLost_; }
    CaptureEngine& Engine() const { return engine_; }
    // The encoding made while recording, until PrepareExport hands it on; null without one.
    const LiveEncoder* Live() const { return live_.get(); }
    // For the recordings started from now on (tests and benchmarks bound the backlog).
    void SetLiveEncoderOptions(LiveEncoderOptions options) { liveOptions_ = std::move(options); }

private:
    // The sound the export will receive, as the engine records it.
    PcmFormat RecordedFormat() const;
    void StartLiveEncoder(const std::string& route, const std::string& extension,
                          std::int32_t kbps);

    CaptureEngine& engine_;
    RecordingLock lock_;
    CaptureDevices devices_;
    SourceMode source_ = SourceMode::Microphone;
    bool recording_ = false;
    bool paused_ = false;
    std::string baseName_;
    std::string writeError_;
    std::string captureLost_;
    bool writeNoticed_ = false;
    bool lostNoticed_ = false;
    bool noSoundStands_ = false;  // as NewNotices last told it
    bool clippingStands_ = false;
    CaptureEvents seenEvents_;
    LiveEncoderOptions liveOptions_;
    std::shared_ptr<LiveEncoder> live_;  // shared with the export request that finishes it
};
