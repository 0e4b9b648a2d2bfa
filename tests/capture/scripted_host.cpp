/*
 * Implements the scripted AudioHost. open() and refreshDevices() copy the table a test set into
 * the live device list. openStream() records each stream's parameters in a heap AudioStream kept
 * in streams_, and deliver() or invoke() run that stream's callback only when a test asks.
 * loseConnection() and failStream() mark streams failed so that startStream() refuses them, and
 * close() deletes every stream still listed. A thread-local flag tells test code whether it is
 * running inside deliver()'s callback thread.
 */
#include "scripted_host.h"

#include <algorithm>
#include <thread>

namespace {
// Being thread_local, it is true only on deliver()'s worker thread; the control thread's copy
// stays false.
thread_local bool onCallbackThread = false;
}

bool OnScriptedCallbackThread() {
    return onCallbackThread;
}

class AudioStream {
public:
    DeviceIndex device = kNoDevice;
    int inputChannels = 0;
    int outputChannels = 0;
    unsigned long frames = 0;
    AudioCallback callback = nullptr;
    void* userData = nullptr;
    bool running = false;
    bool failed = false;
    std::uint64_t samplesDelivered = 0;
};

ScriptedHost::ScriptedHost(std::vector<AudioDeviceInfo> devices, DeviceIndex defaultInput,
                           DeviceIndex defaultOutput)
    : table_(std::move(devices)), tableInput_(defaultInput), tableOutput_(defaultOutput) {}

ScriptedHost::~ScriptedHost() {
    while (initializationCount() > 0) terminate();
}

bool ScriptedHost::open() {
    // While unreachable, open fails and leaves lost_ set, so after loseConnection() the connection
    // counts as lost until setReachable(true) and a fresh open.
    if (!reachable_) {
        setError("the scripted server is away");
        return false;
    }
    // A successful open rebuilds the list from the table, so it also drops any pending change
    // flag.
    lost_ = false;
    changed_ = false;
    ++openCount_;
    devices_ = table_;
    defaultInput_ = tableInput_;
    defaultOutput_ = tableOutput_;
    return true;
}

// Deletes every stream still open, so any AudioStream pointer a test kept is invalid afterwards.
void ScriptedHost::close() {
    for (AudioStream* stream : streams_) delete stream;
    streams_.clear();
}

bool ScriptedHost::refreshDevices() {
    // While lost, the live list keeps its old contents and changed_ is left as it is.
    if (lost_) return false;
    devices_ = table_;
    defaultInput_ = tableInput_;
    defaultOutput_ = tableOutput_;
    return true;
}

void ScriptedHost::loseConnection() {
    lost_ = true;
    for (AudioStream* stream : streams_) failStream(stream);
}

AudioStream* ScriptedHost::openStream(const StreamParameters* input, const StreamParameters* output,
                                      double sampleRate, unsigned long framesPerBuffer,
                                      AudioCallback callback, void* userData) {
    // Rejects a lost connection, a missing input, an unknown device, the device named by
    // failDevice(), a non-positive rate, or more channels than the device's maxInputChannels, e.g.
    // two channels on a one-channel microphone. deviceInfo() is tested before it is dereferenced.
    if (lost_ || !input || !deviceInfo(input->device) || input->device == failDevice_ ||
        sampleRate <= 0 || input->channelCount > deviceInfo(input->device)->maxInputChannels) {
        setError("cannot open the scripted stream");
        return nullptr;
    }
    auto* stream = new AudioStream;
    stream->device = input->device;
    stream->inputChannels = input->channelCount;
    stream->outputChannels = output ? output->channelCount : 0;
    stream->frames = framesPerBuffer;
    stream->callback = callback;
    stream->userData = userData;
    streams_.push_back(stream);
    return stream;
}

bool ScriptedHost::startStream(AudioStream* stream) {
    if (!stream) return false;
    // stopStream() never clears failed, so a failed stream can never run again.
    if (stream->failed) {
        setError("the scripted stream has failed");
        return false;
    }
    stream->running = true;
    return true;
}

bool ScriptedHost::stopStream(AudioStream* stream) {
    if (!stream) return false;
    stream->running = false;
    return true;
}

bool ScriptedHost::isStreamActive(AudioStream* stream) const {
    return stream && stream->running;
}

bool ScriptedHost::isStreamFailed(AudioStream* stream) const {
    return stream && stream->failed;
}

// The stream stays in streams_ and still has to be passed to closeStream().
void ScriptedHost::failStream(AudioStream* stream) {
    if (!stream) return;
    stream->failed = true;
    stream->running = false;
}

bool ScriptedHost::closeStream(AudioStream* stream) {
    auto found = std::find(streams_.begin(), streams_.end(), stream);
    // Only pointers this host still holds are deleted; an unknown or already closed pointer
    // returns false.
    if (found == streams_.end()) return false;
    streams_.erase(found);
    delete stream;
    return true;
}

AudioStream* ScriptedHost::streamOn(DeviceIndex device) const {
    // With two streams on one device, the earlier one is returned.
    for (AudioStream* stream : streams_)
        if (stream->device == device) return stream;
    return nullptr;
}

int ScriptedHost::deliver(AudioStream* stream, int callbacks, const SampleFill& fill) {
    // The membership check keeps a closed stream's pointer from being used.
    if (!stream || !stream->running ||
        std::find(streams_.begin(), streams_.end(), stream) == streams_.end())
        return 0;
    // 480 frames of stereo give 960 samples per callback, so fill sees first = 0, 960, 1920 and so
    // on.
    const std::size_t inSamples = stream->frames * stream->inputChannels;
    const std::size_t outSamples = stream->frames * stream->outputChannels;
    std::vector<std::int16_t> input(inSamples), output(outSamples);
    int dirty = 0;
    std::thread thread([&] {
        onCallbackThread = true;
        for (int i = 0; i < callbacks; ++i) {
            if (fill) fill(input.data(), inSamples, stream->samplesDelivered);
            // Refilling with a non-zero pattern before each callback makes any callback that
            // leaves the output buffer untouched count as dirty.
            std::fill(output.begin(), output.end(), std::int16_t{0x5555});
            stream->callback(fill ? input.data() : nullptr, outSamples ? output.data() : nullptr,
                             stream->frames, stream->userData);
            // Advances even when fill is null, although the callback then got no input.
            stream->samplesDelivered += inSamples;
            if (std::any_of(output.begin(), output.end(), [](std::int16_t s) { return s != 0; }))
                ++dirty;
        }
        onCallbackThread = false;
    });
    thread.join();
    // Dirty callbacks count only when input was supplied.
    outputLeftDirty_ += fill ? dirty : 0;
    return callbacks;
}

std::uint64_t ScriptedHost::samplesDelivered(const AudioStream* stream) const {
    return stream ? stream->samplesDelivered : 0;
}

bool ScriptedHost::invoke(AudioStream* stream, const std::int16_t* input, std::int16_t* output,
                          unsigned long frames) {
    // Runs on the caller's thread, so the callback-thread flag stays false, and neither
    // samplesDelivered nor the dirty count changes.
    if (!stream || !stream->running) return false;
    stream->callback(input, output, frames ? frames : stream->frames, stream->userData);
    return true;
}

void SilenceFill(std::int16_t* samples, std::size_t count, std::uint64_t) {
    std::fill(samples, samples + count, std::int16_t{0});
}

void SpeechFill(std::int16_t* samples, std::size_t count, std::uint64_t first) {
    // Alternates by absolute sample index, so the wave continues across callbacks: with first =
    // 960 the block starts at -900.
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>((first + i) % 2 ? 900 : -900);
}

AudioDeviceInfo InputDevice(const char* name, int channels, double rate, DeviceIndex loopbackOf) {
    AudioDeviceInfo info;
    info.name = name;
    info.id = name;
    info.maxInputChannels = channels;
    info.defaultSampleRate = rate;
    // Both latencies are 10 ms.
    info.defaultLowInputLatency = info.defaultLowOutputLatency = 0.01;
    info.loopbackOf = loopbackOf;
    return info;
}

AudioDeviceInfo OutputDevice(const char* name, int channels, double rate) {
    // Zero input channels make openStream() reject any stream that asks this device for input
    // channels.
    AudioDeviceInfo info = InputDevice(name, 0, rate);
    info.maxOutputChannels = channels;
    return info;
}
