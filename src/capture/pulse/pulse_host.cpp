#include "capture/pulse/pulse_host.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

// One open stream: a record stream, and for a stream with an output side a playback stream
// fed with what the callback writes. Touched only under the main loop's lock.
class AudioStream {
public:
    pa_threaded_mainloop* loop = nullptr;
    pa_stream* record = nullptr;
    pa_stream* playback = nullptr;
    AudioCallback callback = nullptr;
    void* userData = nullptr;
    unsigned long frames = 0;
    int outputChannels = 0;
    std::vector<std::uint8_t> chunk;  // one callback's worth of input, filled across reads
    std::size_t chunkFill = 0;
    std::vector<std::int16_t> output;  // callbacks' output, written once per wake-up
    std::size_t outputFill = 0;        // samples
    std::size_t outputChunk = 0;       // samples per callback
    bool running = false;
    bool finished = false;  // the callback asked to stop

    void deliver() {
        std::int16_t* out = nullptr;
        if (playback) {
            if (outputFill + outputChunk > output.size()) flushOutput();
            out = output.data() + outputFill;
            outputFill += outputChunk;
        }
        if (callback(chunk.data(), out, frames, userData) != kCallbackContinue) finished = true;
    }

    void flushOutput() {
        if (!playback || outputFill == 0) return;
        const std::size_t frameBytes = outputChannels * sizeof(std::int16_t);
        std::size_t bytes =
            std::min(outputFill * sizeof(std::int16_t), pa_stream_writable_size(playback));
        bytes -= bytes % frameBytes;
        if (bytes > 0)
            pa_stream_write(playback, output.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE);
        outputFill = 0;
    }

    // Adds `bytes` of input (null: a hole, heard as silence); calls back per full chunk.
    void feed(const std::uint8_t* data, std::size_t bytes) {
        while (bytes > 0 && !finished) {
            std::size_t take = std::min(bytes, chunk.size() - chunkFill);
            if (data) {
                std::memcpy(chunk.data() + chunkFill, data, take);
                data += take;
            } else {
                std::memset(chunk.data() + chunkFill, 0, take);
            }
            chunkFill += take;
            bytes -= take;
            if (chunkFill == chunk.size()) {
                chunkFill = 0;
                deliver();
            }
        }
    }

    static void onRead(pa_stream* stream, std::size_t, void* user) {
        auto* self = static_cast<AudioStream*>(user);
        // While stopped the data waits in the stream's buffer for the next start.
        if (!self->running) return;
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
            if (!self->finished) self->feed(static_cast<const std::uint8_t*>(data), bytes);
            pa_stream_drop(stream);
        }
        self->flushOutput();
    }
};

namespace {

void SignalLoop(pa_threaded_mainloop* loop) {
    pa_threaded_mainloop_signal(loop, 0);
}

void OnContextState(pa_context*, void* loop) {
    SignalLoop(static_cast<pa_threaded_mainloop*>(loop));
}
void OnStreamState(pa_stream*, void* loop) {
    SignalLoop(static_cast<pa_threaded_mainloop*>(loop));
}
void OnSuccess(pa_stream*, int, void* loop) {
    SignalLoop(static_cast<pa_threaded_mainloop*>(loop));
}

// Waits (lock held) for an operation to finish and releases it.
void Await(pa_threaded_mainloop* loop, pa_operation* operation) {
    if (!operation) return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(loop);
    pa_operation_unref(operation);
}

// Waits (lock held) until the stream is ready; false when it failed.
bool AwaitReady(pa_threaded_mainloop* loop, pa_stream* stream) {
    for (;;) {
        pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY) return true;
        if (!PA_STREAM_IS_GOOD(state)) return false;
        pa_threaded_mainloop_wait(loop);
    }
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

void OnConnectTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
    *static_cast<bool*>(user) = true;
}

// Seconds of sound per wake-up: four 480-frame callbacks at 48 kHz come together, which keeps
// the clock and the meter (ticking every 140 ms and slower) responsive at a quarter of the
// wake-ups that one callback per wake-up would cost.
constexpr double kDefaultLatency = 0.04;
constexpr int kConnectTimeoutSeconds = 5;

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
    loop_ = pa_threaded_mainloop_new();
    if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) {
        setError("cannot start the sound server connection thread");
        return false;
    }
    Locked lock(loop_);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    context_ = pa_context_new(api, "Pelicap");
    if (!context_) {
        setError("cannot create a sound server context");
        return false;
    }
    pa_context_set_state_callback(context_, OnContextState, loop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        setError(std::string("no sound server: ") + pa_strerror(pa_context_errno(context_)));
        return false;
    }
    // A server that accepts the socket but never answers must not hang the caller. The
    // timer is checked after every state change, and it signals the loop when it fires.
    bool timedOut = false;
    struct timeval deadline;
    pa_gettimeofday(&deadline);
    pa_timeval_add(&deadline, kConnectTimeoutSeconds * PA_USEC_PER_SEC);
    struct TimerData {
        bool* timedOut;
        pa_threaded_mainloop* loop;
    } timer{&timedOut, loop_};
    pa_time_event* event = api->time_new(
        api, &deadline,
        [](pa_mainloop_api* a, pa_time_event* e, const struct timeval* tv, void* user) {
            auto* data = static_cast<TimerData*>(user);
            OnConnectTimeout(a, e, tv, data->timedOut);
            SignalLoop(data->loop);
        },
        &timer);
    bool ready = false;
    for (;;) {
        pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) {
            ready = true;
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state) || timedOut) break;
        pa_threaded_mainloop_wait(loop_);
    }
    api->time_free(event);
    if (!ready)
        setError(timedOut
                     ? std::string("the sound server does not answer")
                     : std::string("no sound server: ") + pa_strerror(pa_context_errno(context_)));
    return ready;
}

bool PulseHost::enumerate() {
    Locked lock(loop_);
    Listing listing{loop_, {}, {}, {}, {}};
    Await(loop_, pa_context_get_server_info(context_, OnServerInfo, &listing));
    Await(loop_, pa_context_get_source_info_list(context_, OnSource, &listing));
    Await(loop_, pa_context_get_sink_info_list(context_, OnSink, &listing));
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
        setError(std::string("cannot list the sound devices: ") +
                 pa_strerror(pa_context_errno(context_)));
        return false;
    }

    // Inputs first (sources in server order), then the outputs (sinks).
    const int sinkBase = static_cast<int>(listing.sources.size());
    auto sinkPosition = [&](std::uint32_t index) {
        for (std::size_t i = 0; i < listing.sinks.size(); ++i)
            if (listing.sinks[i].index == index) return static_cast<int>(i);
        return -1;
    };
    for (const SourceEntry& source : listing.sources) {
        AudioDeviceInfo info;
        info.name = source.description;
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
        if (source.name == listing.defaultSource) defaultInput_ = deviceCount();
        devices_.push_back(info);
        serverNames_.push_back(source.name);
    }
    for (const SinkEntry& sink : listing.sinks) {
        AudioDeviceInfo info;
        info.name = sink.description;
        info.maxOutputChannels = sink.channels;
        info.defaultSampleRate = sink.rate;
        info.defaultLowInputLatency = info.defaultLowOutputLatency = kDefaultLatency;
        if (sink.name == listing.defaultSink) defaultOutput_ = deviceCount();
        devices_.push_back(info);
        serverNames_.push_back(sink.name);
    }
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

    auto stream = std::make_unique<AudioStream>();
    stream->loop = loop_;
    stream->callback = callback;
    stream->userData = userData;
    stream->frames = framesPerBuffer;
    stream->chunk.resize(framesPerBuffer * input->channelCount * sizeof(std::int16_t));

    Locked lock(loop_);
    auto makeStream = [&](int channels, const char* name) {
        pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(sampleRate),
                            static_cast<std::uint8_t>(channels)};
        pa_channel_map map;
        pa_channel_map_init_extend(&map, sampleFormat.channels, PA_CHANNEL_MAP_DEFAULT);
        pa_stream* s = pa_stream_new(context_, name, &sampleFormat, &map);
        if (s) pa_stream_set_state_callback(s, OnStreamState, loop_);
        return s;
    };
    const std::uint32_t chunkBytes = static_cast<std::uint32_t>(stream->chunk.size());
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);

    std::uint32_t fragmentBytes = chunkBytes;
    stream->record = makeStream(input->channelCount, "Pelicap capture");
    if (stream->record) {
        pa_buffer_attr attr;
        std::memset(&attr, 0xff, sizeof attr);  // -1: the server's choice
        // The suggested latency in whole callbacks, at least one.
        const double callbacks = input->suggestedLatency * sampleRate / framesPerBuffer;
        attr.fragsize = chunkBytes * static_cast<std::uint32_t>(std::clamp(callbacks, 1.0, 100.0));
        fragmentBytes = attr.fragsize;
        pa_stream_set_read_callback(stream->record, AudioStream::onRead, stream.get());
        if (pa_stream_connect_record(stream->record, serverNames_[input->device].c_str(), &attr,
                                     flags) < 0 ||
            !AwaitReady(loop_, stream->record)) {
            setError(std::string("cannot open the capture stream: ") +
                     pa_strerror(pa_context_errno(context_)));
            pa_stream_set_read_callback(stream->record, nullptr, nullptr);
            pa_stream_set_state_callback(stream->record, nullptr, nullptr);
            pa_stream_disconnect(stream->record);
            pa_stream_unref(stream->record);
            return nullptr;
        }
    } else {
        setError("cannot create the capture stream");
        return nullptr;
    }

    if (output) {
        stream->outputChannels = output->channelCount;
        stream->outputChunk = framesPerBuffer * output->channelCount;
        // Room for the callbacks of one fragment, and a few more for a late wake-up.
        stream->output.resize(stream->outputChunk * (fragmentBytes / chunkBytes + 4));
        stream->playback = makeStream(output->channelCount, "Pelicap monitor");
        pa_buffer_attr attr;
        std::memset(&attr, 0xff, sizeof attr);
        attr.tlength = fragmentBytes * 2;
        if (!stream->playback ||
            pa_stream_connect_playback(stream->playback, serverNames_[output->device].c_str(),
                                       &attr, flags, nullptr, nullptr) < 0 ||
            !AwaitReady(loop_, stream->playback)) {
            // The output side only plays silence; the capture goes on without it.
            if (stream->playback) {
                pa_stream_set_state_callback(stream->playback, nullptr, nullptr);
                pa_stream_disconnect(stream->playback);
                pa_stream_unref(stream->playback);
                stream->playback = nullptr;
            }
        }
    }
    streams_.push_back(std::move(stream));
    return streams_.back().get();
}

bool PulseHost::setCorked(AudioStream* stream, bool corked) {
    if (!stream || !loop_) return false;
    Locked lock(loop_);
    stream->running = !corked;
    for (pa_stream* s : {stream->record, stream->playback}) {
        if (!s) continue;
        pa_operation* operation = pa_stream_cork(s, corked ? 1 : 0, OnSuccess, loop_);
        if (!operation) {
            setError(std::string("cannot start or stop the stream: ") +
                     pa_strerror(pa_context_errno(context_)));
            return false;
        }
        Await(loop_, operation);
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
    if (!stream || !loop_) return false;
    Locked lock(loop_);
    return stream->running && !stream->finished;
}

bool PulseHost::closeStream(AudioStream* stream) {
    auto found = std::find_if(streams_.begin(), streams_.end(),
                              [&](const auto& owned) { return owned.get() == stream; });
    if (found == streams_.end()) return false;
    {
        Locked lock(loop_);
        stream->running = false;
        for (pa_stream* s : {stream->record, stream->playback}) {
            if (!s) continue;
            pa_stream_set_read_callback(s, nullptr, nullptr);
            pa_stream_set_state_callback(s, nullptr, nullptr);
            pa_stream_disconnect(s);
            pa_stream_unref(s);
        }
    }
    streams_.erase(found);
    return true;
}
