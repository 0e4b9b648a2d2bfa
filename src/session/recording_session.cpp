#include "session/recording_session.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "export/output_path.h"
#include "session/recovery.h"
#include "settings/debug_trace.h"

namespace {

// The bit rates a recording may ask for, in kbit/s (the command line's --kbps range).
constexpr std::int32_t kLowestKbps = 1;
constexpr std::int32_t kHighestKbps = 10'000;

}  // namespace

RecordingSession::RecordingSession(CaptureEngine& engine) : engine_(engine) {}

SessionReport RecordingSession::CheckFolder(const std::string& route) {
    std::error_code error;
    if (route.empty() || !std::filesystem::is_directory(route, error))
        return {SessionProblem::FolderInvalid, route};
    // The export folder is made at the stop; here it is enough that it can be: it is a
    // writable folder already, or the chosen folder is writable.
    const std::string folder = ExportFolderFor(route);
    std::string writable = folder;
    if (!std::filesystem::exists(folder, error)) {
        writable = route;
    } else if (!std::filesystem::is_directory(folder, error)) {
        return {SessionProblem::ExportFolder,
                "cannot create the folder " + folder + ": a file of that name is in the way"};
    }
    if (::access(writable.c_str(), W_OK | X_OK) != 0)
        return {SessionProblem::ExportFolder,
                "cannot write into " + writable + ": " + std::strerror(errno)};
    return {};
}

SessionReport RecordingSession::CheckBitRate(std::int32_t kbps) {
    if (kbps >= kLowestKbps && kbps <= kHighestKbps) return {};
    return {SessionProblem::BadBitRate, std::to_string(kbps) + " kbit/s"};
}

SessionReport RecordingSession::CheckDevices(SourceMode source, const CaptureDevices& devices) {
    if (source != SourceMode::Playback && devices.microphone == kNoCaptureDevice)
        return {SessionProblem::NoMicrophone, {}};
    if (source != SourceMode::Microphone && devices.loopback == kNoCaptureDevice)
        return {SessionProblem::NoLoopback, {}};
    return {};
}

const CaptureDevices& RecordingSession::Discover() {
    if (!recording_) devices_ = engine_.discoverDevices();
    return devices_;
}

SessionReport RecordingSession::Start(SourceMode source, const std::string& route,
                                      std::int32_t kbps, const std::string& extension) {
    if (recording_) return {};
    live_.reset();
    if (SessionReport folder = CheckFolder(route); !folder.ok()) return folder;
    if (SessionReport bitRate = CheckBitRate(kbps); !bitRate.ok()) return bitRate;
    if (!lock_.Acquire())
        return {lock_.Busy() ? SessionProblem::RecordingElsewhere : SessionProblem::CannotLock,
                lock_.LastError()};
    // Afresh at every start, right before it: the indices are those the engine starts on.
    devices_ = engine_.discoverDevices();
    if (SessionReport devices = CheckDevices(source, devices_); !devices.ok()) {
        lock_.Release();
        return devices;
    }
    const int primary = source == SourceMode::Microphone ? devices_.microphone : devices_.loopback;
    // A rate the export would refuse after the recording is refused before it.
    const int rate =
        source == SourceMode::Microphone ? devices_.microphoneRate : devices_.loopbackRate;
    if (const std::string problem = PcmFormatProblem({.sampleRate = rate}); !problem.empty()) {
        lock_.Release();
        return {SessionProblem::CannotStart, problem};
    }
    // The engine empties the temp folder: a recording there that was never exported (a crash,
    // a kill, a failed export) goes to recovery/ first, whole. Holding the lock, nothing else
    // writes temp/ meanwhile. Sooner than delete it, the start is refused.
    if (std::string moveError; !MoveUnfinishedRecordingAside(moveError)) {
        lock_.Release();
        return {SessionProblem::CannotStart, moveError};
    }
    if (!engine_.start(source, primary, devices_.loopbackRate)) {
        SessionReport failed{SessionProblem::CannotStart, engine_.lastError()};
        engine_.stop();
        lock_.Release();
        return failed;
    }
    source_ = source;
    recording_ = true;
    paused_ = false;
    writeError_.clear();
    captureLost_.clear();
    writeNoticed_ = lostNoticed_ = noSoundStands_ = clippingStands_ = false;
    seenEvents_ = {};
    const std::time_t started = std::time(nullptr);
    baseName_ = RecordingBaseName(started);
    NoteRecordingStarted(started);  // without it, the .format notes still date the recording
    if (!extension.empty()) StartLiveEncoder(route, extension, kbps);
    return {};
}

PcmFormat RecordingSession::RecordedFormat() const {
    // What the engine recorded at, not what a discovery once said: the device's rate may have
    // changed since.
    PcmFormat format;
    format.sampleRate = static_cast<int>(std::lround(engine_.primarySampleRate()));
    format.channels = engine_.outputChannels() == 1 ? 1 : 2;
    return format;
}

void RecordingSession::StartLiveEncoder(const std::string& route, const std::string& extension,
                                        std::int32_t kbps) {
    // The encoding goes into the export folder from the start; without it, the export after the
    // stop makes the folder (or says why it cannot).
    std::string reason;
    const std::string folder = ExportFolderFor(route);
    if (!EnsureExportFolder(folder, reason)) {
        DebugTrace("session: no encoding while recording: %s\n", reason.c_str());
        return;
    }
    LiveRecording recording;
    recording.mode = engine_.mode();
    recording.recordingPath = engine_.recordingPath();
    recording.loopbackPath = engine_.loopbackPath();
    recording.microphonePath = engine_.microphonePath();
    recording.loopbackChannels = engine_.loopbackChannels();
    recording.microphoneChannels = engine_.microphoneChannels();
    recording.format = RecordedFormat();
    auto live = std::make_shared<LiveEncoder>(
        recording, OutputPathFor(folder, baseName_, extension), kbps, liveOptions_);
    if (!live->Start(reason)) {
        DebugTrace("session: no encoding while recording: %s\n", reason.c_str());
        return;
    }
    live_ = std::move(live);
}

void RecordingSession::Pause() {
    if (!recording_ || paused_) return;
    engine_.pause();
    paused_ = true;
}

void RecordingSession::Resume() {
    if (!recording_ || !paused_) return;
    engine_.resume();
    paused_ = false;
}

SessionReport RecordingSession::Stop() {
    if (!recording_) return {};
    engine_.pause();
    if (!engine_.stop()) writeError_ = engine_.writeError();
    captureLost_ = engine_.captureLostError();
    recording_ = false;
    paused_ = false;
    if (!engine_.status().soundReceived.load()) {
        live_.reset();
        lock_.Release();
        return {SessionProblem::NoSound, {}};
    }
    return {};
}

SessionReport RecordingSession::PrepareExport(const std::string& route,
                                              const std::string& extension, std::int32_t kbps,
                                              ExportRequest& request) {
    if (SessionReport bitRate = CheckBitRate(kbps); !bitRate.ok()) return bitRate;
    std::string reason;
    // The folder may have gone while recording; the rule creates it again.
    const std::string folder = ExportFolderFor(route);
    if (!EnsureExportFolder(folder, reason)) return {SessionProblem::ExportFolder, reason};

    request = ExportRequest{};
    request.job.outputPath = OutputPathFor(folder, baseName_, extension);
    request.job.inputPath = engine_.recordingPath();
    request.job.format = RecordedFormat();
    const int rate = request.job.format.sampleRate;
    request.kbps = kbps;
    request.keepExisting = true;
    if (engine_.mode() == SourceMode::Both) {
        // The microphone side ran at the loopback side's rate; align, then mix into the input.
        CaptureEngine* engine = &engine_;
        request.prepare = [engine, rate](const ExportProgress& progress, std::string& error) {
            return engine->alignChannels(rate, &error) && engine->mixSides(progress, &error);
        };
    }
    // The encoding made while recording stands for the export only when it made this very file;
    // otherwise it ends here, before the export's mixing rewrites the side files it reads.
    if (live_ && live_->Serves(request) && !live_->GaveUp()) {
        request.finishLive = [live = live_](const ExportProgress& progress, std::string& why) {
            return live->Finish(progress, why);
        };
    }
    live_.reset();
    return {};
}

void RecordingSession::Finish() {
    live_.reset();
    lock_.Release();
}

SessionNotices RecordingSession::NewNotices() {
    SessionNotices notices;
    if (!recording_) return notices;
    if (!paused_) engine_.maintain();
    const CaptureEvents events = engine_.events();
    notices.deviceSwitched = events.deviceSwitches > seenEvents_.deviceSwitches;
    notices.reconnected = events.reconnects > seenEvents_.reconnects;
    seenEvents_ = events;
    const SignalReport signal = engine_.signalReport();
    const bool noSound = signal.silentSeconds >= kNoSoundWarningSeconds;
    const bool clipping =
        signal.sinceClipSeconds >= 0 && signal.sinceClipSeconds < kClipHoldSeconds;
    if (noSound != noSoundStands_)
        notices.noSound = noSound ? WarningChange::Started : WarningChange::Cleared;
    if (clipping != clippingStands_)
        notices.clipping = clipping ? WarningChange::Started : WarningChange::Cleared;
    noSoundStands_ = noSound;
    clippingStands_ = clipping;
    if (!writeNoticed_ && engine_.writeFailed()) {
        writeNoticed_ = true;
        notices.writeFailure = engine_.writeError();
    }
    if (!lostNoticed_ && engine_.captureLost()) {
        lostNoticed_ = true;
        notices.captureLost = engine_.captureLostError();
    }
    return notices;
}
