// ScriptedHost: an AudioHost whose devices come from a table and whose streams call back only
// when a test (or benchmark) asks, with deterministic 480-frame blocks of input.
//
// deliver() runs the callbacks on a thread of its own, as a real host does; while it runs,
// OnScriptedCallbackThread() is true on that thread (so a test can count allocations there).
// Threads: one control thread; deliver() blocks until its callbacks are done.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "capture/audio_host.h"

// Fills `samples` interleaved samples of one callback; `first` is the index of the first
// sample since the stream opened.
using SampleFill =
    std::function<void(std::int16_t* samples, std::size_t count, std::uint64_t first)>;

bool OnScriptedCallbackThread();

class ScriptedHost : public AudioHost {
public:
    ScriptedHost(std::vector<AudioDeviceInfo> devices, DeviceIndex defaultInput,
                 DeviceIndex defaultOutput);
    ~ScriptedHost() override;

    std::string name() const override { return "Scripted"; }
    AudioStream* openStream(const StreamParameters* input, const StreamParameters* output,
                            double sampleRate, unsigned long framesPerBuffer,
                            AudioCallback callback, void* userData) override;
    bool startStream(AudioStream* stream) override;
    bool stopStream(AudioStream* stream) override;
    bool closeStream(AudioStream* stream) override;
    bool isStreamActive(AudioStream* stream) const override;
    bool isStreamFailed(AudioStream* stream) const override;

    // The open stream reading `device`, or null.
    AudioStream* streamOn(DeviceIndex device) const;
    // Runs `callbacks` callbacks of `framesPerBuffer` frames if the stream runs (none if it is
    // stopped or absent); `fill` null means the callbacks get no input pointer. Returns how many
    // ran. After each, the output buffer (if any) must have been cleared: outputTouched()
    // counts the callbacks that left a non-zero sample there.
    int deliver(AudioStream* stream, int callbacks, const SampleFill& fill);
    int outputLeftDirty() const { return outputLeftDirty_; }
    // Input samples delivered to the stream since it opened (0 for none).
    std::uint64_t samplesDelivered(const AudioStream* stream) const;
    // One callback of the running stream on the calling thread, with the caller's buffers of
    // `frames` frames (0: the stream's frames per buffer). False when the stream does not run.
    bool invoke(AudioStream* stream, const std::int16_t* input, std::int16_t* output,
                unsigned long frames = 0);

    // The devices the next enumeration finds (a device plugged in or out, a rate changed); the
    // host tells of the change (devicesChanged()).
    void setDevices(std::vector<AudioDeviceInfo> devices, DeviceIndex defaultInput,
                    DeviceIndex defaultOutput) {
        table_ = std::move(devices);
        tableInput_ = defaultInput;
        tableOutput_ = defaultOutput;
        changed_ = true;
    }
    bool devicesChanged() override { return std::exchange(changed_, false); }
    bool refreshDevices() override;
    bool connectionLost() const override { return lost_; }
    // The server goes away: every stream fails and the connection counts as lost until the
    // host is initialised afresh; while `reachable` is false that fails.
    void loseConnection();
    void setReachable(bool reachable) { reachable_ = reachable; }
    // The host's clock stands still unless a test moves it.
    std::int64_t nowNs() const override { return clockNs_.load(); }
    void advance(double seconds) { clockNs_.fetch_add(static_cast<std::int64_t>(seconds * 1e9)); }
    // How many times the device list was built (first initialisations).
    int openCount() const { return openCount_; }
    // Opening a stream on this device fails.
    void failDevice(DeviceIndex device) { failDevice_ = device; }
    // The stream ends by itself, as when its device is unplugged: no more callbacks, it cannot
    // be started again, and isStreamFailed() says so.
    void failStream(AudioStream* stream);

protected:
    bool open() override;
    void close() override;

private:
    std::vector<AudioDeviceInfo> table_;
    DeviceIndex tableInput_, tableOutput_;
    std::vector<AudioStream*> streams_;
    int openCount_ = 0;
    int outputLeftDirty_ = 0;
    DeviceIndex failDevice_ = kNoDevice;
    bool changed_ = false;
    bool lost_ = false;
    bool reachable_ = true;
    std::atomic<std::int64_t> clockNs_{1'000'000'000};
};

// Fills for deliver(): digital silence, and a quiet square wave (+-900) that is sound but never
// near full scale.
void SilenceFill(std::int16_t* samples, std::size_t count, std::uint64_t first);
void SpeechFill(std::int16_t* samples, std::size_t count, std::uint64_t first);

// Device rows for tables.
AudioDeviceInfo InputDevice(const char* name, int channels, double rate,
                            DeviceIndex loopbackOf = kNoDevice);
AudioDeviceInfo OutputDevice(const char* name, int channels, double rate);
