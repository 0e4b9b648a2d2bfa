/*
 * Adapts PortAudio to the AudioHost interface. open() starts the library with ALSA and JACK
 * diagnostics silenced, then appends one device entry per PortAudio index and maps the defaults;
 * close() closes every remaining stream before terminating the library. Each opened stream is an
 * owned AudioStream whose address PortAudio passes back to forward(), which calls the engine's
 * callback. The started flag lets isStreamFailed() tell a stream PortAudio ended from one stopped
 * through stopStream().
 */
#include "capture/portaudio/portaudio_host.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <cstdio>

// A PortAudio stream and the callback it forwards to.
class AudioStream {
public:
    PaStream* stream = nullptr;
    AudioCallback callback = nullptr;
    void* userData = nullptr;
    bool started = false;  // started and not stopped by us; control thread only

    // Any answer other than kCallbackContinue becomes paComplete, so PortAudio finishes the
    // stream; if it was started, isStreamFailed() then reports it as failed.
    static int forward(const void* input, void* output, unsigned long frames,
                       const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<AudioStream*>(user);
        return self->callback(input, output, frames, self->userData) == kCallbackContinue
                   ? paContinue
                   : paComplete;
    }
};

namespace {

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}
// What JACK does by default; JACK has no way to ask for the handler it had.
void JackToStandardError(const char* message) {
    std::fprintf(stderr, "%s\n", message);
}

// Silences ALSA's and JACK's own diagnostics for the lifetime of the object.
class QuietLibraries {
public:
    QuietLibraries() {
        // The handlers stay installed until the destructor runs, so only calls made while the
        // object lives are silenced.
        snd_lib_error_set_handler(QuietAlsa);
        jack_set_error_function(QuietJack);
        jack_set_info_function(QuietJack);
    }
    ~QuietLibraries() {
        // ALSA takes nullptr as its own default handler; JACK cannot be reset, so the
        // standard-error printer is installed instead.
        snd_lib_error_set_handler(nullptr);
        jack_set_error_function(JackToStandardError);
        jack_set_info_function(JackToStandardError);
    }
};

std::string PaText(PaError error) {
    return Pa_GetErrorText(error);
}

}  // namespace

PortAudioHost::PortAudioHost() = default;

PortAudioHost::~PortAudioHost() {
    while (initializationCount() > 0) terminate();
}

bool PortAudioHost::open() {
    PaError error;
    {
        // The scope ends right after Pa_Initialize(), so errors from later device queries are
        // printed again.
        QuietLibraries quiet;
        error = Pa_Initialize();
    }
    if (error != paNoError) {
        setError("cannot start PortAudio: " + PaText(error));
        return false;
    }
    // An entry is pushed even when Pa_GetDeviceInfo() returns null, keeping each PortAudio index
    // at the same position in devices_. For example, with four devices and a null entry at 2,
    // entry 2 is default-constructed and 3 stays 3.
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* pa = Pa_GetDeviceInfo(i);
        AudioDeviceInfo info;
        if (pa) {
            info.name = pa->name ? pa->name : "";
            info.maxInputChannels = pa->maxInputChannels;
            info.maxOutputChannels = pa->maxOutputChannels;
            info.defaultLowInputLatency = pa->defaultLowInputLatency;
            info.defaultLowOutputLatency = pa->defaultLowOutputLatency;
            info.defaultSampleRate = pa->defaultSampleRate;
        }
        devices_.push_back(info);
    }
    PaDeviceIndex in = Pa_GetDefaultInputDevice(), out = Pa_GetDefaultOutputDevice();
    // paNoDevice becomes kNoDevice; any other index is used unchanged.
    defaultInput_ = in == paNoDevice ? kNoDevice : in;
    defaultOutput_ = out == paNoDevice ? kNoDevice : out;
    return true;
}

void PortAudioHost::close() {
    while (!streams_.empty()) closeStream(streams_.back().get());
    Pa_Terminate();
}

AudioStream* PortAudioHost::openStream(const StreamParameters* input,
                                       const StreamParameters* output, double sampleRate,
                                       unsigned long framesPerBuffer, AudioCallback callback,
                                       void* userData) {
    if (initializationCount() == 0 || !callback || (!input && !output)) {
        setError("invalid stream parameters");
        return nullptr;
    }
    // A missing side yields nullptr, so Pa_OpenStream opens an input-only or output-only stream.
    auto convert = [](const StreamParameters* p, PaStreamParameters* out) -> PaStreamParameters* {
        if (!p) return nullptr;
        *out = {p->device, p->channelCount, static_cast<PaSampleFormat>(p->sampleFormat),
                p->suggestedLatency, nullptr};
        return out;
    };
    PaStreamParameters in{}, out{};
    auto stream = std::make_unique<AudioStream>();
    stream->callback = callback;
    stream->userData = userData;
    // The AudioStream's address is PortAudio's user pointer; it stays valid because streams_ holds
    // unique_ptrs. On error the unique_ptr frees it.
    PaError error =
        Pa_OpenStream(&stream->stream, convert(input, &in), convert(output, &out), sampleRate,
                      framesPerBuffer, paNoFlag, AudioStream::forward, stream.get());
    if (error != paNoError) {
        setError("cannot open the stream: " + PaText(error));
        return nullptr;
    }
    streams_.push_back(std::move(stream));
    return streams_.back().get();
}

bool PortAudioHost::startStream(AudioStream* stream) {
    if (!stream) return false;
    // Any result other than 1 (running or an error) returns true without touching started.
    if (Pa_IsStreamStopped(stream->stream) != 1) return true;
    PaError error = Pa_StartStream(stream->stream);
    if (error != paNoError) setError("cannot start the stream: " + PaText(error));
    stream->started = error == paNoError;
    return error == paNoError;
}

bool PortAudioHost::stopStream(AudioStream* stream) {
    if (!stream) return false;
    // Cleared before stopping, so the stream is never reported failed afterwards, even when
    // Pa_StopStream() fails.
    stream->started = false;
    if (Pa_IsStreamStopped(stream->stream) == 1) return true;
    PaError error = Pa_StopStream(stream->stream);
    if (error != paNoError) setError("cannot stop the stream: " + PaText(error));
    return error == paNoError;
}

bool PortAudioHost::isStreamActive(AudioStream* stream) const {
    return stream && Pa_IsStreamActive(stream->stream) == 1;
}

bool PortAudioHost::isStreamFailed(AudioStream* stream) const {
    return stream && stream->started && Pa_IsStreamActive(stream->stream) != 1;
}

bool PortAudioHost::closeStream(AudioStream* stream) {
    auto found = std::find_if(streams_.begin(), streams_.end(),
                              [&](const auto& owned) { return owned.get() == stream; });
    // A null or unknown pointer returns false; the error from Pa_CloseStream() is ignored, and
    // erasing frees the AudioStream.
    if (found == streams_.end()) return false;
    Pa_CloseStream(stream->stream);
    streams_.erase(found);
    return true;
}
