// PcmEncoder: one output file of one format, fed with the recording's samples in pieces of any
// size as they come, then finished once.
//
// The export (audio_exporter.h) feeds it from the whole recording file; the live encoder
// (session/live_encoder.h) feeds it while the recording is still being made. The samples decide
// the output, not how they were cut into pieces, so both give the same file for the same
// recording.
//
// Open, Write and Finish in that order; each returns false with LastError() set on a failure,
// after which the object is only destroyed. An encoder destroyed unfinished closes what it opened
// and leaves its output as far as it got; the caller removes it.
//
// Threads: one thread at a time; the object may move to another thread between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "export/export_job.h"

struct EncoderSettings {
    std::string outputPath;
    PcmFormat format;  // of the samples given to Write; checked with PcmFormatProblem first
    // The sound-file subtype for WAV, otherwise kbit/s (what EncoderFor gives).
    std::int32_t rateParameter = 0;
    // The whole recording's size in bytes when it is known before the first Write (the export),
    // else -1 (while recording). WAV needs it to choose between RIFF and RF64 ahead; without it,
    // a RIFF file is written and a recording that outgrows it fails.
    std::int64_t totalBytes = -1;
};

class PcmEncoder {
public:
    virtual ~PcmEncoder() = default;

    virtual bool Open(const EncoderSettings& settings) = 0;
    // `frames` whole frames of interleaved signed 16-bit samples in the format given to Open.
    virtual bool Write(const std::int16_t* samples, std::size_t frames) = 0;
    // Writes what the encoder still holds and completes the file.
    virtual bool Finish() = 0;

    const std::string& LastError() const { return lastError_; }

protected:
    bool Fail(std::string message) {
        lastError_ = std::move(message);
        return false;
    }

private:
    std::string lastError_;
};

// The encoders by format family (wav_output.cpp, flac_output.cpp, media_library_output.cpp).
std::unique_ptr<PcmEncoder> MakeWavEncoder();
std::unique_ptr<PcmEncoder> MakeFlacEncoder();
std::unique_ptr<PcmEncoder> MakeMediaLibraryEncoder();
