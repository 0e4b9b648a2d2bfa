// LiveEncoder: encodes a recording while it is being made, so that its file is ready right after
// the stop instead of a whole export later.
//
// A worker thread of its own, at a lower scheduling priority than the capture, reads the temp PCM
// files as the capture engine's writers append them (never anything the audio callbacks touch),
// and feeds the export's own encoder (EncoderFor, pcm_encoder.h) into the output's hidden partial
// file (PartialPathFor). A two-source recording is aligned and mixed on the way exactly as the
// export's mixing does it (mixing.h): the mono side is brought to stereo by the same resampler
// matrix, and the sides are summed in the same chunks of kMixChunkSamples, each with the limiter
// gain starting afresh, so a chunk is mixed only once both sides hold all of it (or at the end).
// Pausing adds nothing to the files, so it adds nothing here either.
//
// After the capture stopped, Finish() mixes and encodes what is left and completes the file; the
// export (export_run.h, ExportRequest::finishLive) then claims the final name. The temp files
// are only read, so the recording stays recoverable until its export has succeeded. When the
// encoder fails, or falls behind by more than the bound while recording (the machine is too slow;
// the capture comes first), the worker gives up and removes its file, and the export after the
// stop does the whole work.
//
// Threads: Start, EncodedSeconds and Abandon on the control thread; Finish on the export's thread
// once the capture engine's stop() has returned; the worker is its own thread in between. The
// destructor abandons an unfinished encoding (any thread).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "capture/capture_engine.h"
#include "export/export_run.h"
#include "export/pcm_encoder.h"

// Where the exported sound comes from, piece by piece (live_encoder.cpp).
class LiveSource;

struct LiveEncoderOptions {
    // Audio ready to encode but not encoded yet, in seconds, beyond which the worker gives up
    // while recording. A two-source recording is ready a mixing chunk at a time, so one chunk's
    // length is allowed on top.
    double maxBacklogSeconds = 60;
    // Makes the encoder; empty: the export's own for the output's extension. (Tests hand in one
    // that fails.)
    std::function<std::unique_ptr<PcmEncoder>()> makeEncoder;
};

// What the capture engine writes for one recording, and what the export will make of it.
struct LiveRecording {
    SourceMode mode = SourceMode::Microphone;
    std::string recordingPath;  // info.pcm: Microphone and Playback
    std::string loopbackPath;   // back.pcm and mic.pcm: Both
    std::string microphonePath;
    int loopbackChannels = 2;
    int microphoneChannels = 2;
    PcmFormat format;  // of the exported sound (after mixing)
};

class LiveEncoder {
public:
    LiveEncoder(LiveRecording recording, std::string outputPath, std::int32_t kbps,
                LiveEncoderOptions options = {});
    ~LiveEncoder();
    LiveEncoder(const LiveEncoder&) = delete;
    LiveEncoder& operator=(const LiveEncoder&) = delete;

    // Starts the worker. False (with `error` set) when no thread could be started.
    bool Start(std::string& error);

    // Whether the export `request` would make the file this encoding makes: the same output
    // path, sound format and encoder setting (a changed format or quality does not).
    bool Serves(const ExportRequest& request) const;

    // Seconds of the recording encoded so far; any thread.
    double EncodedSeconds() const;
    // The worker gave up (failure or backlog); any thread.
    bool GaveUp() const { return gaveUp_.load(); }

    // The capture has stopped: stops the worker, encodes the rest and completes the file. Its
    // path, or the empty text with `why` set when the encoding cannot be used (its file is then
    // gone). Reports percent 29..99 through `progress`. Once only.
    std::string Finish(const ExportProgress& progress, std::string& why);

    // Stops the worker and removes the file. Idempotent.
    void Abandon();

private:
    void Run();
    bool Open();
    // Encodes what is ready; with `final` (after the stop) everything. Returns false when the
    // worker should give up (why_ set).
    bool EncodeSlice(bool final, bool& didSomething);
    void StopWorker();
    void Discard();

    const LiveRecording recording_;
    const std::string outputPath_;
    const std::int32_t kbps_;
    const LiveEncoderOptions options_;
    const EncoderChoice choice_;

    std::unique_ptr<LiveSource> source_;
    std::unique_ptr<PcmEncoder> encoder_;
    std::string partialPath_;
    std::string why_;

    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopWorker_ = false;  // under mutex_
    std::atomic<bool> gaveUp_{false};
    std::atomic<std::int64_t> encodedFrames_{0};
    bool finished_ = false;
};
