#include "capture/pulse/pulse_host.h"

#include "capture/callback_chunker.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

// One open stream: a record stream, and for a stream with an output side a playback stream
// fed with what the callback writes. Touched only under the main loop's lock, except `failed`.
class AudioStream {
public:
    pa_threaded_mainloop* loop = nullptr;
    pa_stream* record = nullptr;
    pa_stream* playback = nullptr;
    AudioCallback callback = nullptr;
    void* userData = nullptr;
    unsigned long frames = 0;
    std::size_t fragmentBytes = 0;  // asked of the record stream: input per wake-up
    int outputChannels = 0;
    CallbackChunker chunker;  // one callback's worth of input, filled across reads
    std::vector<std::int16_t> output;  // callbacks' output, written once per wake-up
    std::size_t outputFill = 0;        // samples
    std::size_t outputChunk = 0;       // samples per callback
    bool running = false;
    bool finished = false;  // the callback asked to stop
    // The record stream failed or was terminated by the server (killed, its device removed,
    // the connection lost). Set on the main loop's thread, read by the control thread.
    std::atomic<bool> failed{false};

    // Calls back with one chunk of input; false once the callback asked to stop.
    bool deliver(const void* input) {
        std::int16_t* out = nullptr;
        if (playback) {
            if (outputFill + outputChunk > output.size()) flushOutput();
            out = output.data() + outputFill;
            outputFill += outputChunk;
        }
        if (callback(input, out, frames, userData) != kCallbackContinue) finished = true;
        return !finished;
    }

    void flushOutput() {
        if (!playback || outputFill == 0) return;
        // A playback stream whose sink went away takes nothing (its writable size is -1 then).
        if (pa_stream_get_state(playback) != PA_STREAM_READY) {
            outputFill = 0;
            return;
        }
        const std::size_t frameBytes = outputChannels * sizeof(std::int16_t);
        std::size_t bytes =
            std::min(outputFill * sizeof(std::int16_t), pa_stream_writable_size(playback));
        bytes -= bytes % frameBytes;
        if (bytes > 0)
            pa_stream_write(playback, output.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE);
        outputFill = 0;
    }

    static void onRead(pa_stream* stream, std::size_t, void* user) {
        auto* self = static_cast<AudioStream*>(user);
        // While stopped the data waits in the stream's buffer for the next start.
        if (!self->running) return;
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
            if (!self->finished)
                self->chunker.feed(static_cast<const std::uint8_t*>(data), bytes,
                                   [self](const void* input) { return self->deliver(input); });
            pa_stream_drop(stream);
        }
        self->flushOutput();
    }

    // State of the record stream. Our own disconnect clears this callback first, so failed or
    // terminated here always means the server ended the stream.
    static void onRecordState(pa_stream* stream, void* user) {
        auto* self = static_cast<AudioStream*>(user);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            self->failed.store(true, std::memory_order_release);
        pa_threaded_mainloop_signal(self->loop, 0);
    }
};

namespace {

void SignalLoop(pa_threaded_mainloop* loop) {
    pa_threaded_mainloop_signal(loop, 0);
}

void OnStreamState(pa_stream*, void* loop) {
    SignalLoop(static_cast<pa_threaded_mainloop*>(loop));
}
void OnSuccess(pa_stream*, int, void* loop) {
    SignalLoop(static_cast<pa_threaded_mainloop*>(loop));
}

// How long one call waits for the server. libpulse's own limit is 30 s per request, which
// froze the window for a minute and more when the server stopped (two or three requests per
// pause); a server that answers at all answers in milliseconds.
constexpr int kAnswerTimeoutSeconds = 2;
const char* const kNoAnswer = "the sound server does not answer";

// A time limit on the main loop, armed for the object's lifetime (lock held throughout). When
// it runs out it wakes pa_threaded_mainloop_wait(), so a wait can notice.
class Deadline {
public:
    Deadline(pa_threaded_mainloop* loop, int seconds)
        : loop_(loop), api_(pa_threaded_mainloop_get_api(loop)) {
        struct timeval when;
        pa_gettimeofday(&when);
        pa_timeval_add(&when, static_cast<pa_usec_t>(seconds) * PA_USEC_PER_SEC);
        event_ = api_->time_new(api_, &when, &Deadline::onTime, this);
    }
    ~Deadline() {
        if (event_) api_->time_free(event_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    // Written on the main loop's thread under the lock, read by the waiter holding the lock.
    bool passed() const { return passed_; }

private:
    static void onTime(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
        auto* self = static_cast<Deadline*>(user);
        self->passed_ = true;
        SignalLoop(self->loop_);
    }

    pa_threaded_mainloop* loop_;
    pa_mainloop_api* api_;
    pa_time_event* event_ = nullptr;
    bool passed_ = false;
};

// Waits (lock held) until `settled()`; false when the time limit ran out first.
template <class Settled>
bool AwaitAnswer(pa_threaded_mainloop* loop, Settled settled) {
    if (settled()) return true;
    Deadline deadline(loop, kAnswerTimeoutSeconds);
    while (!settled()) {
        if (deadline.passed()) return false;
        pa_threaded_mainloop_wait(loop);
    }
    return true;
}

struct SourceEntry {
    std::uint32_t index;
    std::string name, description;
    int channels;
    double rate;
    std::uint32_t monitorOfSink;
};
struct SinkEntry {
    std::uint32_t index;
    std::string name, description;
    int channels;
    double rate;
};
struct Listing {
    pa_threaded_mainloop* loop;
    std::string defaultSource, defaultSink;
    std::vector<SourceEntry> sources;
    std::vector<SinkEntry> sinks;
};

void OnServerInfo(pa_context*, const pa_server_info* info, void* user) {
    auto* listing = static_cast<Listing*>(user);
    if (info) {
        listing->defaultSource = info->default_source_name ? info->default_source_name : "";
        listing->defaultSink = info->default_sink_name ? info->default_sink_name : "";
    }
    SignalLoop(listing->loop);
}

void OnSource(pa_context*, const pa_source_info* info, int eol, void* user) {
    auto* listing = static_cast<Listing*>(user);
    if (eol == 0 && info)
        listing->sources.push_back(
            {info->index, info->name, info->description ? info->description : info->name,
             info->sample_spec.channels, static_cast<double>(info->sample_spec.rate),
             info->monitor_of_sink});
    SignalLoop(listing->loop);
}

void OnSink(pa_context*, const pa_sink_info* info, int eol, void* user) {
    auto* listing = static_cast<Listing*>(user);
    if (eol == 0 && info)
        listing->sinks.push_back(
            {info->index, info->name, info->description ? info->description : info->name,
             info->sample_spec.channels, static_cast<double>(info->sample_spec.rate)});
    SignalLoop(listing->loop);
}

// Seconds of sound per wake-up: four 480-frame callbacks at 48 kHz come together, which keeps
// the clock and the meter (ticking every 140 ms and slower) responsive at a quarter of the
// wake-ups that one callback per wake-up would cost.
constexpr double kDefaultLatency = 0.04;

// Streams stay on the device they were opened on: a loopback stream must never be moved to the
// microphone when the speakers go away; it fails instead, and the engine says so.
constexpr auto kStreamFlags = static_cast<pa_stream_flags_t>(
    PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE);

// Forgets a stream without waiting for the server (the callbacks first, so nothing of ours runs
// for it any more).
void DropStream(pa_stream* stream) {
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

// Lock guard for the main loop.
class Locked {
public:
    explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~Locked() { pa_threaded_mainloop_unlock(loop_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

}  // namespace

PulseHost::PulseHost() = default;

PulseHost::~PulseHost() {
    while (initializationCount() > 0) terminate();
}

bool PulseHost::available() {
    PulseHost host;
    if (!host.initialize()) return false;
    host.terminate();
    return true;
}

bool PulseHost::open() {
    if (!connect() || !enumerate()) {
        close();
        return false;
    }
    return true;
}

bool PulseHost::connect() {
    dead_ = false;
    loop_ = pa_threaded_mainloop_new();
    if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) {
        setError("cannot start the sound server connection thread");
        return false;
    }
    Locked lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Pelicap");
    if (!context_) {
        setError("cannot create a sound server context");
        return false;
    }
    contextFailed_.store(false);
    devicesChanged_.store(false);
    pa_context_set_state_callback(context_, &PulseHost::onContextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        setError(std::string("no sound server: ") + pa_strerror(pa_context_errno(context_)));
        return false;
    }
    // A server that accepts the socket but never answers must not hang the caller.
    auto settled = [&] {
        pa_context_state_t state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    if (!AwaitAnswer(loop_, settled)) {
        setError(kNoAnswer);
        return false;
    }
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
        setError(std::string("no sound server: ") + pa_strerror(pa_context_errno(context_)));
        return false;
    }
    // Devices coming and going, and default changes: the answer is not awaited (a server that
    // cannot subscribe still records; the engine then only notices failed streams).
    pa_context_set_subscribe_callback(context_, &PulseHost::onServerEvent, this);
    const auto mask = static_cast<pa_subscription_mask_t>(
        PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
    if (pa_operation* operation = pa_context_subscribe(context_, mask, nullptr, nullptr))
        pa_operation_unref(operation);
    return true;
}

void PulseHost::onContextState(pa_context* context, void* user) {
    auto* self = static_cast<PulseHost*>(user);
    // Failed or terminated after it was ready: the server went away (ended, restarted). libpulse
    // also ends the streams then, but their state callbacks are not to be relied on for it.
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) self->contextFailed_.store(true);
    SignalLoop(self->loop_);
}

void PulseHost::onServerEvent(pa_context*, pa_subscription_event_type_t event, std::uint32_t,
                              void* user) {
    auto* self = static_cast<PulseHost*>(user);
    const int facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const int type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // A device came or went, or the server's defaults changed; a device's volume changing
    // (a sink or source "change") is none of our business.
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER || type != PA_SUBSCRIPTION_EVENT_CHANGE)
        self->devicesChanged_.store(true);
}

bool PulseHost::devicesChanged() {
    return devicesChanged_.exchange(false);
}

bool PulseHost::connectionLost() const {
    return loop_ && (dead_ || contextFailed_.load());
}

double PulseHost::holdSeconds() const {
    // A fragment (kDefaultLatency) with room for a late wake-up.
    return 0.5;
}

bool PulseHost::refreshDevices() {
    if (!loop_ || connectionLost()) return false;
    return enumerate();
}

bool PulseHost::enumerate() {
    Locked lock(loop_);
    Listing listing{loop_, {}, {}, {}, {}};
    bool answered = awaitOperation(pa_context_get_server_info(context_, OnServerInfo, &listing)) &&
                    awaitOperation(pa_context_get_source_info_list(context_, OnSource, &listing)) &&
                    awaitOperation(pa_context_get_sink_info_list(context_, OnSink, &listing));
    if (dead_) return false;  // markDead() has said why
    if (!answered || pa_context_get_state(context_) != PA_CONTEXT_READY) {
        setError(std::string("cannot list the sound devices: ") +
                 pa_strerror(pa_context_errno(context_)));
        return false;
    }

    // Inputs first (sources in server order), then the outputs (sinks). A fresh list replaces
    // the old one whole; open streams do not depend on it.
    std::vector<AudioDeviceInfo> devices;
    std::vector<std::string> names;
    DeviceIndex defaultInput = kNoDevice, defaultOutput = kNoDevice;
    const int sinkBase = static_cast<int>(listing.sources.size());
    auto sinkPosition = [&](std::uint32_t index) {
        for (std::size_t i = 0; i < listing.sinks.size(); ++i)
            if (listing.sinks[i].index == index) return static_cast<int>(i);
        return -1;
    };
    for (const SourceEntry& source : listing.sources) {
        AudioDeviceInfo info;
        info.name = source.description;
        info.id = source.name;
        info.maxInputChannels = source.channels;
        info.defaultSampleRate = source.rate;
        info.defaultLowInputLatency = info.defaultLowOutputLatency = kDefaultLatency;
        if (source.monitorOfSink != PA_INVALID_INDEX) {
            int sink = sinkPosition(source.monitorOfSink);
            if (sink >= 0) {
                info.name = listing.sinks[sink].description + " (loopback)";
                info.loopbackOf = sinkBase + sink;
            }
        }
        if (source.name == listing.defaultSource) defaultInput = static_cast<int>(devices.size());
        devices.push_back(info);
        names.push_back(source.name);
    }
    for (const SinkEntry& sink : listing.sinks) {
        AudioDeviceInfo info;
        info.name = sink.description;
        info.id = sink.name;
        info.maxOutputChannels = sink.channels;
        info.defaultSampleRate = sink.rate;
        info.defaultLowInputLatency = info.defaultLowOutputLatency = kDefaultLatency;
        if (sink.name == listing.defaultSink) defaultOutput = static_cast<int>(devices.size());
        devices.push_back(info);
        names.push_back(sink.name);
    }
    devices_ = std::move(devices);
    serverNames_ = std::move(names);
    defaultInput_ = defaultInput;
    defaultOutput_ = defaultOutput;
    return true;
}

void PulseHost::close() {
    while (!streams_.empty()) closeStream(streams_.back().get());
    if (loop_) {
        {
            Locked lock(loop_);
            if (context_) {
                pa_context_set_state_callback(context_, nullptr, nullptr);
                pa_context_disconnect(context_);
                pa_context_unref(context_);
                context_ = nullptr;
            }
        }
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
    serverNames_.clear();
    dead_ = false;
}

void PulseHost::markDead() {
    dead_ = true;
    setError(kNoAnswer);
}

bool PulseHost::awaitOperation(pa_operation* operation) {
    if (!operation) return false;
    bool answered = !dead_ && AwaitAnswer(loop_, [&] {
        return pa_operation_get_state(operation) != PA_OPERATION_RUNNING;
    });
    if (!answered) {
        // Its callbacks may point at the caller's stack: they must never run now.
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_operation_cancel(operation);
        if (!dead_) markDead();
    }
    bool done = answered && pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

bool PulseHost::awaitReady(pa_stream* stream) {
    if (dead_) return false;
    auto settled = [&] {
        pa_stream_state_t state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    if (!AwaitAnswer(loop_, settled)) {
        markDead();
        return false;
    }
    return pa_stream_get_state(stream) == PA_STREAM_READY;
}

AudioStream* PulseHost::openStream(const StreamParameters* input, const StreamParameters* output,
                                   double sampleRate, unsigned long framesPerBuffer,
                                   AudioCallback callback, void* userData) {
    const AudioDeviceInfo* in = input ? deviceInfo(input->device) : nullptr;
    const AudioDeviceInfo* out = output ? deviceInfo(output->device) : nullptr;
    if (!loop_ || !callback || framesPerBuffer == 0 || sampleRate < 1 || sampleRate > PA_RATE_MAX) {
        setError("invalid stream parameters");
        return nullptr;
    }
    if (!in || input->channelCount < 1 || input->channelCount > in->maxInputChannels ||
        input->sampleFormat != kSampleFormatInt16) {
        setError("invalid input device or parameters");
        return nullptr;
    }
    if (output &&
        (!out || output->channelCount < 1 || output->channelCount > out->maxOutputChannels ||
         output->sampleFormat != kSampleFormatInt16)) {
        setError("invalid output device or parameters");
        return nullptr;
    }
    if (connectionLost()) {
        setError(dead_ ? kNoAnswer : "the connection to the sound server was lost");
        return nullptr;
    }

    auto stream = std::make_unique<AudioStream>();
    stream->loop = loop_;
    stream->callback = callback;
    stream->userData = userData;
    stream->frames = framesPerBuffer;
    stream->chunker.resize(framesPerBuffer * input->channelCount * sizeof(std::int16_t));

    Locked lock(loop_);
    if (!connectRecord(*stream, *input, sampleRate)) return nullptr;
    if (output) connectPlayback(*stream, *output, sampleRate);
    streams_.push_back(std::move(stream));
    return streams_.back().get();
}

namespace {

pa_stream* NewStream(pa_context* context, const char* name, double sampleRate, int channels) {
    pa_sample_spec format{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(sampleRate),
                          static_cast<std::uint8_t>(channels)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, format.channels, PA_CHANNEL_MAP_DEFAULT);
    return pa_stream_new(context, name, &format, &map);
}

}  // namespace

bool PulseHost::connectRecord(AudioStream& stream, const StreamParameters& input,
                              double sampleRate) {
    stream.record = NewStream(context_, "Pelicap capture", sampleRate, input.channelCount);
    if (!stream.record) {
        setError("cannot create the capture stream");
        return false;
    }
    pa_stream_set_state_callback(stream.record, AudioStream::onRecordState, &stream);
    pa_stream_set_read_callback(stream.record, AudioStream::onRead, &stream);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);  // -1: the server's choice
    // The suggested latency in whole callbacks, at least one.
    const auto chunkBytes = static_cast<std::uint32_t>(stream.chunker.chunkBytes());
    const double callbacks = input.suggestedLatency * sampleRate / stream.frames;
    attr.fragsize = chunkBytes * static_cast<std::uint32_t>(std::clamp(callbacks, 1.0, 100.0));
    stream.fragmentBytes = attr.fragsize;
    if (pa_stream_connect_record(stream.record, serverNames_[input.device].c_str(), &attr,
                                 kStreamFlags) < 0 ||
        !awaitReady(stream.record)) {
        if (!dead_)
            setError(std::string("cannot open the capture stream: ") +
                     pa_strerror(pa_context_errno(context_)));
        DropStream(stream.record);
        stream.record = nullptr;
        return false;
    }
    return true;
}

void PulseHost::connectPlayback(AudioStream& stream, const StreamParameters& output,
                                double sampleRate) {
    const std::size_t chunkBytes = stream.chunker.chunkBytes();
    const std::size_t fragmentBytes = stream.fragmentBytes;
    stream.outputChannels = output.channelCount;
    stream.outputChunk = stream.frames * output.channelCount;
    // Room for the callbacks of one fragment, and a few more for a late wake-up.
    stream.output.resize(stream.outputChunk * (fragmentBytes / chunkBytes + 4));
    stream.playback = NewStream(context_, "Pelicap monitor", sampleRate, output.channelCount);
    if (!stream.playback) return;
    pa_stream_set_state_callback(stream.playback, OnStreamState, loop_);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    attr.tlength = static_cast<std::uint32_t>(fragmentBytes * 2);
    if (pa_stream_connect_playback(stream.playback, serverNames_[output.device].c_str(), &attr,
                                   kStreamFlags, nullptr, nullptr) < 0 ||
        !awaitReady(stream.playback)) {
        // The output side only plays silence; the capture goes on without it.
        DropStream(stream.playback);
        stream.playback = nullptr;
    }
}

bool PulseHost::setCorked(AudioStream* stream, bool corked) {
    if (!stream || !loop_) return false;
    Locked lock(loop_);
    // From here on no callback runs while corked, whatever the server does with the request.
    stream->running = !corked;
    if (isStreamFailed(stream)) {
        stream->running = false;
        setError(dead_                   ? kNoAnswer
                 : contextFailed_.load() ? "the connection to the sound server was lost"
                                         : "the capture stream was ended by the sound server");
        return false;
    }
    for (pa_stream* s : {stream->record, stream->playback}) {
        // A playback side whose sink went away is left out; the capture goes on without it.
        if (!s || pa_stream_get_state(s) != PA_STREAM_READY) continue;
        pa_operation* operation = pa_stream_cork(s, corked ? 1 : 0, OnSuccess, loop_);
        if (!awaitOperation(operation)) {
            if (!dead_)
                setError(std::string("cannot start or stop the stream: ") +
                         pa_strerror(pa_context_errno(context_)));
            return false;
        }
    }
    return true;
}

bool PulseHost::startStream(AudioStream* stream) {
    if (isStreamActive(stream)) return true;
    return setCorked(stream, false);
}

bool PulseHost::stopStream(AudioStream* stream) {
    if (!isStreamActive(stream)) return true;
    return setCorked(stream, true);
}

bool PulseHost::isStreamActive(AudioStream* stream) const {
    if (!stream || isStreamFailed(stream)) return false;
    Locked lock(loop_);
    return stream->running && !stream->finished;
}

bool PulseHost::isStreamFailed(AudioStream* stream) const {
    return stream && (connectionLost() || stream->failed.load(std::memory_order_acquire));
}

bool PulseHost::closeStream(AudioStream* stream) {
    auto found = std::find_if(streams_.begin(), streams_.end(),
                              [&](const auto& owned) { return owned.get() == stream; });
    if (found == streams_.end()) return false;
    {
        // Nothing here waits for the server: disconnecting only queues a request.
        Locked lock(loop_);
        stream->running = false;
        for (pa_stream* s : {stream->record, stream->playback})
            if (s) DropStream(s);
    }
    streams_.erase(found);
    return true;
}
