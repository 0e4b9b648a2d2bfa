#include "capture/capture_engine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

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

const std::string& IdOf(const AudioDeviceInfo& info) {
    return info.id.empty() ? info.name : info.id;
}

// How long to wait between attempts to reach a lost sound server: growing, up to a bound.
constexpr int kFirstRetryMs = 250;
constexpr int kLongestRetryMs = 2000;

// How long after a (re)start a stream is watched for having started late, and by how much it
// must be behind the clock to count: more than a server's fragment and wake-up.
constexpr double kStartWatchSeconds = 3.0;
constexpr double kLateBySeconds = 0.1;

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
    // of an earlier list may name another device now. Not while a recording runs (that would
    // close its streams).
    if (!recording_)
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

DeviceIndex CaptureEngine::deviceForRole(const Side& side) const {
    if (!side.microphoneRole) return host_.loopbackDeviceOf(host_.defaultOutputDevice());
    // The default input, unless it is itself a loopback device (that would record the
    // computer's sound in place of the microphone).
    const DeviceIndex input = host_.defaultInputDevice();
    const AudioDeviceInfo* info = host_.deviceInfo(input);
    return info && info->loopbackOf == kNoDevice && info->maxInputChannels > 0 ? input : kNoDevice;
}

bool CaptureEngine::openSideOn(Side& side, DeviceIndex device) {
    const AudioDeviceInfo* info = host_.deviceInfo(device);
    if (!info || info->maxInputChannels < 1) {
        lastError_ = "no such capture device: " + std::to_string(device);
        return false;
    }
    // The side's channel count is fixed by its file; a mono device on a stereo side is doubled
    // by the callback, a stereo device on a mono side is mixed down by the host.
    const int channels = std::min(side.channels, ChannelsOf(*info, true));
    const StreamParameters input{device, channels, kSampleFormatInt16,
                                 info->defaultLowInputLatency};
    // The microphone side of Both mode plays silence on the default output device.
    StreamParameters output{};
    const StreamParameters* out = nullptr;
    if (&side == &sideB_) {
        const DeviceIndex device = host_.defaultOutputDevice();
        const AudioDeviceInfo* outInfo = host_.deviceInfo(device);
        if (outInfo && outInfo->maxOutputChannels >= channels) {
            output = {device, channels, kSampleFormatInt16, outInfo->defaultLowOutputLatency};
            out = &output;
        }
    }
    side.inputChannels = channels;
    side.stream = host_.openStream(&input, out, side.rate, kFramesPerBuffer, side.callback, &side);
    if (!side.stream) {
        lastError_ = host_.lastError();
        return false;
    }
    side.deviceId = IdOf(*info);
    return true;
}

bool CaptureEngine::startSide(Side& side, std::int64_t now) {
    // The silence for the time nothing came, then the sound from now on.
    fillGapUpTo(side, now);
    beginSegment(side, now);
    // A new stream of the microphone side has a clock of its own.
    if (&side == &sideB_) side.drift.reset();
    if (host_.startStream(side.stream)) return true;
    DebugTrace("capture: a reopened stream did not start: %s\n", host_.lastError().c_str());
    closeSide(side);
    return false;
}

void CaptureEngine::closeSide(Side& side) {
    if (side.stream) host_.closeStream(side.stream);
    side.stream = nullptr;
    side.deviceId.clear();
}

bool CaptureEngine::start(SourceMode mode, int primaryDevice, int loopbackRate) {
    if (recording_ || sideA_.stream || sideB_.stream) stop();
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
    for (Side* side : {&sideA_, &sideB_}) {
        side->inUse = false;
        side->gapSeconds = 0;
    }
    sideA_.microphoneRole = mode == SourceMode::Microphone;
    sideB_.microphoneRole = true;
    sideA_.callback = primaryCallback;
    sideB_.callback = secondaryCallback;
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
        sideB_.rate = static_cast<double>(loopbackRate);
        // A new baseline for the microphone's clock; no callback of side B runs now.
        sideB_.drift.reset();
        // Without a microphone (or with a loopback as the default input) the side records
        // nothing and its file stays empty.
        const DeviceIndex in = deviceForRole(sideB_);
        if (const AudioDeviceInfo* inInfo = host_.deviceInfo(in)) {
            sideB_.channels = ChannelsOf(*inInfo, true);
            if (sideB_.channels == 1) sideB_.capacity = kMonoCapacityFrames;
            if (openSideOn(sideB_, in)) {
                sideB_.inUse = true;
            } else {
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

    if (sideA_.channels == 1) sideA_.capacity = kMonoCapacityFrames;
    primaryRate_ = primary->defaultSampleRate;
    sideA_.rate = primaryRate_;
    if (!openSideOn(sideA_, primaryDevice)) {
        closeSide(sideB_);
        sideB_.inUse = false;
        host_.terminate();
        return false;
    }
    sideA_.inUse = true;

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

    paused_ = reconnecting_ = false;
    const std::int64_t now = host_.nowNs();
    for (Side* side : {&sideA_, &sideB_}) {
        side->deliveredNs.store(now);
        side->lateFrames.store(0);
        side->segmentStartNs = 0;  // the sides start together: their first samples align
    }
    if (!host_.startStream(sideA_.stream)) {
        // Nothing records: no recording is left half-open (the next discovery lists afresh).
        lastError_ = host_.lastError();
        for (Side* side : {&sideA_, &sideB_}) {
            closeSide(*side);
            side->inUse = false;
            std::lock_guard lock(side->fileMutex);
            side->flushing = false;
        }
        host_.terminate();
        return false;
    }
    if (mode == SourceMode::Both && sideB_.stream && !host_.startStream(sideB_.stream))
        DebugTrace("capture: the microphone side did not start: %s\n", host_.lastError().c_str());
    recording_ = true;
    return true;
}

void CaptureEngine::pause() {
    const std::int64_t now = host_.nowNs();
    takeUpTo(now);
    for (Side* side : {&sideA_, &sideB_})
        if (side->stream && host_.isStreamActive(side->stream)) host_.stopStream(side->stream);
    if (recording_ && !paused_) {
        paused_ = true;
        pausedNs_ = now;
    }
}

void CaptureEngine::resume() {
    const std::int64_t now = host_.nowNs();
    if (paused_) {
        // The pause is no gap: the time a side's sound is accounted for moves on by its length.
        for (Side* side : {&sideA_, &sideB_})
            side->deliveredNs.store(side->deliveredNs.load() + (now - pausedNs_));
        paused_ = false;
    }
    for (Side* side : {&sideA_, &sideB_})
        if (side->stream && !host_.isStreamActive(side->stream)) host_.startStream(side->stream);
}

void CaptureEngine::takeUpTo(std::int64_t moment) {
    const double hold = host_.holdSeconds();
    if (hold <= 0) return;
    // Bounded: a server that stopped answering delivers nothing more.
    const std::int64_t deadline = host_.nowNs() + static_cast<std::int64_t>(hold * 1e9);
    for (;;) {
        bool waiting = false;
        for (Side* side : {&sideA_, &sideB_})
            if (side->stream && host_.isStreamActive(side->stream) &&
                side->deliveredNs.load(std::memory_order_acquire) < moment)
                waiting = true;
        if (!waiting || host_.nowNs() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void CaptureEngine::fillGapUpTo(Side& side, std::int64_t moment) {
    const std::int64_t from = side.deliveredNs.load(std::memory_order_acquire);
    side.deliveredNs.store(std::max(from, moment), std::memory_order_release);
    if (moment <= from) return;
    const auto frames = static_cast<std::uint64_t>(
        std::llround(static_cast<double>(moment - from) * side.rate / 1e9));
    if (frames == 0) return;
    fillSilence(side, frames);
    side.gapSeconds += static_cast<double>(frames) / side.rate;
    DebugTrace("capture: %.3f s of silence put in for lost time\n",
               static_cast<double>(frames) / side.rate);
}

void CaptureEngine::fillSilence(Side& side, std::uint64_t frames) {
    // Only while none of the side's callbacks runs: this thread writes the buffers then.
    while (frames > 0) {
        // A block at a time, and never onto a block the writer has not taken yet.
        if (side.writePosition == 0)
            while (side.filled.load(std::memory_order_acquire) -
                       side.written.load(std::memory_order_acquire) >=
                   2) {
                sem_post(&side.wake);
                WaitOnAtMost(&side.done, 100);
            }
        const auto take = std::min<std::uint64_t>(
            frames, static_cast<std::uint64_t>(side.capacity - side.writePosition));
        std::atomic<int> unusedLevel{0};
        record(side, nullptr, static_cast<unsigned long>(take), side.rate, unusedLevel);
        frames -= take;
    }
    if (&side == &sideA_)
        status_.elapsedSeconds.store(side.elapsedSeconds, std::memory_order_relaxed);
}

void CaptureEngine::beginSegment(Side& side, std::int64_t now) {
    side.segmentStartNs = now;
    side.segmentFrames = 0;
    side.segmentLate = 0;
}

unsigned long CaptureEngine::catchUpLateStart(Side& side, unsigned long frames) {
    if (side.segmentStartNs == 0) return 0;
    const std::int64_t now = side.engine->host_.nowNs();
    const double since = static_cast<double>(now - side.segmentStartNs) / 1e9;
    if (since > kStartWatchSeconds) {
        side.segmentStartNs = 0;  // its clock is its own from here on
        return 0;
    }
    // This callback's frames end about now.
    const double behind = since - static_cast<double>(side.segmentFrames + frames) / side.rate;
    unsigned long skip = 0;
    if (behind > kLateBySeconds) {
        const auto late = static_cast<std::uint64_t>(behind * side.rate);
        std::atomic<int> unusedLevel{0};
        record(side, nullptr, static_cast<unsigned long>(late), side.rate, unusedLevel);
        side.segmentFrames += late;
        side.segmentLate += late;
        side.lateFrames.fetch_add(late, std::memory_order_relaxed);
    } else if (-behind > kLateBySeconds && side.segmentLate > 0) {
        const auto ahead = static_cast<std::uint64_t>(-behind * side.rate);
        skip =
            static_cast<unsigned long>(std::min<std::uint64_t>({ahead, side.segmentLate, frames}));
        side.segmentLate -= skip;
        side.lateFrames.fetch_sub(skip, std::memory_order_relaxed);
    }
    side.segmentFrames += frames - skip;
    return skip;
}

CaptureEvents CaptureEngine::events() const {
    CaptureEvents events = events_;
    auto late = [](const Side& side) {
        return side.rate > 0 ? static_cast<double>(side.lateFrames.load()) / side.rate : 0.0;
    };
    events.gapSeconds =
        std::max(sideA_.gapSeconds + late(sideA_), sideB_.gapSeconds + late(sideB_));
    return events;
}

void CaptureEngine::noteWaiting() {
    events_.waiting = reconnecting_;
    for (Side* side : {&sideA_, &sideB_})
        if (side->inUse && !side->stream) events_.waiting = true;
}

void CaptureEngine::loseConnection(std::int64_t now) {
    DebugTrace("capture: the sound server connection was lost; reconnecting\n");
    for (Side* side : {&sideA_, &sideB_}) closeSide(*side);
    while (host_.initializationCount() > 0) host_.terminate();
    reconnecting_ = true;
    retryDelayMs_ = 0;
    nextAttemptNs_ = now;
    noteWaiting();
}

void CaptureEngine::tryReconnect(std::int64_t now) {
    if (!host_.initialize()) {
        retryDelayMs_ = std::clamp(retryDelayMs_ * 2, kFirstRetryMs, kLongestRetryMs);
        nextAttemptNs_ = now + static_cast<std::int64_t>(retryDelayMs_) * 1'000'000;
        return;
    }
    reconnecting_ = false;
    bool resumed = false;
    for (Side* side : {&sideA_, &sideB_}) {
        // A side whose kind of device is missing now waits for one to appear.
        if (!side->inUse || !openSideOn(*side, deviceForRole(*side))) continue;
        if (startSide(*side, host_.nowNs())) resumed = true;
    }
    if (resumed) {
        ++events_.reconnects;
        DebugTrace("capture: reconnected to the sound server\n");
    }
    noteWaiting();
}

void CaptureEngine::maintain() {
    if (!recording_ || paused_) return;
    const std::int64_t now = host_.nowNs();
    if (reconnecting_) {
        if (now >= nextAttemptNs_) tryReconnect(now);
        return;
    }
    if (host_.connectionLost()) {
        loseConnection(now);
        return;
    }
    bool failed = false;
    for (Side* side : {&sideA_, &sideB_})
        if (side->stream && host_.isStreamFailed(side->stream)) failed = true;
    // A side waiting for a device waits for news of one.
    if (!host_.devicesChanged() && !failed) return;
    // A host that cannot list its devices while streams run is opened afresh, as after a lost
    // connection.
    if (!host_.refreshDevices()) {
        loseConnection(now);
        return;
    }
    for (Side* side : {&sideA_, &sideB_}) {
        if (!side->inUse) continue;
        if (side->stream && host_.isStreamFailed(side->stream)) closeSide(*side);
        const DeviceIndex wanted = deviceForRole(*side);
        const AudioDeviceInfo* info = host_.deviceInfo(wanted);
        // A running side moves only when the default of its kind is another device now.
        if (side->stream && (!info || IdOf(*info) == side->deviceId)) continue;
        if (!info) continue;
        const std::string from = side->deviceId;
        closeSide(*side);
        if (openSideOn(*side, wanted) && startSide(*side, host_.nowNs())) {
            ++events_.deviceSwitches;
            DebugTrace("capture: moved from \"%s\" to \"%s\"\n", from.c_str(),
                       side->deviceId.c_str());
        }
    }
    noteWaiting();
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
    if (!recording_ && !sideA_.stream && !sideB_.stream) return !writeFailed();
    const std::int64_t now = host_.nowNs();
    if (!paused_) takeUpTo(now);
    const std::int64_t end = paused_ ? pausedNs_ : now;
    // Asked before closing: a closed stream has nothing more to tell.
    lostAtStop_ = lostSides();
    for (Side* side : {&sideB_, &sideA_}) {
        // A side that was lost (and not brought back), or whose stream has delivered nothing
        // up to the end although the host was given its time to, is as long as the recording
        // too. (A host without a hold time delivers as it comes; it is not asked.)
        const bool lost = !side->stream || host_.isStreamFailed(side->stream);
        const bool stalled = host_.holdSeconds() > 0 && side->deliveredNs.load() < end;
        closeSide(*side);
        if (side->inUse && (lost || stalled)) fillGapUpTo(*side, end);
    }
    if (!reconnecting_) host_.terminate();
    recording_ = paused_ = reconnecting_ = false;
    // The callbacks have ended; every block handed over must be on disk before the tails. The
    // tail is what the writer has not appended of the last buffer yet.
    drainWriters();
    for (Side* side : {&sideA_, &sideB_}) {
        std::lock_guard lock(side->fileMutex);
        if (!side->flushing) continue;
        appendUpTo(*side, side->captured.load(std::memory_order_acquire));
        // A side that received nothing still leaves its (empty) file, as the mixing expects.
        if (side->appended == 0)
            if (int error = AppendSamples(side->path, nullptr, 0))
                noteWriteError(side->path, error);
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
    // While recording the host knows (a side without a stream waits for its device or the
    // server); after stop() the answer it gave then.
    if (!recording_) return lostAtStop_;
    auto lost = [this](const Side& side) {
        return side.inUse && (!side.stream || host_.isStreamFailed(side.stream));
    };
    return (lost(sideA_) ? 1 : 0) | (lost(sideB_) ? 2 : 0);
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
        if (in && side.inputChannels == side.channels) {
            std::memcpy(destination, in, samples * sizeof(std::int16_t));
            in += samples;
        } else if (in) {
            // A mono device on a stereo side (the side moved to another device).
            for (unsigned long frame = 0; frame < take; ++frame)
                destination[2 * frame] = destination[2 * frame + 1] = in[frame];
            in += take;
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
    side.watch.observe(static_cast<const std::int16_t*>(input), frames, side.inputChannels);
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
    const unsigned long skip = catchUpLateStart(side, frames);
    if (input) input = static_cast<const std::int16_t*>(input) + skip * side.inputChannels;
    int result = record(side, input, frames - skip, side.rate, status.primaryLevel);
    status.elapsedSeconds.store(side.elapsedSeconds, std::memory_order_relaxed);
    side.deliveredNs.store(side.engine->host_.nowNs(), std::memory_order_release);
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
                    static_cast<std::size_t>(frames) * side.inputChannels * sizeof(std::int16_t));
    const unsigned long skip = catchUpLateStart(side, frames);
    const auto* in = static_cast<const std::int16_t*>(input);
    if (in) in += skip * side.inputChannels;
    frames -= skip;
    // Side A is the master clock: these frames are resampled to follow its count.
    side.drift.measure(side.engine->sideA_.captured.load(std::memory_order_acquire), frames,
                       side.rate);
    int result = kCallbackContinue;
    for (unsigned long done = 0; done < frames;) {
        const unsigned long take =
            std::min<unsigned long>(frames - done, static_cast<unsigned long>(kFramesPerBuffer));
        const std::size_t made = side.drift.resample(in ? in + done * side.inputChannels : nullptr,
                                                     take, side.inputChannels, side.driftScratch);
        done += take;
        if (made > 0)
            result = record(side, in ? side.driftScratch : nullptr, made, side.rate,
                            status.secondaryLevel);
    }
    side.deliveredNs.store(side.engine->host_.nowNs(), std::memory_order_release);
    return result;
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
