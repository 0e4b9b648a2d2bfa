// ExportJob: one finished recording to be turned into an output file, and its PcmFormat.
//
// Built by whoever starts an export (the main window or the command line) and copied by value
// into each encoder call. The recording is headerless interleaved signed 16-bit little-endian
// PCM of this format.
//
// Threads: owned by the export worker thread.
#pragma once

#include <cstdint>
#include <string>

struct PcmFormat {
    std::int32_t sampleRate = 0;
    std::int32_t bitsPerSample = 16;
    std::int32_t channels = 2;  // 1 or 2

    std::int64_t BytesPerFrame() const { return std::int64_t{channels} * bitsPerSample / 8; }
};

struct ExportJob {
    std::string outputPath;  // the final file; its extension chooses the encoder
    std::string inputPath;   // the raw recording
    PcmFormat format;
};
