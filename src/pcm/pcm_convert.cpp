/*
 * Converts a headerless PCM file through one libswresample context set up from both formats, rates
 * and default channel layouts. Fixed blocks are read, converted and written until a short read,
 * and then the resampler is drained. The unique_ptr owners close the files and free the context on
 * every return.
 */
#include "pcm/pcm_convert.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct SwrFree {
    // swr_free takes a pointer's address and clears the deleter's own copy, not the unique_ptr.
    void operator()(SwrContext* context) const { swr_free(&context); }
};

constexpr int kMaxChannels = 64;

bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// The packed form of a format number, or AV_SAMPLE_FMT_NONE when the number is not one.
AVSampleFormat PackedFormat(int number) {
    // The range check keeps ints outside the enum from being cast. Planar numbers map to their
    // packed form, so 6 (signed 16-bit planar) becomes 1 and is read and written interleaved.
    if (number < 0 || number >= AV_SAMPLE_FMT_NB) return AV_SAMPLE_FMT_NONE;
    return av_get_packed_sample_fmt(static_cast<AVSampleFormat>(number));
}

}  // namespace

bool ConvertPcmFile(const std::string& sourcePath, int sourceChannels, int sourceFormat,
                    const std::string& targetPath, int targetRate, int targetChannels,
                    int targetFormat, int sourceRate, std::string* error) {
    AVSampleFormat inFormat = PackedFormat(sourceFormat);
    AVSampleFormat outFormat = PackedFormat(targetFormat);
    if (inFormat == AV_SAMPLE_FMT_NONE || outFormat == AV_SAMPLE_FMT_NONE)
        return Fail(error, "unknown sample format");
    if (sourceChannels < 1 || sourceChannels > kMaxChannels || targetChannels < 1 ||
        targetChannels > kMaxChannels)
        return Fail(error, "unsupported channel count");
    if (sourceRate < 1 || targetRate < 1) return Fail(error, "invalid sample rate");

    File source(std::fopen(sourcePath.c_str(), "rb"));
    if (!source) return Fail(error, "cannot open " + sourcePath + ": " + std::strerror(errno));
    File target(std::fopen(targetPath.c_str(), "wb"));
    if (!target) return Fail(error, "cannot create " + targetPath + ": " + std::strerror(errno));

    AVChannelLayout inLayout, outLayout;
    // The layouts are only needed while the context is set up, and they are released right after.
    av_channel_layout_default(&inLayout, sourceChannels);
    av_channel_layout_default(&outLayout, targetChannels);
    SwrContext* raw = nullptr;
    int result = swr_alloc_set_opts2(&raw, &outLayout, outFormat, targetRate, &inLayout, inFormat,
                                     sourceRate, 0, nullptr);
    std::unique_ptr<SwrContext, SwrFree> swr(raw);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (result < 0 || swr_init(swr.get()) < 0) return Fail(error, "cannot set up the resampler");

    const int inBytes = av_get_bytes_per_sample(inFormat);
    const int outBytes = av_get_bytes_per_sample(outFormat);
    // At 44100 Hz stereo signed 16-bit, blockFrames is 441000 and the input buffer is 1,764,000
    // bytes. outCapacity also covers what the resampler holds back.
    const int blockFrames = sourceRate * 10;  // ten seconds of source
    const int outCapacity = swr_get_out_samples(swr.get(), blockFrames);
    if (outCapacity < 0) return Fail(error, "cannot size the output buffer");
    std::vector<std::uint8_t> in(static_cast<std::size_t>(blockFrames) * sourceChannels * inBytes);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(outCapacity) * targetChannels *
                                  outBytes);
    const std::size_t frameBytes = static_cast<std::size_t>(sourceChannels) * inBytes;

    auto write = [&](int frames) {
        std::size_t bytes = static_cast<std::size_t>(frames) * targetChannels * outBytes;
        // Zero frames count as written; otherwise fwrite must take every byte.
        return bytes == 0 || std::fwrite(out.data(), 1, bytes, target.get()) == bytes;
    };
    for (;;) {
        std::size_t bytes = std::fread(in.data(), 1, in.size(), source.get());
        // With 4-byte frames, a last read of 10 bytes gives 2 frames and drops 2 bytes.
        int frames = static_cast<int>(bytes / frameBytes);  // a trailing partial frame is dropped
        if (frames == 0) break;
        // A packed format keeps all channels in one plane, so one pointer per side is enough.
        const std::uint8_t* inPlanes[] = {in.data()};
        std::uint8_t* outPlanes[] = {out.data()};
        int converted = swr_convert(swr.get(), outPlanes, outCapacity, inPlanes, frames);
        if (converted < 0) return Fail(error, "the resampler failed");
        if (!write(converted))
            return Fail(error, "cannot write " + targetPath + ": " + std::strerror(errno));
        // A short read means end of file or an error; ferror below tells them apart.
        if (bytes < in.size()) break;
    }
    if (std::ferror(source.get())) return Fail(error, "cannot read " + sourcePath);
    // Drain what a rate change holds back, so the end of the file is not lost.
    for (;;) {
        std::uint8_t* outPlanes[] = {out.data()};
        // Null input with zero frames makes the resampler flush what it buffered.
        int converted = swr_convert(swr.get(), outPlanes, outCapacity, nullptr, 0);
        if (converted < 0) return Fail(error, "the resampler failed");
        if (converted == 0) break;
        if (!write(converted))
            return Fail(error, "cannot write " + targetPath + ": " + std::strerror(errno));
    }
    // Releasing first keeps the closer from closing the file again. fclose's result catches a
    // write that fails only when buffered data is flushed.
    if (std::fclose(target.release()) != 0)
        return Fail(error, "cannot write " + targetPath + ": " + std::strerror(errno));
    return true;
}
