// PortAudioHost: the AudioHost over portaudio19 (ALSA and JACK), used when no sound server
// answers. It has no loopback devices.
//
// ALSA and JACK print their own diagnostics to standard error while PortAudio probes them
// (dozens of lines per start); the host installs silent error handlers for those libraries
// during initialisation only, so Pelicap's own messages and later library errors still show.
//
// Threads: control calls from one thread; callbacks on PortAudio's stream threads.
#pragma once

#include <memory>

#include "capture/audio_host.h"

class PortAudioHost : public AudioHost {
public:
    PortAudioHost();
    ~PortAudioHost() override;

    std::string name() const override { return "PortAudio"; }
    AudioStream* openStream(const StreamParameters* input, const StreamParameters* output,
                            double sampleRate, unsigned long framesPerBuffer,
                            AudioCallback callback, void* userData) override;
    bool startStream(AudioStream* stream) override;
    bool stopStream(AudioStream* stream) override;
    bool closeStream(AudioStream* stream) override;
    bool isStreamActive(AudioStream* stream) const override;
    // A started stream that went inactive without stopStream() (PortAudio ends a stream whose
    // device fails; our callback never asks it to).
    bool isStreamFailed(AudioStream* stream) const override;

protected:
    bool open() override;
    void close() override;

private:
    std::vector<std::unique_ptr<AudioStream>> streams_;
};
