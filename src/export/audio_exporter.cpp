/*
 * Chooses an encoder by output extension and streams a raw PCM recording through it. EncoderFor
 * looks the lowercased extension up in a two-row table and sends every other extension to the
 * media library encoder; EncodeFile checks the job's format, opens the input and the encoder,
 * writes one second of frames per block with a progress report after each, and stops early when
 * the shared stop flag is set. Every failure goes through Fail, which keeps the text in lastError_
 * and returns false.
 */
#include "export/audio_exporter.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "export/path_helpers.h"
#include "export/pcm_input_file.h"
#include "export/unique_path.h"
#include "settings/text_helpers.h"

namespace {

// Extensions with an encoder of their own; every other one goes to the media library, which
// guesses the container from the file name.
struct EncoderRow {
    std::string_view extension;
    AudioExporter::EncodeFunction encode;
    bool takesKbps;  // false: the encoder receives the WAV subtype instead
    std::unique_ptr<PcmEncoder> (*makeEncoder)();
};

constexpr EncoderRow kEncoders[] = {
    {"wav", &AudioExporter::EncodeWav, false, &MakeWavEncoder},
    {"flac", &AudioExporter::EncodeFlac, true, &MakeFlacEncoder},
};

}  // namespace

std::string PcmFormatProblem(const PcmFormat& format) {
    // The first problem found is returned as text; an empty string means the format is usable.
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
            return {row.encode, row.takesKbps ? kbps : kWavPcm16Subtype, row.makeEncoder};
    return {&AudioExporter::EncodeWithMediaLibrary, kbps, &MakeMediaLibraryEncoder};
}

int WritePercent(std::int64_t done, std::int64_t total) {
    // The window's rule, kept step for step so that the percent it shows does not change:
    // quotient in single precision, × 0.7 in double, back to single, × -100, truncated.
    const float quotient = static_cast<float>(done) / static_cast<float>(total);
    const float scaled = static_cast<float>(quotient * 0.7);
    // With done 0 the result is 29; as done nears total it climbs by up to about 70 points.
    return 29 - static_cast<int>(scaled * -100.0f);
}

bool AudioExporter::Fail(std::string message) {
    lastError_ = std::move(message);
    return false;
}

bool AudioExporter::StopRequested() const {
    // A null stopFlag means the export cannot be stopped this way.
    return stopFlag && stopFlag->load(std::memory_order_relaxed);
}

void AudioExporter::ReportWrite(bool reportProgress, const std::string& name, std::int64_t done,
                                std::int64_t total) {
    if (reportProgress && progressHandler) progressHandler->OnWriteProgress(name, done, total);
}

bool AudioExporter::EncodeFile(PcmEncoder& encoder, const std::string& inputPath,
                               const std::string& outputPath, std::int32_t rateParameter,
                               bool reportProgress, const ExportJob& job) {
    const PcmFormat format = job.format;
    if (const std::string problem = PcmFormatProblem(format); !problem.empty())
        return Fail(problem);
    // The input's byte count, handed to the encoder and used as the progress denominator.
    const std::int64_t total = QueryFileSize(inputPath);
    PcmInputFile input;
    if (!input.Open(inputPath, format.BytesPerFrame())) return Fail(ReadErrorText(inputPath));
    if (!encoder.Open({outputPath, format, rateParameter, total})) return Fail(encoder.LastError());

    // One second of audio per block, allocated once.
    const auto blockFrames = static_cast<std::size_t>(format.sampleRate);
    std::vector<std::int16_t> block(blockFrames * static_cast<std::size_t>(format.channels));
    std::int64_t doneBytes = 0;
    // Read returning 0 ends the loop; ReadFailed below separates a read error from the end of the
    // file.
    while (const std::size_t frames = input.Read(block.data(), blockFrames)) {
        if (!encoder.Write(block.data(), frames)) return Fail(encoder.LastError());
        doneBytes += static_cast<std::int64_t>(frames) * format.BytesPerFrame();
        ReportWrite(reportProgress, job.inputPath, doneBytes, total);
        // Checked after each block, so a stop takes effect within one second of audio.
        if (StopRequested()) return Fail("export interrupted");
    }
    if (input.ReadFailed()) return Fail(ReadErrorText(inputPath));
    if (!encoder.Finish()) return Fail(encoder.LastError());
    // A last report at total of total, so the final progress always shows the whole file.
    ReportWrite(reportProgress, job.inputPath, total, total);
    return true;
}
