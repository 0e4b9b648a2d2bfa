/*
 * Picks the audio host: PELICAP_AUDIO_HOST set to portaudio, pulse or pipewire forces that one;
 * otherwise PipeWire when it can be initialised, then PulseAudio when available, then PortAudio.
 */
#include <cstdlib>
#include <cstring>

#include "capture/audio_host.h"
#include "capture/pipewire/pipewire_host.h"
#include "capture/portaudio/portaudio_host.h"
#include "capture/pulse/pulse_host.h"

std::unique_ptr<AudioHost> ChooseAudioHost() {
    const char* forced = std::getenv("PELICAP_AUDIO_HOST");
    if (forced && std::strcmp(forced, "portaudio") == 0) return std::make_unique<PortAudioHost>();
    if (forced && std::strcmp(forced, "pulse") == 0) return std::make_unique<PulseHost>();
    // Any other value of the variable falls through to the probes, the same as leaving it unset.
    if ((forced && std::strcmp(forced, "pipewire") == 0) || PipeWireHost::available())
        return std::make_unique<PipeWireHost>();
    if (PulseHost::available()) return std::make_unique<PulseHost>();
    return std::make_unique<PortAudioHost>();
}
