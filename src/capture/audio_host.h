// AudioHost: the small part of a PortAudio-v19-shaped sound library that the capture engine uses.
//
// A host enumerates devices, opens callback streams of 16-bit samples and starts, stops and closes
// them. Three hosts exist (PipeWireHost, PulseHost, PortAudioHost); ChooseAudioHost() picks one at
// run time. The test host lives under tests/capture.
//
// Initialisation is counted as in PortAudio: initialize() counts up and enumerates devices on the
// first call, terminate() counts down and the last one closes every open stream and forgets the
// devices. Device indices are positions in the host's device list.
//
// Devices come and go while streams run. A host that hears of it says so (devicesChanged()) and
// lists the devices again on request (refreshDevices()) without disturbing its open streams; a
// stream keeps the device it was opened on. When the connection to the sound server is lost,
// every stream has failed and connectionLost() says so until the host is initialised afresh.
//
// Threads: every call except the stream callback comes from one control thread (the main window's,
// or the command line's). The callback runs on the host's audio thread; it must not allocate, lock
// or wait. stopStream() and closeStream() return only after the stream's callbacks have ended.
// nowNs() may also be called from the callbacks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using DeviceIndex = int;
constexpr DeviceIndex kNoDevice = -1;  // paNoDevice

// Sample format numbers of PortAudio; only 16-bit signed samples are used.
constexpr unsigned long kSampleFormatInt16 = 0x00000008;  // paInt16

// paContinue: the stream callback's usual result; anything else stops the callbacks.
constexpr int kCallbackContinue = 0;

struct AudioDeviceInfo {
    std::string name;
    int maxInputChannels = 0;
    int maxOutputChannels = 0;
    double defaultLowInputLatency = 0;
    double defaultLowOutputLatency = 0;
    double defaultSampleRate = 0;
    // For a loopback input: the output device whose sound it captures; kNoDevice otherwise.
    DeviceIndex loopbackOf = kNoDevice;
    // The host's own, stable name of the device (a server's source or sink name): the same
    // device keeps it across enumerations, while its index may change. Empty where the host
    // has none (then the name stands in).
    std::string id;
};

struct StreamParameters {
    DeviceIndex device = kNoDevice;
    int channelCount = 0;
    unsigned long sampleFormat = kSampleFormatInt16;
    double suggestedLatency = 0;
};

// Called with `frameCount` interleaved frames of input (nullptr when the host has none) and room
// for as many frames of output (nullptr for an input-only stream). Returns kCallbackContinue.
using AudioCallback = int (*)(const void* input, void* output, unsigned long frameCount,
                              void* userData);

// Opaque stream handle; owned by the host until closeStream() or the last terminate().
class AudioStream;

class AudioHost {
public:
    virtual ~AudioHost() = default;

    // A short name for the host ("PulseAudio", "PortAudio", ...).
    virtual std::string name() const = 0;

    // Counts up; the first call connects and enumerates. False (count unchanged) when the
    // sound system cannot be reached; lastError() says why.
    bool initialize();
    // Counts down; the last call closes all open streams. Does nothing at count 0.
    void terminate();
    int initializationCount() const { return initCount_; }

    // The device list of the current initialisation (empty at count 0).
    int deviceCount() const { return static_cast<int>(devices_.size()); }
    const AudioDeviceInfo* deviceInfo(DeviceIndex device) const;
    DeviceIndex defaultInputDevice() const { return defaultInput_; }
    DeviceIndex defaultOutputDevice() const { return defaultOutput_; }
    // The loopback input that captures `output`, or kNoDevice.
    DeviceIndex loopbackDeviceOf(DeviceIndex output) const;

    // Opens a stopped callback stream with `framesPerBuffer` frames per callback. Either
    // parameter set may be null (not both). Returns null on failure (see lastError()).
    virtual AudioStream* openStream(const StreamParameters* input, const StreamParameters* output,
                                    double sampleRate, unsigned long framesPerBuffer,
                                    AudioCallback callback, void* userData) = 0;
    // Starting a running stream or stopping a stopped one does nothing and succeeds.
    virtual bool startStream(AudioStream* stream) = 0;
    virtual bool stopStream(AudioStream* stream) = 0;
    // Stops the stream if it runs, then frees it.
    virtual bool closeStream(AudioStream* stream) = 0;
    virtual bool isStreamActive(AudioStream* stream) const = 0;
    // The stream ended by itself: the device went away, the sound server ended the stream, died
    // or stopped answering. Its callbacks will not come back; closeStream() is still needed.
    // False for a stream that was only stopped, and where the host cannot tell.
    virtual bool isStreamFailed(AudioStream* stream) const = 0;

    // True once after the host heard of devices coming or going or a default changing; false
    // where the host cannot tell.
    virtual bool devicesChanged() { return false; }
    // Lists the devices again while streams stay open (indices may change; ids do not). False
    // where the host cannot, or when the server is gone; the list is then unchanged.
    virtual bool refreshDevices() { return false; }
    // The connection to the sound server is gone: every stream has failed, and nothing can be
    // opened until the last terminate() and a new initialize().
    virtual bool connectionLost() const { return false; }
    // The longest the host may hold captured sound before its callback delivers it (a server's
    // fragment); stopping a stream loses what it still holds. 0 where sound is delivered as it
    // comes.
    virtual double holdSeconds() const { return 0; }
    // The clock a stream's sound is timed by, in nanoseconds (CLOCK_MONOTONIC; a test host keeps
    // its own). Any thread, the callbacks included.
    virtual std::int64_t nowNs() const;

    // The last failure of this host, for messages; empty when none.
    const std::string& lastError() const { return lastError_; }

protected:
    // Connects and fills the device list (the first initialize()).
    virtual bool open() = 0;
    // Closes every stream and disconnects (the last terminate()).
    virtual void close() = 0;

    void setError(std::string text) { lastError_ = std::move(text); }

    std::vector<AudioDeviceInfo> devices_;
    DeviceIndex defaultInput_ = kNoDevice;
    DeviceIndex defaultOutput_ = kNoDevice;

private:
    int initCount_ = 0;
    std::string lastError_;
};

// The host to record with: PipeWireHost when a PipeWire daemon answers, else PulseHost when a
// sound server answers, else PortAudioHost. PELICAP_AUDIO_HOST=pipewire, =pulse or =portaudio
// forces one of them.
std::unique_ptr<AudioHost> ChooseAudioHost();
