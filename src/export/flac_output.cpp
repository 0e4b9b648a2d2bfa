// EncodeFlac: the recording as FLAC through libFLAC++, straight into the output file, at the
// recording's own rate and channel count with 16 bits per sample.
#include <FLAC++/encoder.h>
#include <FLAC++/metadata.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "export/audio_exporter.h"
#include "export/pcm_input_file.h"
#include "export/unique_path.h"

namespace {

// The library's file encoder; progress goes through the exporter's handler instead.
class CFlacEncoder : public FLAC::Encoder::File {
public:
    ~CFlacEncoder() override = default;

protected:
    void progress_callback(FLAC__uint64, FLAC__uint64, uint32_t, uint32_t) override {}
};

constexpr std::int32_t kHighestLevel = 8;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string InitFailureText(FLAC__StreamEncoderInitStatus status, const CFlacEncoder& encoder,
                            const PcmFormat& format) {
    // With our fixed settings only the rate can break the streamable subset: above 65535 Hz a
    // FLAC frame header can only carry a rate that is a multiple of 10 Hz.
    if (status == FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE ||
        status == FLAC__STREAM_ENCODER_INIT_STATUS_NOT_STREAMABLE)
        return "FLAC cannot store a sample rate of " + std::to_string(format.sampleRate) +
               " Hz (above 65535 Hz only multiples of 10 Hz)";
    std::string text = std::string("the FLAC encoder cannot start: ") +
                       FLAC__StreamEncoderInitStatusString[status];
    if (status == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR)
        text += std::string(" (") + encoder.get_state().as_cstring() + ")";
    return text;
}

}  // namespace

bool AudioExporter::EncodeFlac(const std::string& inputPath, const std::string& outputPath,
                               std::int32_t rateParameter, bool reportProgress, ExportJob job) {
    const PcmFormat format = job.format;
    if (const std::string problem = PcmFormatProblem(format); !problem.empty())
        return Fail(problem);
    const std::int64_t total = QueryFileSize(inputPath);
    PcmInputFile input;
    if (!input.Open(inputPath, format.BytesPerFrame())) return Fail(ReadErrorText(inputPath));

    // Declared before the encoder, which refers to them until it is destroyed.
    FLAC::Metadata::VorbisComment comment;
    FLAC::Metadata::Padding padding(0u);
    FLAC::Metadata::Prototype* blocks[] = {&comment, &padding};

    CFlacEncoder encoder;
    // Every quality value is at least 64, so every quality encodes at the highest level.
    const auto level = static_cast<uint32_t>(std::clamp(rateParameter, 0, kHighestLevel));
    const bool settingsAccepted =
        encoder.is_valid() && encoder.set_verify(true) && encoder.set_compression_level(level) &&
        encoder.set_channels(static_cast<uint32_t>(format.channels)) &&
        encoder.set_bits_per_sample(static_cast<uint32_t>(format.bitsPerSample)) &&
        encoder.set_sample_rate(static_cast<uint32_t>(format.sampleRate)) &&
        encoder.set_metadata(blocks, 2);
    if (!settingsAccepted)
        return Fail("the FLAC encoder refuses its settings (" + std::to_string(format.sampleRate) +
                    " Hz, " + std::to_string(format.channels) + " channels)");

    // The file is ours only until init(): from that call on, whatever it returns, libFLAC holds
    // the FILE* and closes it itself (in finish() or when the encoder is destroyed), so it is
    // released into the call and never closed here.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(outputPath.c_str(), "w+b"));
    if (!file) return Fail("cannot write " + outputPath + ": " + std::strerror(errno));
    if (const FLAC__StreamEncoderInitStatus status = encoder.init(file.release());
        status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return Fail(InitFailureText(status, encoder, format));

    // One second per block; 16-bit samples widened to the 32-bit values the library takes.
    const std::size_t blockFrames = static_cast<std::size_t>(format.sampleRate);
    const std::size_t blockSamples = blockFrames * static_cast<std::size_t>(format.channels);
    std::vector<std::int16_t> block(blockSamples);
    std::vector<FLAC__int32> wide(blockSamples);
    std::int64_t doneBytes = 0;
    bool fed = true;
    while (const std::size_t frames = input.Read(block.data(), blockFrames)) {
        const std::size_t samples = frames * static_cast<std::size_t>(format.channels);
        std::copy_n(block.begin(), samples, wide.begin());
        if (!encoder.process_interleaved(wide.data(), static_cast<uint32_t>(frames))) {
            fed = Fail(std::string("the FLAC encoder failed: ") +
                       encoder.get_state().resolved_as_cstring(encoder));
            break;
        }
        doneBytes += static_cast<std::int64_t>(frames) * format.BytesPerFrame();
        ReportWrite(reportProgress, job.inputPath, doneBytes, total);
        if (StopRequested()) {
            fed = Fail("export interrupted");
            break;
        }
    }
    if (fed && input.ReadFailed()) fed = Fail(ReadErrorText(inputPath));
    // finish() also rewrites STREAMINFO with the sample count and the MD5 signature.
    const bool finished = encoder.finish();
    if (!fed) return false;
    if (!finished) return Fail("cannot finish " + outputPath + " (write error or verify mismatch)");
    ReportWrite(reportProgress, job.inputPath, total, total);
    return true;
}
