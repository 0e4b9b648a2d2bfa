// EncodeFlac: the recording as FLAC through libFLAC++, straight into the output file, at the
// recording's own rate and channel count with 16 bits per sample.
#include <FLAC++/encoder.h>
#include <FLAC++/metadata.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

}  // namespace

bool AudioExporter::EncodeFlac(const std::string& inputPath, const std::string& outputPath,
                               std::int32_t rateParameter, bool reportProgress, ExportJob job) {
    const PcmFormat format = job.format;
    const std::int64_t total = QueryFileSize(inputPath);
    PcmInputFile input;
    if (!input.Open(inputPath, format.BytesPerFrame())) return Fail(ReadErrorText(inputPath));

    std::FILE* file = std::fopen(outputPath.c_str(), "w+b");
    if (!file) return Fail("cannot write " + outputPath + ": " + std::strerror(errno));

    CFlacEncoder encoder;
    // Every quality value is at least 64, so every quality encodes at the highest level.
    const auto level = static_cast<uint32_t>(std::clamp(rateParameter, 0, kHighestLevel));
    const bool settingsAccepted =
        encoder.is_valid() && encoder.set_verify(true) && encoder.set_compression_level(level) &&
        encoder.set_channels(static_cast<uint32_t>(format.channels)) &&
        encoder.set_bits_per_sample(static_cast<uint32_t>(format.bitsPerSample)) &&
        encoder.set_sample_rate(static_cast<uint32_t>(format.sampleRate));
    if (!settingsAccepted) {
        std::fclose(file);
        return Fail("the FLAC encoder refuses " + std::to_string(format.sampleRate) + " Hz, " +
                    std::to_string(format.channels) + " channels");
    }

    FLAC::Metadata::VorbisComment comment;
    FLAC::Metadata::Padding padding(0u);
    FLAC::Metadata::Prototype* blocks[] = {&comment, &padding};
    encoder.set_metadata(blocks, 2);

    // From here on the encoder owns the file and closes it.
    if (encoder.init(file) != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        // A refusal before the encoder took the file leaves it ours to close.
        if (encoder.get_state() == FLAC__STREAM_ENCODER_UNINITIALIZED) std::fclose(file);
        return Fail(std::string("the FLAC encoder cannot start: ") +
                    encoder.get_state().resolved_as_cstring(encoder));
    }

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
