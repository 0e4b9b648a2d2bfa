// PulseHost: the AudioHost over libpulse's asynchronous API on its threaded main loop. Serves
// PulseAudio and PipeWire desktops (pipewire-pulse).
//
// Devices: the server's sources are inputs (a sink's monitor source is listed as the input
// "<sink description> (loopback)", with loopbackOf naming the sink), then the sinks as outputs.
// Streams deliver exactly framesPerBuffer frames per callback whatever the server hands over:
// the host re-chunks the data and fills holes with silence. A stream with an output side plays
// what the callback writes there on the output device.
//
// Streams never follow the server to another device: they are opened with PA_STREAM_DONT_MOVE,
// so when their device goes away they fail (isStreamFailed()) instead of recording, say, the
// microphone in place of the removed speakers; the engine decides where to go on. The host
// subscribes to the server's device and default changes (devicesChanged()), and notices a lost
// connection (connectionLost(): the server ended or restarted).
//
// No call waits for the server longer than a couple of seconds. Once one wait has run out, the
// connection counts as dead: later calls do not wait at all, stopping and closing free everything
// locally, and every stream reports failed. The next first initialize() connects afresh.
//
// Threads: control calls from one thread, each taking the main loop's lock; the stream
// callbacks and the state callbacks run on the main loop's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <pulse/def.h>

#include "capture/audio_host.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;
struct pa_stream;

class PulseHost : public AudioHost {
public:
    PulseHost();
    ~PulseHost() override;

    // True when a sound server answers (a short connection attempt).
    static bool available();

    std::string name() const override { return "PulseAudio"; }
    AudioStream* openStream(const StreamParameters* input, const StreamParameters* output,
                            double sampleRate, unsigned long framesPerBuffer,
                            AudioCallback callback, void* userData) override;
    bool startStream(AudioStream* stream) override;
    bool stopStream(AudioStream* stream) override;
    bool closeStream(AudioStream* stream) override;
    bool isStreamActive(AudioStream* stream) const override;
    bool isStreamFailed(AudioStream* stream) const override;
    bool devicesChanged() override;
    bool refreshDevices() override;
    bool connectionLost() const override;
    double holdSeconds() const override;

protected:
    bool open() override;
    void close() override;

private:
    bool connect();
    bool enumerate();
    // Main loop thread: the context's state changed, or the server told of a device event.
    static void onContextState(pa_context* context, void* user);
    static void onServerEvent(pa_context* context, pa_subscription_event_type_t event,
                              std::uint32_t index, void* user);
    bool connectRecord(AudioStream& stream, const StreamParameters& input, double sampleRate);
    void connectPlayback(AudioStream& stream, const StreamParameters& output, double sampleRate);
    bool setCorked(AudioStream* stream, bool corked);
    // Bounded waits, lock held: false when the server did not answer in time (the connection is
    // then dead) or, for awaitReady(), when the stream failed.
    bool awaitOperation(pa_operation* operation);
    bool awaitReady(pa_stream* stream);
    void markDead();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool dead_ = false;  // a wait ran out; control thread only
    // Set on the main loop's thread, read and cleared by the control thread.
    std::atomic<bool> contextFailed_{false};  // the connection ended after it was ready
    std::atomic<bool> devicesChanged_{false};
    std::vector<std::string> serverNames_;  // per device: the source or sink name
    std::vector<std::unique_ptr<AudioStream>> streams_;
};
