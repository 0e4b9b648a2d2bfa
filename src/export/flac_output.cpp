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

// Every quality value is at least 64, so every quality encodes at the highest level.
class FlacEncoder : public PcmEncoder {
public:
    bool Open(const EncoderSettings& settings) override {
        format_ = settings.format;
        path_ = settings.outputPath;
        const auto level =
            static_cast<uint32_t>(std::clamp(settings.rateParameter, 0, kHighestLevel));
        const bool settingsAccepted =
            encoder_.is_valid() && encoder_.set_verify(true) &&
            encoder_.set_compression_level(level) &&
            encoder_.set_channels(static_cast<uint32_t>(format_.channels)) &&
            encoder_.set_bits_per_sample(static_cast<uint32_t>(format_.bitsPerSample)) &&
            encoder_.set_sample_rate(static_cast<uint32_t>(format_.sampleRate)) &&
            encoder_.set_metadata(blocks_, 2);
        if (!settingsAccepted)
            return Fail("the FLAC encoder refuses its settings (" +
                        std::to_string(format_.sampleRate) + " Hz, " +
                        std::to_string(format_.channels) + " channels)");

        // The file is ours only until init(): from that call on, whatever it returns, libFLAC
        // holds the FILE* and closes it itself (in finish() or when the encoder is destroyed), so
        // it is released into the call and never closed here.
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path_.c_str(), "w+b"));
        if (!file) return Fail("cannot write " + path_ + ": " + std::strerror(errno));
        if (const FLAC__StreamEncoderInitStatus status = encoder_.init(file.release());
            status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
            return Fail(InitFailureText(status, encoder_, format_));
        return true;
    }

    bool Write(const std::int16_t* samples, std::size_t frames) override {
        // 16-bit samples widened to the 32-bit values the library takes, a second at a time so
        // that the widened copy stays small whatever the caller hands over.
        const auto channels = static_cast<std::size_t>(format_.channels);
        const auto step = static_cast<std::size_t>(format_.sampleRate);
        if (wide_.size() < step * channels) wide_.resize(step * channels);
        for (std::size_t done = 0; done < frames;) {
            const std::size_t take = std::min(step, frames - done);
            std::copy_n(samples + done * channels, take * channels, wide_.begin());
            if (!encoder_.process_interleaved(wide_.data(), static_cast<uint32_t>(take)))
                return Fail(std::string("the FLAC encoder failed: ") +
                            encoder_.get_state().resolved_as_cstring(encoder_));
            done += take;
        }
        return true;
    }

    bool Finish() override {
        // finish() also rewrites STREAMINFO with the sample count and the MD5 signature.
        if (!encoder_.finish())
            return Fail("cannot finish " + path_ + " (write error or verify mismatch)");
        return true;
    }

private:
    PcmFormat format_;
    std::string path_;
    std::vector<FLAC__int32> wide_;
    // Declared before the encoder, which refers to them until it is destroyed.
    FLAC::Metadata::VorbisComment comment_;
    FLAC::Metadata::Padding padding_{0u};
    FLAC::Metadata::Prototype* blocks_[2] = {&comment_, &padding_};
    CFlacEncoder encoder_;
};

}  // namespace

std::unique_ptr<PcmEncoder> MakeFlacEncoder() {
    return std::make_unique<FlacEncoder>();
}

bool AudioExporter::EncodeFlac(const std::string& inputPath, const std::string& outputPath,
                               std::int32_t rateParameter, bool reportProgress, ExportJob job) {
    FlacEncoder encoder;
    return EncodeFile(encoder, inputPath, outputPath, rateParameter, reportProgress, job);
}
