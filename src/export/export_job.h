// ExportJob: one finished recording to be turned into an output file, and its PcmFormat.
//
// Built by whoever starts an export (the main window or the command line) and copied by value
// into each encoder call. The recording is headerless interleaved signed 16-bit little-endian
// PCM of this format.
//
// The limits below are the recording formats every encoder takes: the rates the sound hosts
// deliver and the encoders can use (directly or through the resampler). They are kept here, once,
// so that the recording code can refuse a device format that the export would refuse later.
//
// Threads: owned by the export worker thread; the limits are constants for any thread.
#pragma once

#include <cstdint>
#include <string>

inline constexpr std::int32_t kMinSampleRate = 8000;
inline constexpr std::int32_t kMaxSampleRate = 384000;
inline constexpr std::int32_t kMinChannels = 1;
inline constexpr std::int32_t kMaxChannels = 2;
// The recording's sample size; the capture engine writes nothing else.
inline constexpr std::int32_t kRecordingBitsPerSample = 16;

struct PcmFormat {
    std::int32_t sampleRate = 0;
    std::int32_t bitsPerSample = kRecordingBitsPerSample;
    std::int32_t channels = 2;  // kMinChannels to kMaxChannels

    std::int64_t BytesPerFrame() const { return std::int64_t{channels} * bitsPerSample / 8; }
};

// Empty when every encoder takes `format`, otherwise why not ("unsupported sample rate 1 Hz
// (8000 to 384000 Hz)"). Each encoder checks this before it touches its output.
std::string PcmFormatProblem(const PcmFormat& format);

struct ExportJob {
    std::string outputPath;  // the final file; its extension chooses the encoder
    std::string inputPath;   // the raw recording
    PcmFormat format;
};
