#include "capture/mixing.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "pcm/pcm_convert.h"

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

namespace {

constexpr std::size_t kLane = 16;

// The rule sample by sample from `i` on, starting at `gain`; returns the gain after the last
// sample. `recover` is the gain's climb back toward 1, g + (1 - g) / 32; it leaves 1.0 as it is,
// so it needs no test before it.
template <typename Recover>
inline double MixFrom(const std::int16_t* a, std::int16_t* b, std::size_t i, std::size_t n,
                      double gain, Recover recover) {
    for (; i < n; ++i) {
        int v = static_cast<int>((a[i] + b[i]) * gain);
        int result = v;
        if (v > 32767) {
            result = 32767;
            gain = 32767.0 / v;
        } else if (v < -32768) {
            result = -32768;
            gain = -32768.0 / v;
        }
        gain = recover(gain);
        b[i] = static_cast<std::int16_t>(result);
    }
    return gain;
}

double MixFromPlain(const std::int16_t* a, std::int16_t* b, std::size_t i, std::size_t n,
                    double gain) {
    return MixFrom(a, b, i, n, gain, [](double g) { return g + (1.0 - g) * 0.03125; });
}

#if defined(__x86_64__)
// The gain stays within [0.5, 1] (a clip divides by at most twice the limit), so 1 - g and its
// 32nd part are exact and g + (1 - g) / 32 is one rounding of the real g * 31/32 + 1/32: a
// fused multiply-add gives the same bits at a third of the latency of the chain that bounds
// this loop.
__attribute__((target("fma"))) double MixFromFma(const std::int16_t* a, std::int16_t* b,
                                                 std::size_t i, std::size_t n, double gain) {
    return MixFrom(a, b, i, n, gain, [](double g) { return __builtin_fma(g, 0.96875, 0.03125); });
}
#endif

// kLane samples at gain 1.0, where the rule reduces to the plain sum as long as none leaves
// the 16-bit range (and the gain then stays 1.0). False, with nothing written, when one would:
// the caller then takes them one at a time.
inline bool MixUnityLane(const std::int16_t* a, std::int16_t* b) {
#if defined(__SSE2__)
    static_assert(kLane == 16);
    const auto* va = reinterpret_cast<const __m128i*>(a);
    auto* vb = reinterpret_cast<__m128i*>(b);
    __m128i x0 = _mm_loadu_si128(va), x1 = _mm_loadu_si128(va + 1);
    __m128i y0 = _mm_loadu_si128(vb), y1 = _mm_loadu_si128(vb + 1);
    __m128i sum0 = _mm_add_epi16(x0, y0), sum1 = _mm_add_epi16(x1, y1);
    // The wrapping and the saturating sums differ exactly where the true sum is out of range.
    __m128i differ = _mm_or_si128(_mm_xor_si128(sum0, _mm_adds_epi16(x0, y0)),
                                  _mm_xor_si128(sum1, _mm_adds_epi16(x1, y1)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) != 0xFFFF) return false;
    _mm_storeu_si128(vb, sum0);
    _mm_storeu_si128(vb + 1, sum1);
    return true;
#else
    int sums[kLane];
    bool clips = false;
    for (std::size_t k = 0; k < kLane; ++k) {
        sums[k] = a[k] + b[k];
        clips |= sums[k] > 32767 || sums[k] < -32768;
    }
    if (clips) return false;
    for (std::size_t k = 0; k < kLane; ++k) b[k] = static_cast<std::int16_t>(sums[k]);
    return true;
#endif
}

}  // namespace

double MixPiece(const std::int16_t* a, std::int16_t* b, std::size_t n, double gain) {
    std::size_t i = 0;
    // While the gain is exactly 1.0 (until the first clip): plain sums, a lane at a time. The
    // rule gives the same there, so a piece that starts at 1.0 may take lanes even where the
    // whole chunk, mixed at once, went sample by sample.
    if (gain == 1.0)
        while (i + kLane <= n && MixUnityLane(a + i, b + i)) i += kLane;
#if defined(__x86_64__)
    static const bool fma = __builtin_cpu_supports("fma");
    if (fma) return MixFromFma(a, b, i, n, gain);
#endif
    return MixFromPlain(a, b, i, n, gain);
}

void MixChunk(const std::int16_t* a, std::int16_t* b, std::size_t n) {
    MixPiece(a, b, n, 1.0);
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
        // The samples beyond a short read must be zeros; earlier chunks left data there.
        const std::size_t longer = std::max(mRead, lRead);
        std::fill(m.get() + mRead, m.get() + longer, std::int16_t{0});
        std::fill(l.get() + lRead, l.get() + longer, std::int16_t{0});
        // The longer side continues alone.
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
    }
    if (std::fclose(output.release()) != 0) {
        SetError(error, "cannot write " + outputPath + ": " + std::strerror(errno));
        return false;
    }
    return true;
}
