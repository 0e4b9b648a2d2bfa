// CaptureEngine: records the microphone, what the computer plays, or both, into raw PCM files
// in the temp folder ("info.pcm", or "back.pcm" and "mic.pcm"), publishing the elapsed time and
// levels as it goes; then, for a two-source recording, aligns and mixes the two sides.
//
// Each stream side has two buffers of a few seconds of sound, allocated once. The audio callback
// only copies samples, publishes how many frames it has copied (a release store) and, when a buffer
// is full, hands it to the side's long-lived writer thread with a counter and a semaphore post;
// the writer appends the blocks in the order they filled. The writer also wakes at least every
// kFlushIntervalMs and appends the filled part of the current buffer, so a recording killed
// mid-way (kill -9, a power cut) has all but its last moment on disk; a block handed over later
// then adds only the rest of itself. stop() waits for every pending block, then appends what is
// left. Beside each file a small "<file>.format" text keeps its channel count and rate, so an
// interrupted recording can be recovered.
//
// A recording keeps going when its devices change: maintain() moves a side to the new default of
// its kind (the default input for the microphone, the default output's loopback for the computer's
// sound) when its device goes away or the default changes, and reconnects when the sound server
// was lost. The time no sound came is filled with silence of the same length, by the host's clock,
// so the file stays as long as the recording and the two sides of Both mode stay aligned. Pausing
// and stopping first take what the host still holds up to that moment.
//
// Threads: every member function is called from one control thread (the main window's, or the
// command line's); status() values are written by the audio callbacks and may be read (and
// reset) from any thread. alignChannels() and mixSides() run on the export worker after stop().
// The control thread may poll writeFailed(), writeError(), captureLost() and
// captureLostError() at any time, also while the writers and callbacks run.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "capture/audio_host.h"
#include "capture/drift_compensator.h"
#include "capture/mixing.h"
#include "capture/signal_watch.h"

// The index of the source combo's item.
enum class SourceMode { Microphone = 0, Playback = 1, Both = 2 };

// The marker for a missing device in CaptureDevices.
constexpr int kNoCaptureDevice = 100;

struct CaptureDevices {
    int microphone = kNoCaptureDevice;  // host device index, or kNoCaptureDevice
    int loopback = kNoCaptureDevice;
    int microphoneRate = 0;  // integer part of the device's default rate; 0 when not found
    int loopbackRate = 0;
};

// Published by the callbacks; single values without locks (relaxed order is enough).
struct CaptureStatus {
    std::atomic<double> elapsedSeconds{0};
    std::atomic<int> primaryLevel{10};  // whole decibels
    std::atomic<int> secondaryLevel{0};
    std::atomic<bool> soundReceived{false};  // cleared by every start()
    std::atomic<bool> meterFresh{false};     // set by primary callbacks; cleared by the meter
};

// Frames per callback, and the capacities of one buffer: 4 s at 48 kHz. The writer appends at
// least every kFlushIntervalMs, so larger buffers would only cost memory.
constexpr int kFramesPerBuffer = 480;
constexpr int kStereoCapacityFrames = 192000;
constexpr int kMonoCapacityFrames = 384000;
constexpr std::size_t kBlockSamples = 384000;  // 768,000 bytes
// The longest the filled part of a buffer waits in memory before the writer appends it.
constexpr int kFlushIntervalMs = 500;

// What the engine did to keep the current recording going; counted from start().
struct CaptureEvents {
    int deviceSwitches = 0;  // a side moved to another device (its own went away, or the default
                             // input or output changed)
    int reconnects = 0;      // the sound server connection was made again after it was lost
    double gapSeconds = 0;   // silence put in for the time no sound came from a side
    bool waiting = false;    // a side has no stream now and waits for its device or the server
};

// How the sound of the recording's watched side has been, in seconds of its delivered sound
// (see SignalWatch): the microphone in Microphone and Both modes, the computer's sound in
// Playback mode.
struct SignalReport {
    double silentSeconds = 0;      // since it last delivered a sample other than zero
    double sinceClipSeconds = -1;  // since it last delivered a full-scale sample; negative: never
};

class CaptureEngine {
public:
    // The process-wide engine over ChooseAudioHost(); created on first call, never destroyed.
    static CaptureEngine& instance();

    // An engine over `host`, which must outlive it (tests and tools).
    explicit CaptureEngine(AudioHost& host);
    ~CaptureEngine();
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    AudioHost& host() { return host_; }

    // Enumerates the host's devices afresh (when no recording runs) and finds the microphone
    // (the default input device unless it is a loopback device) and the loopback of the default
    // output device, with their current rates. The host stays initialised afterwards, so the
    // indices stay valid for the next start(); a start must follow a fresh discovery, since an
    // index of an older list may name another device by now.
    CaptureDevices discoverDevices();

    // Empties the temp folder and records from `primaryDevice` (the microphone, or the loopback
    // device in Playback and Both modes; an index of the last discoverDevices()); in Both mode
    // also from the default input device at `loopbackRate` (the loopback device's rate, so the
    // sides can be mixed sample by sample). False when the primary stream could not be opened or
    // started (lastError() says why); a side whose stream fails records nothing. The rate the
    // primary side records at is primarySampleRate() afterwards.
    bool start(SourceMode mode, int primaryDevice, int loopbackRate);
    void pause();
    void resume();
    // Takes what the host still holds up to this moment, then closes the streams, puts in silence
    // for a side that was lost up to the stop (or the pause before it), waits for the pending
    // blocks and appends the partial ones. False when
    // a block could not be written, or when sound was dropped because both buffers of a side
    // were waiting for the disk; writeError() then names the failure. The later blocks were
    // still attempted. A capture that ended by itself is told apart by captureLost(). Returns
    // within a few seconds even when the sound server has stopped answering.
    bool stop();

    // Keeps a running recording going: follows a side to the new default device when its own
    // went away or the default changed, reconnects after the sound server was lost (retrying
    // with a growing pause), and puts in silence for the time lost. The control thread calls it
    // a few times a second while recording; it returns at once when there is nothing to do.
    void maintain();
    // Counted since the last start(); also after stop(). Control thread.
    CaptureEvents events() const;
    // The watched side's silence and clipping since the last start(). Control thread, while
    // recording or paused (the audio callbacks only set atomics for it).
    SignalReport signalReport() const;

    // The primary stream runs (false while paused or idle).
    bool isActive() const;

    // Both mode: 2 when the sides' channel counts differ, else side A's; otherwise side A's.
    int outputChannels() const;
    int loopbackChannels() const { return sideA_.channels; }    // side A
    int microphoneChannels() const { return sideB_.channels; }  // side B
    double primarySampleRate() const { return primaryRate_; }
    SourceMode mode() const { return mode_; }

    const std::string& recordingPath() const { return recordingPath_; }    // info.pcm
    const std::string& loopbackPath() const { return loopbackPath_; }      // back.pcm
    const std::string& microphonePath() const { return microphonePath_; }  // mic.pcm

    // Both mode, on the export worker: brings a mono side to stereo (see AlignChannelFiles),
    // then mixes the sides into "info.pcm" (see MixSideFiles). False on a failure (error set).
    bool alignChannels(int loopbackRate, std::string* error = nullptr);
    bool mixSides(const MixProgress& progress = {}, std::string* error = nullptr);

    CaptureStatus& status() { return status_; }
    const std::string& lastError() const { return lastError_; }

    // A block of this recording could not be written, or sound was dropped because the disk was
    // too slow: true from the moment it happens (not only at stop()) until the next start().
    // Control thread, at any time.
    bool writeFailed() const;
    // What failed and where; empty while writeFailed() is false. Control thread, at any time.
    std::string writeError() const;

    // A side's capture ended by itself during this recording: its stream failed (the device
    // was removed, the sound server ended the stream, died or stopped answering). What came
    // before is kept in the files. Seen while recording or paused, and after stop() until the
    // next start(). Control thread only (it asks the host).
    bool captureLost() const;
    // Which capture ended, in words; empty while captureLost() is false. Control thread only.
    std::string captureLostError() const;

private:
    struct Side;
    static int primaryCallback(const void* input, void* output, unsigned long frames, void* user);
    static int secondaryCallback(const void* input, void* output, unsigned long frames, void* user);
    static int record(Side& side, const void* input, unsigned long frames, double rate,
                      std::atomic<int>& level);
    // Keeping a recording going (control thread).
    DeviceIndex deviceForRole(const Side& side) const;
    bool openSideOn(Side& side, DeviceIndex device);
    bool startSide(Side& side, std::int64_t now);
    void closeSide(Side& side);
    void fillGapUpTo(Side& side, std::int64_t moment);
    void fillSilence(Side& side, std::uint64_t frames);
    void loseConnection(std::int64_t now);
    void tryReconnect(std::int64_t now);
    void takeUpTo(std::int64_t moment);
    void noteWaiting();
    // The side's stream, reopened, is about to start at `now`: its late start is looked for.
    static void beginSegment(Side& side, std::int64_t now);
    // Callback: puts in the silence a late-starting stream is behind the clock by, before its
    // frames. A stream that then delivers what it held back comes out ahead of the clock: as
    // much of that as was put in as silence is left out. Returns how many of the callback's
    // frames to leave out.
    static unsigned long catchUpLateStart(Side& side, unsigned long frames);
    void writerLoop(Side& side);
    // Appends the frames from side.appended up to `end` (all in one block) and moves
    // side.appended there. Writer thread, or the control thread once the callbacks have ended;
    // side.fileMutex held.
    void appendUpTo(Side& side, std::uint64_t end);
    // Keeps the first write failure of the recording (writer threads, and stop()).
    void noteWriteError(const std::string& path, int error);
    // Bit 0: side A's capture ended by itself, bit 1: side B's.
    int lostSides() const;
    void drainWriters();

    struct Side {
        CaptureEngine* engine = nullptr;
        // Block b of a recording fills buffers[b & 1] (start() sets `active` to 0).
        std::unique_ptr<std::int16_t[]> buffers[2];
        int writePosition = 0;
        int capacity = kStereoCapacityFrames;
        double elapsedSeconds = 0;
        std::atomic<int> active{0};  // which buffer the callback fills
        // Frames copied into the buffers since start(): stored (release) by the callback after
        // each copy, read (acquire) by the writer to append the filled part of a buffer.
        std::atomic<std::uint64_t> captured{0};
        int channels = 2;
        double rate = 0;  // of this side's stream
        AudioStream* stream = nullptr;
        std::string path;  // the file this recording writes
        // When the callback last saw sound and a full-scale sample.
        SignalWatch watch;

        // Keeping the recording going (control thread, but `deliveredNs` and the fields the
        // callback reads, which are set while no callback of the side runs).
        bool inUse = false;           // the side records in this recording
        bool microphoneRole = false;  // follows the default input; else the default output's
                                      // loopback
        AudioCallback callback = nullptr;
        std::string deviceId;   // the device the stream records (AudioDeviceInfo::id)
        int inputChannels = 2;  // of the stream: a mono device on a stereo side is doubled
        double gapSeconds = 0;  // silence the control thread put in for lost time
        // A stream reopened on another device or after a lost server may start late (a device
        // waking up) and has then lost the time before its first sound: for a few seconds the
        // callback compares what came with the host's clock and puts in the silence it is behind
        // by. (The streams of a start or a resume start together and align by their first
        // samples, as a late delivery cannot be told from a late start there.) Set while no
        // callback runs; `segmentStartNs` 0 when not watching.
        std::int64_t segmentStartNs = 0;
        std::uint64_t segmentFrames = 0;
        std::uint64_t segmentLate = 0;             // silence put in for this segment so far
        std::atomic<std::uint64_t> lateFrames{0};  // silence the callback put in
        // The host's clock at the last callback, or when the stream (re)started: the sound up to
        // about then has been delivered. Stored by the callback, read by the control thread.
        std::atomic<std::int64_t> deliveredNs{0};

        std::atomic<std::uint64_t> filled{0};   // blocks handed over (callback)
        std::atomic<std::uint64_t> written{0};  // blocks finished (writer)
        sem_t wake{};                           // posted per filled block and at shutdown
        sem_t done{};                           // posted per finished block
        std::atomic<bool> overrun{false};       // frames dropped: both buffers awaited the disk
        std::thread writer;

        // Between the writer and the control thread (never the callback): `appended` counts
        // the frames of this recording in the file; `flushing` is true from start() until
        // stop() has appended the rest, and lets the writer append partial buffers; `path`,
        // `channels` and `capacity` are only changed while it is false.
        std::mutex fileMutex;
        std::uint64_t appended = 0;
        std::uint64_t firstBlock = 0;  // `filled` when this recording started
        bool flushing = false;

        // Side B only (Both mode): keeps the microphone on side A's clock. The callback
        // resamples into `driftScratch` a callback's worth at a time, then records from there.
        DriftCompensator drift;
        std::int16_t driftScratch[DriftCompensator::MaxOutputFrames(kFramesPerBuffer) *
                                  DriftCompensator::kMaxChannels] = {};
    };

    AudioHost& host_;
    Side sideA_, sideB_;
    CaptureStatus status_;
    SourceMode mode_ = SourceMode::Microphone;
    double primaryRate_ = 0;
    std::atomic<bool> quit_{false};
    std::string recordingPath_, loopbackPath_, microphonePath_;
    std::string lastError_;
    // The first write failure of the current recording: its path is set before its errno, both
    // under the mutex, by the writers and stop(); the control thread reads them under the mutex
    // at any time. (start() clears them while no writer works.) Never touched by the callbacks.
    mutable std::mutex writeErrorMutex_;
    std::atomic<int> writeErrno_{0};
    std::string writeErrorPath_;
    // lostSides() as stop() found it just before closing the streams; read once they are gone.
    int lostAtStop_ = 0;
    CaptureEvents events_;
    bool recording_ = false;  // from a successful start() to stop()
    bool paused_ = false;
    std::int64_t pausedNs_ = 0;  // the host's clock at the pause
    bool reconnecting_ = false;  // the server was lost; the next attempt is due at nextAttemptNs_
    std::int64_t nextAttemptNs_ = 0;
    int retryDelayMs_ = 0;
};
