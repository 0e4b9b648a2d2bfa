#include "export/audio_exporter.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "export/path_helpers.h"
#include "settings/text_helpers.h"

namespace {

// Extensions with an encoder of their own; every other one goes to the media library, which
// guesses the container from the file name.
struct EncoderRow {
    std::string_view extension;
    AudioExporter::EncodeFunction encode;
    bool takesKbps;  // false: the encoder receives the WAV subtype instead
};

constexpr EncoderRow kEncoders[] = {
    {"wav", &AudioExporter::EncodeWav, false},
    {"flac", &AudioExporter::EncodeFlac, true},
};

}  // namespace

std::string PcmFormatProblem(const PcmFormat& format) {
    if (format.sampleRate < kMinSampleRate || format.sampleRate > kMaxSampleRate)
        return "unsupported sample rate " + std::to_string(format.sampleRate) + " Hz (" +
               std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) + " Hz)";
    if (format.channels < kMinChannels || format.channels > kMaxChannels)
        return "unsupported channel count " + std::to_string(format.channels) + " (" +
               std::to_string(kMinChannels) + " or " + std::to_string(kMaxChannels) + ")";
    if (format.bitsPerSample != kRecordingBitsPerSample)
        return "unsupported sample size " + std::to_string(format.bitsPerSample) + " bits (" +
               std::to_string(kRecordingBitsPerSample) + " only)";
    return {};
}

EncoderChoice EncoderFor(const std::string& outputPath, std::int32_t kbps) {
    const std::string extension = AsciiLowercase(ExtensionOf(outputPath));
    for (const EncoderRow& row : kEncoders)
        if (row.extension == extension)
            return {row.encode, row.takesKbps ? kbps : kWavPcm16Subtype};
    return {&AudioExporter::EncodeWithMediaLibrary, kbps};
}

int WritePercent(std::int64_t done, std::int64_t total) {
    // The window's rule, kept step for step so that the percent it shows does not change:
    // quotient in single precision, × 0.7 in double, back to single, × -100, truncated.
    const float quotient = static_cast<float>(done) / static_cast<float>(total);
    const float scaled = static_cast<float>(quotient * 0.7);
    return 29 - static_cast<int>(scaled * -100.0f);
}

bool AudioExporter::Fail(std::string message) {
    lastError_ = std::move(message);
    return false;
}

bool AudioExporter::StopRequested() const {
    return stopFlag && stopFlag->load(std::memory_order_relaxed);
}

void AudioExporter::ReportWrite(bool reportProgress, const std::string& name, std::int64_t done,
                                std::int64_t total) {
    if (reportProgress && progressHandler) progressHandler->OnWriteProgress(name, done, total);
}
