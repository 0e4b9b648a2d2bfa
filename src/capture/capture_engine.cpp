#include "capture/capture_engine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "capture/pcm_format_note.h"
#include "settings/data_folders.h"
#include "settings/debug_trace.h"

namespace {

void WaitOn(sem_t* semaphore) {
    while (sem_wait(semaphore) != 0 && errno == EINTR) {
    }
}

// Waits for a post or until `milliseconds` have passed. The wall clock is what sem_timedwait
// takes; a clock step only lengthens or shortens one wait.
void WaitOnAtMost(sem_t* semaphore, int milliseconds) {
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000L;
    if (until.tv_nsec >= 1'000'000'000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1'000'000'000L;
    }
    while (sem_timedwait(semaphore, &until) != 0 && errno == EINTR) {
    }
}

// Appends `samples` 16-bit samples; 0 on success, else the errno of the failure.
int AppendSamples(const std::string& path, const std::int16_t* data, std::size_t samples) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) return errno ? errno : EIO;
    int error = 0;
    if (samples > 0 && std::fwrite(data, sizeof(std::int16_t), samples, file) != samples)
        error = errno ? errno : EIO;
    if (std::fclose(file) != 0 && error == 0) error = errno ? errno : EIO;
    return error;
}

int ChannelsOf(const AudioDeviceInfo& info, bool input) {
    return (input ? info.maxInputChannels : info.maxOutputChannels) <= 1 ? 1 : 2;
}

}  // namespace

CaptureEngine& CaptureEngine::instance() {
    // Both live until the process ends, as the buffers do.
    static AudioHost* host = ChooseAudioHost().release();
    static CaptureEngine* engine = new CaptureEngine(*host);
    return *engine;
}

CaptureEngine::CaptureEngine(AudioHost& host) : host_(host) {
    recordingPath_ = TempFolderPath() + "info.pcm";
    loopbackPath_ = TempFolderPath() + "back.pcm";
    microphonePath_ = TempFolderPath() + "mic.pcm";
    for (Side* side : {&sideA_, &sideB_}) {
        side->engine = this;
        for (auto& buffer : side->buffers)
            buffer = std::make_unique_for_overwrite<std::int16_t[]>(kBlockSamples);
        sem_init(&side->wake, 0, 0);
        sem_init(&side->done, 0, 0);
        side->writer = std::thread([this, side] { writerLoop(*side); });
    }
}

CaptureEngine::~CaptureEngine() {
    if (sideA_.stream || sideB_.stream) stop();
    quit_.store(true);
    for (Side* side : {&sideA_, &sideB_}) {
        sem_post(&side->wake);
        side->writer.join();
        sem_destroy(&side->wake);
        sem_destroy(&side->done);
    }
}

CaptureDevices CaptureEngine::discoverDevices() {
    CaptureDevices devices;
    // A fresh device list every time: devices come and go between recordings, and an index
    // of an earlier list may name another device now. Not while streams of a recording are
    // open (that would close them).
    if (!sideA_.stream && !sideB_.stream)
        while (host_.initializationCount() > 0) host_.terminate();
    if (!host_.initialize()) {
        lastError_ = host_.lastError();
        return devices;
    }
    // By identity: a source and a sink often share one description, so names prove nothing.
    DeviceIndex input = host_.defaultInputDevice();
    const AudioDeviceInfo* info = host_.deviceInfo(input);
    if (info && info->loopbackOf == kNoDevice && info->maxInputChannels > 0) {
        devices.microphone = input;
        devices.microphoneRate = static_cast<int>(info->defaultSampleRate);
    }
    DeviceIndex loopback = host_.loopbackDeviceOf(host_.defaultOutputDevice());
    if (const AudioDeviceInfo* loop = host_.deviceInfo(loopback)) {
        devices.loopback = loopback;
        devices.loopbackRate = static_cast<int>(loop->defaultSampleRate);
    }
    return devices;
}

bool CaptureEngine::openSide(Side& side, const StreamParameters* input,
                             const StreamParameters* output, double rate, AudioCallback callback) {
    side.rate = rate;
    side.stream = host_.openStream(input, output, rate, kFramesPerBuffer, callback, &side);
    if (!side.stream) lastError_ = host_.lastError();
    return side.stream != nullptr;
}

bool CaptureEngine::start(SourceMode mode, int primaryDevice, int loopbackRate) {
    if (sideA_.stream || sideB_.stream) stop();
    lastError_.clear();

    // A refused data folder (a link, a file, another user's) stops the start before anything
    // is opened or written, and nothing outside the temp folder is deleted.
    if (std::string folderError;
        !EnsureDataFolders(folderError) || !ClearFolder(TempFolderPath(), folderError)) {
        lastError_ = folderError;
        return false;
    }
    recordingPath_ = TempFolderPath() + "info.pcm";
    loopbackPath_ = TempFolderPath() + "back.pcm";
    microphonePath_ = TempFolderPath() + "mic.pcm";

    mode_ = mode;
    status_.soundReceived.store(false);
    writeErrno_.store(0);
    lostAtStop_ = 0;
    events_ = {};
    writeErrorPath_.clear();
    sideA_.overrun.store(false);
    sideB_.overrun.store(false);

    sideA_.elapsedSeconds = 0;
    if (!host_.initialize()) {
        lastError_ = host_.lastError();
        return false;
    }
    sideA_.writePosition = 0;
    sideA_.capacity = kStereoCapacityFrames;
    sideA_.path = mode == SourceMode::Both ? loopbackPath_ : recordingPath_;

    const AudioDeviceInfo* primary = host_.deviceInfo(primaryDevice);
    if (!primary || primary->maxInputChannels < 1) {
        lastError_ = "no such capture device: " + std::to_string(primaryDevice);
        host_.terminate();
        return false;
    }
    sideA_.channels = ChannelsOf(*primary, true);

    if (mode == SourceMode::Both) {
        sideB_.elapsedSeconds = 0;
        sideB_.writePosition = 0;
        sideB_.capacity = kStereoCapacityFrames;
        sideB_.path = microphonePath_;
        sideB_.channels = sideA_.channels;  // until a microphone stream says otherwise
        // The default input, unless it is itself a loopback device (that would record the
        // computer's sound twice): then there is no microphone side.
        DeviceIndex in = host_.defaultInputDevice();
        const AudioDeviceInfo* inInfo = host_.deviceInfo(in);
        if (inInfo && inInfo->loopbackOf == kNoDevice && inInfo->maxInputChannels > 0) {
            sideB_.channels = ChannelsOf(*inInfo, true);
            StreamParameters input{in, sideB_.channels, kSampleFormatInt16,
                                   inInfo->defaultLowInputLatency};
            DeviceIndex out = host_.defaultOutputDevice();
            const AudioDeviceInfo* outInfo = host_.deviceInfo(out);
            StreamParameters output{out, sideB_.channels, kSampleFormatInt16,
                                    outInfo ? outInfo->defaultLowOutputLatency : 0};
            if (sideB_.channels == 1) sideB_.capacity = kMonoCapacityFrames;
            if (!openSide(sideB_, &input,
                          outInfo && outInfo->maxOutputChannels > 0 ? &output : nullptr,
                          static_cast<double>(loopbackRate), secondaryCallback)) {
                DebugTrace("capture: no microphone side: %s\n", lastError_.c_str());
                sideB_.channels = sideA_.channels;
                sideB_.capacity = kStereoCapacityFrames;
                lastError_.clear();
            }
        } else {
            DebugTrace(
                "capture: no microphone side (the default input is missing or a loopback)\n");
        }
    }

    StreamParameters input{primaryDevice, sideA_.channels, kSampleFormatInt16,
                           primary->defaultLowInputLatency};
    if (sideA_.channels == 1) sideA_.capacity = kMonoCapacityFrames;
    primaryRate_ = primary->defaultSampleRate;
    if (!openSide(sideA_, &input, nullptr, primaryRate_, primaryCallback)) {
        if (sideB_.stream) host_.closeStream(sideB_.stream);
        sideB_.stream = nullptr;
        host_.terminate();
        return false;
    }

    WritePcmFormatNote(sideA_.path, {sideA_.channels, static_cast<int>(primaryRate_)});
    if (mode == SourceMode::Both) WritePcmFormatNote(sideB_.path, {sideB_.channels, loopbackRate});

    // No callback runs yet; from here on the writers may append what the callbacks copy.
    for (Side* side : {&sideA_, &sideB_}) {
        std::lock_guard lock(side->fileMutex);
        side->active.store(0, std::memory_order_relaxed);
        side->captured.store(0, std::memory_order_relaxed);
        side->appended = 0;
        side->firstBlock = side->filled.load(std::memory_order_relaxed);
        side->watch.reset();
        side->flushing = side == &sideA_ || mode == SourceMode::Both;
    }

    bool started = host_.startStream(sideA_.stream);
    if (!started) lastError_ = host_.lastError();
    if (mode == SourceMode::Both && sideB_.stream && !host_.startStream(sideB_.stream))
        DebugTrace("capture: the microphone side did not start: %s\n", host_.lastError().c_str());
    return started;
}

void CaptureEngine::pause() {
    for (Side* side : {&sideA_, &sideB_})
        if (side->stream && host_.isStreamActive(side->stream)) host_.stopStream(side->stream);
}

void CaptureEngine::resume() {
    for (Side* side : {&sideA_, &sideB_})
        if (side->stream && !host_.isStreamActive(side->stream)) host_.startStream(side->stream);
}

bool CaptureEngine::isActive() const {
    return sideA_.stream && host_.isStreamActive(sideA_.stream);
}

void CaptureEngine::drainWriters() {
    for (Side* side : {&sideA_, &sideB_})
        while (side->written.load(std::memory_order_acquire) <
               side->filled.load(std::memory_order_acquire))
            WaitOn(&side->done);
}

bool CaptureEngine::stop() {
    if (!sideA_.stream && !sideB_.stream) return !writeFailed();
    // Asked before closing: a closed stream has nothing more to tell.
    lostAtStop_ = lostSides();
    for (Side* side : {&sideB_, &sideA_}) {
        if (side->stream) host_.closeStream(side->stream);
        side->stream = nullptr;
    }
    host_.terminate();
    // The callbacks have ended; every block handed over must be on disk before the tails. The
    // tail is what the writer has not appended of the last buffer yet.
    drainWriters();
    for (Side* side : {&sideA_, &sideB_}) {
        std::lock_guard lock(side->fileMutex);
        if (!side->flushing) continue;
        appendUpTo(*side, side->captured.load(std::memory_order_acquire));
        // A side that received nothing still leaves its (empty) file, as the mixing expects.
        if (side->appended == 0)
            if (int error = AppendSamples(side->path, nullptr, 0)) noteWriteError(side->path, error);
        side->flushing = false;
    }
    return !writeFailed();
}

void CaptureEngine::noteWriteError(const std::string& path, int error) {
    std::lock_guard lock(writeErrorMutex_);
    if (writeErrno_.load(std::memory_order_relaxed) != 0) return;  // the first one tells
    writeErrorPath_ = path;
    writeErrno_.store(error, std::memory_order_release);
}

bool CaptureEngine::writeFailed() const {
    return sideA_.overrun.load() || sideB_.overrun.load() || writeErrno_.load() != 0;
}

std::string CaptureEngine::writeError() const {
    for (const Side* side : {&sideA_, &sideB_})
        if (side->overrun.load())
            return "the disk is too slow: sound was dropped from " + side->path;
    std::lock_guard lock(writeErrorMutex_);
    int error = writeErrno_.load(std::memory_order_relaxed);
    if (error == 0) return {};
    return "cannot write " + writeErrorPath_ + ": " + std::strerror(error);
}

int CaptureEngine::lostSides() const {
    // While a recording has streams the host knows; after stop() the answer it gave then.
    if (!sideA_.stream && !sideB_.stream) return lostAtStop_;
    int lost = 0;
    if (sideA_.stream && host_.isStreamFailed(sideA_.stream)) lost |= 1;
    if (sideB_.stream && host_.isStreamFailed(sideB_.stream)) lost |= 2;
    return lost;
}

bool CaptureEngine::captureLost() const {
    return lostSides() != 0;
}

std::string CaptureEngine::captureLostError() const {
    const int lost = lostSides();
    if (lost == 0) return {};
    // Side A records the loopback device except in Microphone mode; side B is the microphone.
    const bool loopbackLost = (lost & 1) && mode_ != SourceMode::Microphone;
    const bool microphoneLost = (lost & 2) || ((lost & 1) && mode_ == SourceMode::Microphone);
    const char* what = loopbackLost && microphoneLost ? "the computer's sound and the microphone"
                       : loopbackLost                 ? "the computer's sound"
                                                      : "the microphone";
    return std::string("the recording of ") + what +
           " stopped by itself (the device was removed, or the sound server ended the stream or "
           "stopped answering); the sound before that was kept";
}

void CaptureEngine::maintain() {}

SignalReport CaptureEngine::signalReport() const {
    // In Both mode the microphone counts. The computer's sound is silent whenever nothing plays,
    // and its full-scale samples are the player's own (much music is mastered to full scale);
    // neither is a fault of the recording. A muted, wrong or silent microphone, or one turned
    // up too far, is the usual fault, and one the user can still mend while recording.
    const Side& watched = mode_ == SourceMode::Both ? sideB_ : sideA_;
    SignalReport report;
    if (watched.watch.frames() > 0) {
        report.silentSeconds = watched.watch.silentSeconds(watched.rate);
        report.sinceClipSeconds = watched.watch.secondsSinceClip(watched.rate);
    } else if (sideA_.rate > 0) {
        // A microphone side that has delivered nothing (its stream did not open) has been
        // silent for as long as the recording has run.
        report.silentSeconds = static_cast<double>(sideA_.watch.frames()) / sideA_.rate;
    }
    return report;
}

int CaptureEngine::outputChannels() const {
    if (mode_ == SourceMode::Both && sideA_.channels != sideB_.channels) return 2;
    return sideA_.channels;
}

// The callbacks: copy, publish, hand over full buffers. No allocation, lock or wait here.
int CaptureEngine::record(Side& side, const void* input, unsigned long frames, double rate,
                          std::atomic<int>& level) {
    side.elapsedSeconds += static_cast<double>(frames) / rate;
    const auto* in = static_cast<const std::int16_t*>(input);
    unsigned long left = frames;
    while (left > 0) {
        // Hosts deliver 480 frames and capacities are multiples of 480, so this runs once;
        // the split only guards against a host that delivers other sizes.
        unsigned long take = std::min<unsigned long>(
            left, static_cast<unsigned long>(side.capacity - side.writePosition));
        // The buffer to start on still holds a block the writer has not taken: the disk is too
        // slow for the recording. Drop these frames rather than overwrite that block (stop()
        // reports it); recording goes on once the writer has caught up.
        if (side.writePosition == 0 && side.filled.load(std::memory_order_relaxed) -
                                               side.written.load(std::memory_order_acquire) >=
                                           2) {
            side.overrun.store(true, std::memory_order_relaxed);
            break;
        }
        int active = side.active.load(std::memory_order_relaxed);
        std::int16_t* destination = side.buffers[active].get() +
                                    static_cast<std::size_t>(side.writePosition) * side.channels;
        std::size_t samples = static_cast<std::size_t>(take) * side.channels;
        if (in) {
            std::memcpy(destination, in, samples * sizeof(std::int16_t));
            in += samples;
        } else {
            std::memset(destination, 0, samples * sizeof(std::int16_t));
        }
        side.writePosition += static_cast<int>(take);
        left -= take;
        // Published after the copy: the writer may append these frames from now on.
        side.captured.store(side.captured.load(std::memory_order_relaxed) + take,
                            std::memory_order_release);
        if (side.writePosition == side.capacity) {
            side.writePosition = 0;
            side.active.store(active ^ 1, std::memory_order_relaxed);
            std::uint64_t block = side.filled.load(std::memory_order_relaxed);
            side.filled.store(block + 1, std::memory_order_release);
            sem_post(&side.wake);
        }
    }
    side.watch.observe(static_cast<const std::int16_t*>(input), frames, side.channels);
    if (input) {
        const auto* samples = static_cast<const std::int16_t*>(input);
        std::int64_t sum = 0;
        for (unsigned long i = 0; i < frames; ++i) sum += std::abs(static_cast<int>(samples[i]));
        double mean = static_cast<double>(sum) / static_cast<double>(frames);
        if (mean > 0)
            level.store(static_cast<int>(20.0 * std::log10(mean)), std::memory_order_relaxed);
    }
    return kCallbackContinue;
}

int CaptureEngine::primaryCallback(const void* input, void*, unsigned long frames, void* user) {
    Side& side = *static_cast<Side*>(user);
    CaptureStatus& status = side.engine->status_;
    status.meterFresh.store(true, std::memory_order_relaxed);
    status.soundReceived.store(true, std::memory_order_relaxed);
    int result = record(side, input, frames, side.rate, status.primaryLevel);
    status.elapsedSeconds.store(side.elapsedSeconds, std::memory_order_relaxed);
    return result;
}

int CaptureEngine::secondaryCallback(const void* input, void* output, unsigned long frames,
                                     void* user) {
    Side& side = *static_cast<Side*>(user);
    CaptureStatus& status = side.engine->status_;
    status.soundReceived.store(true, std::memory_order_relaxed);
    // The default output device plays silence.
    if (input && output)
        std::memset(output, 0,
                    static_cast<std::size_t>(frames) * side.channels * sizeof(std::int16_t));
    return record(side, input, frames, side.rate, status.secondaryLevel);
}

void CaptureEngine::appendUpTo(Side& side, std::uint64_t end) {
    if (end <= side.appended) return;
    const auto capacity = static_cast<std::uint64_t>(side.capacity);
    const std::uint64_t block = side.appended / capacity;
    const std::int16_t* from = side.buffers[block & 1].get() +
                               static_cast<std::size_t>(side.appended % capacity) * side.channels;
    const auto samples = static_cast<std::size_t>(end - side.appended) * side.channels;
    // A failed write is kept and the frames count as appended, as a failed block does: the
    // recording goes on and later frames are still attempted.
    if (int error = AppendSamples(side.path, from, samples)) noteWriteError(side.path, error);
    side.appended = end;
}

void CaptureEngine::writerLoop(Side& side) {
    for (;;) {
        WaitOnAtMost(&side.wake, kFlushIntervalMs);
        std::lock_guard lock(side.fileMutex);
        std::uint64_t block = side.written.load(std::memory_order_relaxed);
        // Idle (no recording, or between its stop and the next start): nothing to append, and
        // the side's layout may be changing under start() right now.
        if (!side.flushing && block >= side.filled.load(std::memory_order_acquire)) {
            if (quit_.load()) return;
            continue;
        }
        const auto capacity = static_cast<std::uint64_t>(side.capacity);
        // Whole blocks first, each without what an earlier wake appended of it already.
        while (block < side.filled.load(std::memory_order_acquire)) {
            appendUpTo(side, (block - side.firstBlock + 1) * capacity);
            side.written.store(++block, std::memory_order_release);
            sem_post(&side.done);
        }
        // Then the filled part of the buffer the callback is in. Only block `block` is read:
        // the callback cannot start the block after next (the same buffer) before this one is
        // handed over and counted as written, so the frames read here stay as they were.
        if (side.flushing)
            appendUpTo(side, std::min(side.captured.load(std::memory_order_acquire),
                                      (block - side.firstBlock + 1) * capacity));
        if (quit_.load()) return;
    }
}

bool CaptureEngine::alignChannels(int loopbackRate, std::string* error) {
    bool ok = AlignChannelFiles(loopbackPath_, sideA_.channels, microphonePath_, sideB_.channels,
                                loopbackRate, error);
    if (ok && sideA_.channels != sideB_.channels) {
        WritePcmFormatNote(loopbackPath_, {2, loopbackRate});
        WritePcmFormatNote(microphonePath_, {2, loopbackRate});
    }
    return ok;
}

bool CaptureEngine::mixSides(const MixProgress& progress, std::string* error) {
    bool ok = MixSideFiles(microphonePath_, loopbackPath_, recordingPath_, progress, error);
    WritePcmFormatNote(recordingPath_, {outputChannels(), static_cast<int>(primaryRate_)});
    return ok;
}
