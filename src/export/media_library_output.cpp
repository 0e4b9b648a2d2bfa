// EncodeWithMediaLibrary: mp3, ogg, mp2, m4a, ac3, wma (and any other extension) through
// FFmpeg. The container is guessed from the file name and its default audio codec encodes a
// stereo stream at the requested bit rate.
//
// Nothing of the recording is lost at either end: the encoder receives whole frames of its
// frame size from a FIFO, every packet is collected after every frame, the resampler is flushed,
// the short last frame is sent and the encoder is drained. Encoders that keep a tail without
// declaring it get silence added (see kEdgePadding) so that a decoder gives back the whole
// recording.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "export/audio_exporter.h"
#include "export/path_helpers.h"
#include "settings/debug_trace.h"

namespace {

// The doubling search for a sample rate the encoder takes stops here.
constexpr double kRateLimit = 2959500.9024;
// Tried in this order when neither the recording's rate nor any doubling of it opens.
constexpr int kFallbackRates[] = {384000, 352800, 192000, 176400, 96000, 88200,
                                  48000,  44100,  22050,  16000,  11025, 8000};
// Encoders that take only the bit rates of a fixed table, in kbit/s, ascending. FFmpeg
// publishes no bit-rate list for any encoder, so the table is the format's own: the mp2 encoder
// refuses everything but the Layer II rates of MPEG-1 (32 kHz and up) and MPEG-2 (below), here
// merged. Encoders not listed take a range of bit rates, or clamp the request themselves.
constexpr int kLayer2Kbps[] = {8,   16,  24,  32,  40,  48,  56,  64,  80, 96,
                               112, 128, 144, 160, 192, 224, 256, 320, 384};
struct BitRateTable {
    AVCodecID id;
    std::span<const int> kbps;
};
constexpr BitRateTable kBitRateTables[] = {{AV_CODEC_ID_MP2, kLayer2Kbps}};
// Where the search upwards for an encoder without a table gives up, in kbit/s.
constexpr std::int64_t kHighestSearchedKbps = 1 << 20;

// Input frames converted per step.
constexpr int kBlockFrames = 8192;
// Frames per call for encoders that take any frame size (PCM and the like).
constexpr int kVariableFrameSize = 4096;

// Codecs whose encoder parameters differ from stereo 32-bit float planar at the recording's
// rate. A forcedRate of 0 keeps the recording's rate.
struct CodecRule {
    AVCodecID id;
    int forcedRate;
    AVSampleFormat sampleFormat;
    bool mono;
};
constexpr CodecRule kCodecRules[] = {
    {AV_CODEC_ID_AMR_NB, 8000, AV_SAMPLE_FMT_S16, true},
    {AV_CODEC_ID_MP2, 0, AV_SAMPLE_FMT_S16, false},
    {AV_CODEC_ID_FLAC, 0, AV_SAMPLE_FMT_S16, false},
    {AV_CODEC_ID_PCM_S16LE, 48000, AV_SAMPLE_FMT_S16, false},
    {AV_CODEC_ID_OPUS, 48000, AV_SAMPLE_FMT_S16, false},
};

// Silence, in encoder frames, added before and after the recording where a decoder would
// otherwise miss samples at an end: mp2, ac3 and wma hold back part of the last frame without
// declaring a delay, the WMA decoder swallows the whole first frame, and FFmpeg's Ogg Vorbis
// reader trims 128 samples too many from the end (libvorbis frames are 64 samples). Measured
// with FFmpeg 5.1 by decoding a recording with tone bursts at both ends.
struct EdgePadding {
    AVCodecID id;
    int leadFrames;
    int tailFrames;
};
constexpr EdgePadding kEdgePadding[] = {
    {AV_CODEC_ID_MP2, 0, 1},   {AV_CODEC_ID_AC3, 0, 1},    {AV_CODEC_ID_WMAV1, 1, 1},
    {AV_CODEC_ID_WMAV2, 1, 1}, {AV_CODEC_ID_VORBIS, 0, 4},
};

struct StreamParameters {
    int sampleRate;
    AVSampleFormat sampleFormat;
    bool mono;
};

StreamParameters ParametersFor(const AVCodec* codec, int recordingRate) {
    StreamParameters parameters{recordingRate, AV_SAMPLE_FMT_FLTP, false};
    for (const CodecRule& rule : kCodecRules) {
        if (rule.id != codec->id) continue;
        if (rule.forcedRate) parameters.sampleRate = rule.forcedRate;
        parameters.sampleFormat = rule.sampleFormat;
        parameters.mono = rule.mono;
    }
    // An encoder without the wanted sample format (mp2 has no float planar) gets its own first.
    if (const AVSampleFormat* formats = codec->sample_fmts) {
        bool supported = false;
        for (const AVSampleFormat* f = formats; *f != AV_SAMPLE_FMT_NONE; ++f)
            supported = supported || *f == parameters.sampleFormat;
        if (!supported) parameters.sampleFormat = formats[0];
    }
    return parameters;
}

struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

CodecContext TryOpen(const AVCodec* codec, const StreamParameters& parameters, int rate,
                     std::int64_t bitRate, bool globalHeader) {
    CodecContext context(avcodec_alloc_context3(codec));
    if (!context) return nullptr;
    context->codec_id = codec->id;
    context->codec_type = AVMEDIA_TYPE_AUDIO;
    context->bit_rate = bitRate;
    context->sample_rate = rate;
    context->sample_fmt = parameters.sampleFormat;
    if (parameters.mono)
        context->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    else
        context->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
    context->time_base = AVRational{1, rate};
    // Containers that keep codec headers out of the packets (m4a, wma) need them separately.
    if (globalHeader) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
    return context;
}

// The recording's rate, then its doublings below the limit, then the fixed list.
CodecContext OpenAtAnyRate(const AVCodec* codec, const StreamParameters& parameters,
                           std::int64_t bitRate, bool globalHeader) {
    std::int64_t rate = parameters.sampleRate;
    CodecContext context =
        TryOpen(codec, parameters, static_cast<int>(rate), bitRate, globalHeader);
    while (!context) {
        rate *= 2;
        if (static_cast<double>(rate) >= kRateLimit) break;
        context = TryOpen(codec, parameters, static_cast<int>(rate), bitRate, globalHeader);
    }
    for (int fallback : kFallbackRates) {
        if (context) break;
        context = TryOpen(codec, parameters, fallback, bitRate, globalHeader);
    }
    return context;
}

// Bit rates tried after the request, best first, for an encoder with a table: the nearest below
// the request, further down, then upwards from the lowest above it.
std::vector<int> TableCandidates(std::span<const int> table, std::int64_t kbps) {
    std::vector<int> candidates;
    for (auto it = table.rbegin(); it != table.rend(); ++it)
        if (*it < kbps) candidates.push_back(*it);
    for (int entry : table)
        if (entry > kbps) candidates.push_back(entry);
    return candidates;
}

// For an encoder without a table, which takes a range of bit rates: the highest accepted below
// the refused request by bisection (libvorbis tops out near 500 kbit/s), else the lowest accepted
// above it (libvorbis and WMA have a floor), found by doubling and then bisection.
template <typename Open>
CodecContext OpenInAcceptedRange(Open&& open, std::int64_t kbps) {
    CodecContext context;
    std::int64_t accepted = 0, refused = kbps;
    while (refused - accepted > 1) {
        const std::int64_t middle = accepted + (refused - accepted) / 2;
        if (CodecContext candidate = open(middle)) {
            accepted = middle;
            context = std::move(candidate);
        } else {
            refused = middle;
        }
    }
    if (context) return context;

    refused = kbps;
    for (std::int64_t probe = kbps * 2; !context && probe <= kHighestSearchedKbps; probe *= 2) {
        if ((context = open(probe)))
            accepted = probe;
        else
            refused = probe;
    }
    if (!context) return nullptr;
    while (accepted - refused > 1) {
        const std::int64_t middle = refused + (accepted - refused) / 2;
        if (CodecContext candidate = open(middle)) {
            accepted = middle;
            context = std::move(candidate);
        } else {
            refused = middle;
        }
    }
    return context;
}

// The opened encoder for the container's default audio codec, at the requested bit rate if any
// sample rate takes it, else at the nearest one the encoder takes (its table's nearest below the
// request, else its lowest), so that an export always carries audio.
CodecContext CreateAudioStream(AVCodecID codecId, AVFormatContext* output, std::int32_t kbps,
                               const ExportJob& job, std::string& error) {
    const AVCodec* codec = avcodec_find_encoder(codecId);
    if (!codec) {
        error = std::string("no encoder for ") + avcodec_get_name(codecId);
        return nullptr;
    }
    const StreamParameters parameters = ParametersFor(codec, job.format.sampleRate);
    const bool globalHeader = output->oformat->flags & AVFMT_GLOBALHEADER;
    auto open = [&](std::int64_t kbitPerSecond) {
        return OpenAtAnyRate(codec, parameters, kbitPerSecond * 1000, globalHeader);
    };
    CodecContext context = open(kbps);
    if (!context) {
        DebugTrace("export: %s refuses %d kbit/s, searching the nearest it accepts\n", codec->name,
                   kbps);
        const auto table = std::find_if(std::begin(kBitRateTables), std::end(kBitRateTables),
                                        [&](const BitRateTable& row) { return row.id == codecId; });
        if (table != std::end(kBitRateTables)) {
            for (int candidate : TableCandidates(table->kbps, kbps))
                if ((context = open(candidate))) break;
        } else {
            context = OpenInAcceptedRange(open, kbps);
        }
    }
    if (!context)
        error = std::string("the ") + codec->name + " encoder accepts none of the settings";
    return context;
}

struct FormatContextDeleter {
    void operator()(AVFormatContext* context) const {
        if (!(context->oformat->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct ResamplerDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct FifoDeleter {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// A planar or interleaved sample buffer of the encoder's format.
class SampleBuffer {
public:
    bool Allocate(int channels, int samples, AVSampleFormat format) {
        return av_samples_alloc_array_and_samples(&data_, nullptr, channels, samples, format, 0) >=
               0;
    }
    ~SampleBuffer() {
        if (data_) av_freep(&data_[0]);
        av_freep(&data_);
    }
    uint8_t** Data() const { return data_; }

private:
    uint8_t** data_ = nullptr;
};

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Feeds the encoder whole frames from a FIFO and writes every packet it gives back.
class FrameFeeder {
public:
    FrameFeeder(AVFormatContext* output, AVCodecContext* encoder, AVStream* stream)
        : output_(output), encoder_(encoder), stream_(stream) {
        frameSize_ = encoder->frame_size > 0 ? encoder->frame_size : kVariableFrameSize;
        const int caps = encoder->codec->capabilities;
        shortLastFrame_ =
            encoder->frame_size <= 0 ||
            (caps & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
    }

    bool Init(std::string& error) {
        const int channels = encoder_->ch_layout.nb_channels;
        fifo_.reset(av_audio_fifo_alloc(encoder_->sample_fmt, channels, 2 * frameSize_));
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!fifo_ || !frame_ || !packet_ ||
            !silence_.Allocate(channels, frameSize_, encoder_->sample_fmt)) {
            error = "out of memory";
            return false;
        }
        av_samples_set_silence(silence_.Data(), 0, frameSize_, channels, encoder_->sample_fmt);
        frame_->nb_samples = frameSize_;
        frame_->format = encoder_->sample_fmt;
        frame_->sample_rate = encoder_->sample_rate;
        if (av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout) < 0 ||
            av_frame_get_buffer(frame_.get(), 0) < 0) {
            error = "out of memory";
            return false;
        }
        return true;
    }

    int FrameSize() const { return frameSize_; }

    // Queues converted samples and encodes every whole frame now available.
    int Push(uint8_t* const* data, int samples) {
        if (samples > 0 &&
            av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(const_cast<uint8_t**>(data)),
                                samples) < samples)
            return AVERROR(ENOMEM);
        while (av_audio_fifo_size(fifo_.get()) >= frameSize_)
            if (const int result = SendFrame(frameSize_); result < 0) return result;
        return 0;
    }

    int PushSilence(int frames) {
        for (int i = 0; i < frames; ++i)
            if (const int result = Push(silence_.Data(), frameSize_); result < 0) return result;
        return 0;
    }

    // Sends what is left (as a short or silence-padded last frame) and drains the encoder.
    int Finish() {
        if (const int left = av_audio_fifo_size(fifo_.get()); left > 0)
            if (const int result = SendFrame(left); result < 0) return result;
        const int result = avcodec_send_frame(encoder_, nullptr);
        if (result < 0 && result != AVERROR_EOF) return result;
        return WritePackets();
    }

private:
    int SendFrame(int samples) {
        if (const int result = av_frame_make_writable(frame_.get()); result < 0) return result;
        if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->data), samples) <
            samples)
            return AVERROR_BUG;
        int frameSamples = samples;
        if (samples < frameSize_ && !shortLastFrame_) {
            av_samples_set_silence(frame_->data, samples, frameSize_ - samples,
                                   encoder_->ch_layout.nb_channels, encoder_->sample_fmt);
            frameSamples = frameSize_;
        }
        frame_->nb_samples = frameSamples;
        frame_->pts = nextPts_;
        nextPts_ += frameSamples;
        if (const int result = avcodec_send_frame(encoder_, frame_.get()); result < 0)
            return result;
        return WritePackets();
    }

    // Every packet the encoder has ready, into the container.
    int WritePackets() {
        for (;;) {
            int result = avcodec_receive_packet(encoder_, packet_.get());
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
            if (result < 0) return result;
            packet_->stream_index = stream_->index;
            av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
            packet_->pos = -1;
            result = av_interleaved_write_frame(output_, packet_.get());
            if (result < 0) return result;
        }
    }

    AVFormatContext* output_;
    AVCodecContext* encoder_;
    AVStream* stream_;
    int frameSize_ = 0;
    bool shortLastFrame_ = false;
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo_;
    std::unique_ptr<AVFrame, FrameDeleter> frame_;
    std::unique_ptr<AVPacket, PacketDeleter> packet_;
    SampleBuffer silence_;
    std::int64_t nextPts_ = 0;
};

EdgePadding PaddingFor(AVCodecID id) {
    for (const EdgePadding& row : kEdgePadding)
        if (row.id == id) return row;
    return {id, 0, 0};
}

void QuietLibraryLog() {
    // The rate search makes encoders refuse settings on purpose; their complaints are noise.
    static const bool once = [] {
        av_log_set_level(DebugTraceEnabled() ? AV_LOG_WARNING : AV_LOG_FATAL);
        return true;
    }();
    (void)once;
}

// The container guessed from the file name, its default audio codec, the resampler into the
// encoder's format and the frame feeder, opened once and fed block by block.
class MediaLibraryEncoder : public PcmEncoder {
public:
    bool Open(const EncoderSettings& settings) override {
        QuietLibraryLog();
        format_ = settings.format;
        outputPath_ = settings.outputPath;
        if (const std::string problem = PcmFormatProblem(format_); !problem.empty())
            return Fail(problem);
        const std::string path = ToUtf8(outputPath_);
        if (path.empty()) return Fail("the output path is not valid UTF-8");

        AVFormatContext* rawOutput = nullptr;
        avformat_alloc_output_context2(&rawOutput, nullptr, nullptr, path.c_str());
        if (!rawOutput) return Fail("no container format for " + outputPath_);
        output_.reset(rawOutput);
        const AVCodecID codecId = output_->oformat->audio_codec;
        if (codecId == AV_CODEC_ID_NONE)
            return Fail(std::string("the ") + output_->oformat->name + " format holds no audio");

        std::string error;
        const ExportJob job{outputPath_, {}, format_};
        encoder_ = CreateAudioStream(codecId, output_.get(), settings.rateParameter, job, error);
        if (!encoder_) return Fail(error);
        AVStream* stream = avformat_new_stream(output_.get(), nullptr);
        if (!stream) return Fail("out of memory");
        stream->time_base = AVRational{1, encoder_->sample_rate};
        if (avcodec_parameters_from_context(stream->codecpar, encoder_.get()) < 0)
            return Fail("out of memory");

        if (!(output_->oformat->flags & AVFMT_NOFILE)) {
            if (const int result = avio_open(&output_->pb, path.c_str(), AVIO_FLAG_WRITE);
                result < 0)
                return Fail("cannot write " + outputPath_ + ": " + ErrorText(result));
        }
        if (const int result = avformat_write_header(output_.get(), nullptr); result < 0)
            return Fail("cannot write " + outputPath_ + ": " + ErrorText(result));

        AVChannelLayout inputLayout{};
        av_channel_layout_default(&inputLayout, format_.channels);
        SwrContext* rawResampler = nullptr;
        swr_alloc_set_opts2(&rawResampler, &encoder_->ch_layout, encoder_->sample_fmt,
                            encoder_->sample_rate, &inputLayout, AV_SAMPLE_FMT_S16,
                            format_.sampleRate, 0, nullptr);
        resampler_.reset(rawResampler);
        if (!resampler_ || swr_init(resampler_.get()) < 0)
            return Fail("cannot set up the resampler");

        feeder_ = std::make_unique<FrameFeeder>(output_.get(), encoder_.get(), stream);
        if (!feeder_->Init(error)) return Fail(error);
        padding_ = PaddingFor(codecId);

        // The conversion of one block, allocated once, with room for what the resampler still
        // holds from earlier blocks.
        convertedCapacity_ = static_cast<int>(av_rescale_rnd(kBlockFrames, encoder_->sample_rate,
                                                             format_.sampleRate, AV_ROUND_UP)) +
                             4096;
        if (!converted_.Allocate(encoder_->ch_layout.nb_channels, convertedCapacity_,
                                 encoder_->sample_fmt))
            return Fail("out of memory");
        if (const int result = feeder_->PushSilence(padding_.leadFrames); result < 0)
            return EncodeFailed(result);
        return true;
    }

    bool Write(const std::int16_t* samples, std::size_t frames) override {
        const auto channels = static_cast<std::size_t>(format_.channels);
        for (std::size_t done = 0; done < frames;) {
            const auto take = static_cast<int>(std::min<std::size_t>(kBlockFrames, frames - done));
            const auto* in = reinterpret_cast<const uint8_t*>(samples + done * channels);
            const int produced =
                swr_convert(resampler_.get(), converted_.Data(), convertedCapacity_, &in, take);
            if (produced < 0) return EncodeFailed(produced);
            if (const int result = feeder_->Push(converted_.Data(), produced); result < 0)
                return EncodeFailed(result);
            done += static_cast<std::size_t>(take);
        }
        return true;
    }

    // What the resampler still holds, the encoder's tail padding, the last frame, the drain.
    bool Finish() override {
        for (;;) {
            const int produced =
                swr_convert(resampler_.get(), converted_.Data(), convertedCapacity_, nullptr, 0);
            if (produced < 0) return EncodeFailed(produced);
            if (produced == 0) break;
            if (const int result = feeder_->Push(converted_.Data(), produced); result < 0)
                return EncodeFailed(result);
        }
        if (const int result = feeder_->PushSilence(padding_.tailFrames); result < 0)
            return EncodeFailed(result);
        if (const int result = feeder_->Finish(); result < 0) return EncodeFailed(result);

        if (const int result = av_write_trailer(output_.get()); result < 0)
            return Fail("cannot finish " + outputPath_ + ": " + ErrorText(result));
        if (!(output_->oformat->flags & AVFMT_NOFILE))
            if (const int result = avio_closep(&output_->pb); result < 0)
                return Fail("cannot write " + outputPath_ + ": " + ErrorText(result));
        return true;
    }

private:
    bool EncodeFailed(int result) {
        return Fail("encoding " + outputPath_ + " failed: " + ErrorText(result));
    }

    PcmFormat format_;
    std::string outputPath_;
    // Destroyed in reverse: the feeder before the encoder and the container it writes into.
    std::unique_ptr<AVFormatContext, FormatContextDeleter> output_;
    CodecContext encoder_;
    std::unique_ptr<SwrContext, ResamplerDeleter> resampler_;
    std::unique_ptr<FrameFeeder> feeder_;
    EdgePadding padding_{};
    SampleBuffer converted_;
    int convertedCapacity_ = 0;
};

}  // namespace

std::unique_ptr<PcmEncoder> MakeMediaLibraryEncoder() {
    return std::make_unique<MediaLibraryEncoder>();
}

bool AudioExporter::EncodeWithMediaLibrary(const std::string& inputPath,
                                           const std::string& outputPath,
                                           std::int32_t rateParameter, bool reportProgress,
                                           ExportJob job) {
    MediaLibraryEncoder encoder;
    return EncodeFile(encoder, inputPath, outputPath, rateParameter, reportProgress, job);
}
