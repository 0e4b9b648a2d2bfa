#include "capture/mixing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "export/pcm_convert.h"

namespace {

constexpr int kSampleFormatS16 = 1;  // the media library's signed 16-bit packed format

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

void MixChunk(const std::int16_t* a, std::int16_t* b, std::size_t n) {
    double gain = 1.0;
    for (std::size_t i = 0; i < n; ++i) {
        int sum = a[i] + b[i];
        int v = static_cast<int>(sum * gain);
        int result = v;
        if (v > 32767) {
            result = 32767;
            gain = 32767.0 / v;
        } else if (v < -32768) {
            result = -32768;
            gain = -32768.0 / v;
        }
        if (gain < 1.0) gain = gain + (1.0 - gain) * 0.03125;
        b[i] = static_cast<std::int16_t>(result);
    }
}

int MixProgressPercent(std::int64_t done, std::int64_t total) {
    if (total <= 0) return 30;
    float quotient = static_cast<float>(done) / static_cast<float>(total);
    float share = static_cast<float>(quotient * 0.3);
    return static_cast<int>(share * 100.0f);
}

bool AlignChannelFiles(const std::string& loopbackPath, int loopbackChannels,
                       const std::string& microphonePath, int microphoneChannels, int rate,
                       std::string* error) {
    const std::string* mono = nullptr;
    if (loopbackChannels == 2 && microphoneChannels == 1) mono = &microphonePath;
    if (loopbackChannels == 1 && microphoneChannels == 2) mono = &loopbackPath;
    if (!mono) return true;  // equal counts: nothing to do; stereo is never folded down
    std::error_code ignored;
    if (!std::filesystem::exists(*mono, ignored)) return true;  // a side that recorded nothing

    std::string stem = mono->substr(0, mono->size() - (mono->ends_with(".pcm") ? 4 : 0));
    std::string doubled = stem + "_dou.pcm";
    std::string convertError;
    if (!ConvertPcmFile(*mono, 1, kSampleFormatS16, doubled, rate, 2, kSampleFormatS16, rate,
                        &convertError)) {
        std::filesystem::remove(doubled, ignored);
        SetError(error, "cannot bring " + *mono + " to stereo: " + convertError);
        return false;
    }
    // A rename within the folder replaces the side file whole or not at all.
    std::error_code renameError;
    std::filesystem::rename(doubled, *mono, renameError);
    if (renameError) {
        std::filesystem::remove(doubled, ignored);
        SetError(error, "cannot replace " + *mono + ": " + renameError.message());
        return false;
    }
    return true;
}

bool MixSideFiles(const std::string& microphonePath, const std::string& loopbackPath,
                  const std::string& outputPath, const MixProgress& progress, std::string* error) {
    File microphone(std::fopen(microphonePath.c_str(), "rb"));
    File loopback(std::fopen(loopbackPath.c_str(), "rb"));
    File output(std::fopen(outputPath.c_str(), "ab"));
    if (!output) {
        SetError(error, "cannot open " + outputPath + ": " + std::strerror(errno));
        return false;
    }
    std::error_code sizeError;
    auto loopbackBytes = std::filesystem::file_size(loopbackPath, sizeError);
    std::int64_t total = sizeError ? 0 : static_cast<std::int64_t>(loopbackBytes / 2);
    std::int64_t done = 0;

    auto m = std::make_unique<std::int16_t[]>(kMixChunkSamples);
    auto l = std::make_unique<std::int16_t[]>(kMixChunkSamples);
    for (;;) {
        std::size_t mRead = microphone ? std::fread(m.get(), sizeof(std::int16_t), kMixChunkSamples,
                                                    microphone.get())
                                       : 0;
        std::size_t lRead =
            loopback ? std::fread(l.get(), sizeof(std::int16_t), kMixChunkSamples, loopback.get())
                     : 0;
        if (mRead < 1 && lRead < 1) break;
        // The samples beyond the shorter read are zeros, so the longer side continues alone.
        const std::int16_t* mixed = m.get();
        std::size_t count = mRead;
        if (mRead > lRead) {
            MixChunk(l.get(), m.get(), mRead);
        } else {
            MixChunk(m.get(), l.get(), lRead);
            mixed = l.get();
            count = lRead;
        }
        if (std::fwrite(mixed, sizeof(std::int16_t), count, output.get()) != count) {
            SetError(error, "cannot write " + outputPath + ": " + std::strerror(errno));
            return false;
        }
        done += static_cast<std::int64_t>(lRead);
        if (progress) progress(MixProgressPercent(done, total));
        std::memset(m.get(), 0, kMixChunkSamples * sizeof(std::int16_t));
        std::memset(l.get(), 0, kMixChunkSamples * sizeof(std::int16_t));
    }
    if (std::fclose(output.release()) != 0) {
        SetError(error, "cannot write " + outputPath + ": " + std::strerror(errno));
        return false;
    }
    return true;
}
