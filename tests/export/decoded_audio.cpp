/*
 * Opens a media file with libavformat, picks its best audio stream, decodes it with libavcodec and
 * converts each decoded frame through libswresample into interleaved signed 16-bit samples at the
 * stream's own rate and channel layout. The samples are collected in a DecodedAudio together with
 * the codec, container, channel count, rate, bit rate and frame size. A Cleanup object owns every
 * FFmpeg handle, so each early return through fail releases whatever was opened so far. The same
 * file holds the test helpers that write raw PCM, build a burst recording and measure RMS over a
 * frame range.
 */
#include "decoded_audio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

struct Cleanup {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // Frees in the reverse order of allocation; each FFmpeg free function takes the address of its
    // pointer, so a handle that was never allocated stays null and is passed as null.
    ~Cleanup() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

// Converts one frame, or, with a null frame, drains what the resampler still holds. Only produced
// frames are kept, since swr_convert may give fewer than capacity: stereo with capacity 1152 and
// 1100 produced allocates 2304 slots and appends 2200.
bool Append(DecodedAudio& out, SwrContext* resampler, const AVFrame* frame) {
    const int capacity = swr_get_out_samples(resampler, frame ? frame->nb_samples : 0);
    // Nothing to write counts as success, so a flush with an empty resampler does not fail the
    // decode.
    if (capacity <= 0) return true;
    std::vector<std::int16_t> block(static_cast<size_t>(capacity) * out.channels);
    // S16 is a packed format, so all channels go interleaved into this one plane.
    uint8_t* target = reinterpret_cast<uint8_t*>(block.data());
    const int produced =
        swr_convert(resampler, &target, capacity,
                    frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                    frame ? frame->nb_samples : 0);
    if (produced < 0) return false;
    out.samples.insert(out.samples.end(), block.begin(),
                       block.begin() + static_cast<std::ptrdiff_t>(produced) * out.channels);
    return true;
}

}  // namespace

DecodedAudio DecodeAudioFile(const std::string& path) {
    DecodedAudio out;
    Cleanup c;
    // Every failure returns out with ok still false and the reason in error; ok is set only after
    // the last flush succeeds.
    auto fail = [&](const std::string& why) {
        out.error = why;
        return out;
    };
    if (avformat_open_input(&c.format, path.c_str(), nullptr, nullptr) < 0)
        return fail("cannot open " + path);
    if (avformat_find_stream_info(c.format, nullptr) < 0) return fail("no stream info");
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(c.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder) return fail("no audio stream");
    const AVCodecParameters* parameters = c.format->streams[index]->codecpar;
    c.codec = avcodec_alloc_context3(decoder);
    if (avcodec_parameters_to_context(c.codec, parameters) < 0 ||
        avcodec_open2(c.codec, decoder, nullptr) < 0)
        return fail("cannot open the decoder");
    out.codec = avcodec_get_name(parameters->codec_id);
    out.container = c.format->iformat->name;
    // Layout and rate are the same on both sides of the resampler, so only the sample format
    // changes and Frames() counts at the stream's own rate.
    out.channels = c.codec->ch_layout.nb_channels;
    out.sampleRate = c.codec->sample_rate;
    out.bitRate = parameters->bit_rate ? parameters->bit_rate : c.format->bit_rate;
    out.frameSize = parameters->frame_size;
    if (swr_alloc_set_opts2(&c.resampler, &c.codec->ch_layout, AV_SAMPLE_FMT_S16,
                            c.codec->sample_rate, &c.codec->ch_layout, c.codec->sample_fmt,
                            c.codec->sample_rate, 0, nullptr) < 0 ||
        swr_init(c.resampler) < 0)
        return fail("cannot set up the resampler");
    c.frame = av_frame_alloc();
    c.packet = av_packet_alloc();
    // Takes every frame the decoder has ready; any negative return, including needing more input,
    // ends the loop without counting as a failure.
    auto receive = [&]() {
        while (avcodec_receive_frame(c.codec, c.frame) >= 0) {
            if (!Append(out, c.resampler, c.frame)) return false;
            av_frame_unref(c.frame);
        }
        return true;
    };
    while (av_read_frame(c.format, c.packet) >= 0) {
        // Packets of other streams, and packets the decoder refuses, are skipped rather than
        // failing the decode.
        if (c.packet->stream_index == index && avcodec_send_packet(c.codec, c.packet) >= 0 &&
            !receive())
            return fail("decoding failed");
        av_packet_unref(c.packet);
    }
    // A null packet starts the decoder's drain; then the last frames are received and the
    // resampler is flushed with a null frame.
    avcodec_send_packet(c.codec, nullptr);
    if (!receive() || !Append(out, c.resampler, nullptr)) return fail("decoding failed");
    out.ok = true;
    return out;
}

bool WritePcm(const std::string& path, const std::vector<std::int16_t>& samples) {
    // If fopen fails, the pointer is null, no fclose runs and the function returns false; samples
    // go out as two bytes each, in memory order.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         &std::fclose);
    return file && std::fwrite(samples.data(), 2, samples.size(), file.get()) == samples.size();
}

std::vector<std::int16_t> BurstRecording(int rate, int channels, double seconds) {
    const auto frames = static_cast<std::int64_t>(seconds * rate);
    // At 8000 Hz a burst is 80 frames at each end; the frame count truncates, so 2.5 s at 8000 Hz
    // gives 20000 frames.
    const std::int64_t burst = rate / 100;  // 10 ms
    std::vector<std::int16_t> samples(static_cast<size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i) {
        const bool inBurst = i < burst || i >= frames - burst;
        const double tone = std::sin(2 * M_PI * 1000.0 * double(i) / rate);
        for (int ch = 0; ch < channels; ++ch) {
            // Gives values from -4 to 4 that change from frame to frame and from channel to
            // channel.
            const int faint = static_cast<int>((i * 7 + ch * 3) % 9) - 4;
            samples[static_cast<size_t>(i * channels + ch)] =
                static_cast<std::int16_t>(inBurst ? 16000 * tone : faint);
        }
    }
    return samples;
}

double Rms(const DecodedAudio& audio, std::int64_t from, std::int64_t to) {
    // The range is clamped to the decoded frames, and an empty range gives 0 rather than a
    // division by zero.
    from = std::max<std::int64_t>(from, 0);
    to = std::min(to, audio.Frames());
    if (to <= from) return 0;
    double sum = 0;
    for (std::int64_t i = from * audio.channels; i < to * audio.channels; ++i) {
        // Dividing by 32768 maps the sample -32768 to -1, so a full-scale square wave has RMS 1.
        const double v = audio.samples[static_cast<size_t>(i)] / 32768.0;
        sum += v * v;
    }
    return std::sqrt(sum / double((to - from) * audio.channels));
}
