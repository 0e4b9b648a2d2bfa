// PulseHost: the AudioHost over libpulse's asynchronous API on its threaded main loop. Serves
// PulseAudio and PipeWire desktops (pipewire-pulse).
//
// Devices: the server's sources are inputs (a sink's monitor source is listed as the input
// "<sink description> (loopback)", with loopbackOf naming the sink), then the sinks as outputs.
// Streams deliver exactly framesPerBuffer frames per callback whatever the server hands over:
// the host re-chunks the data and fills holes with silence. A stream with an output side plays
// what the callback writes there on the output device.
//
// Threads: control calls from one thread, each taking the main loop's lock; the stream
// callbacks run on the main loop's thread.
#pragma once

#include <memory>

#include "capture/audio_host.h"

struct pa_threaded_mainloop;
struct pa_context;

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

protected:
    bool open() override;
    void close() override;

private:
    struct Device;
    bool connect();
    bool enumerate();
    bool setCorked(AudioStream* stream, bool corked);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::vector<std::string> serverNames_;  // per device: the source or sink name
    std::vector<std::unique_ptr<AudioStream>> streams_;
};
