// The mixing of a two-source recording and the raw PCM conversion it uses, on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "capture/mixing.h"
#include "pcm/pcm_convert.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Samples = std::vector<std::int16_t>;

bool WriteSamples(const std::string& path, const Samples& samples) {
    return WriteFileText(
        path, std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2));
}
Samples ReadSamples(const std::string& path) {
    std::string bytes = ReadFileText(path);
    Samples samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// MixChunk writes the mix into its second buffer in place. Once a sum leaves the 16-bit range, a
// gain below 1 brings that sample to full scale, and the gain then climbs back toward 1 by a
// thirty-second of the remaining distance per sample.
TEST(MixChunkTest, SumsWithARecoveringLimiter) {
    struct Case {
        const char* what;
        Samples a, b, mixed;
    };
    const Case cases[] = {
        {"plain sums", {100, -200, 0}, {1, 2, -32768}, {101, -198, -32768}},
        // Clip: gain 32767/60000 = 0.54612, then 0.56030 for the next sample (20000 -> 11206).
        {"positive clip", {30000, 10000, 10000}, {30000, 10000, 10000}, {32767, 11206, 11480}},
        // Clip: gain 0.8192, then 0.82485 for the next sample (-10000 -> -8248).
        {"negative clip", {-20000, -10000}, {-20000, 0}, {-32768, -8248}},
        {"full scale but in range", {32767, -32768}, {0, 0}, {32767, -32768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy is needed because MixChunk overwrites its second buffer and the cases are const.
        Samples b = c.b;
        MixChunk(c.a.data(), b.data(), b.size());
        EXPECT_EQ(b, c.mixed);
    }
}

// The rule sample by sample, as written; MixChunk takes quiet stretches in vector lanes and
// must give exactly the same samples.
Samples MixByTheRule(const Samples& a, Samples b) {
    double gain = 1.0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        // The gain is applied before clamping, so the samples after a clip are scaled even when
        // their sum fits. The cast truncates toward zero: -10000 × 0.82485 = -8248.5 becomes
        // -8248.
        int v = static_cast<int>((a[i] + b[i]) * gain);
        int result = std::clamp(v, -32768, 32767);
        // This gain makes the overshooting value land exactly on the limit it passed, for example
        // 32767/60000 for a sum of 60000. A negative overshoot divides -32768 by a negative value,
        // so the gain stays positive.
        if (v != result) gain = (v > 0 ? 32767.0 : -32768.0) / v;
        // Recovery runs in the same step as the clip, so the very next sample already uses the
        // raised gain. At a gain of 1 nothing changes.
        if (gain < 1.0) gain += (1.0 - gain) * 0.03125;
        b[i] = static_cast<std::int16_t>(result);
    }
    return b;
}

// The fixed seed gives the same inputs on every run. At loudness 100 no sum exceeds 200, so
// nothing clips; at 25000 and 32767 sums clip often. Both the quiet path and the limiter path are
// therefore compared with the rule.
TEST(MixChunkTest, LanesGiveExactlyTheRulesSamples) {
    std::mt19937 random(7);
    for (int loudness : {100, 16000, 25000, 32767}) {
        SCOPED_TRACE(loudness);
        std::uniform_int_distribution<int> sample(-loudness, loudness);
        Samples a(10007), b(10007);  // not a whole number of lanes
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = sample(random), b[i] = sample(random);
        Samples mixed = b;
        MixChunk(a.data(), mixed.data(), mixed.size());
        // MixByTheRule takes b by value, so it mixes the unmixed copy while `mixed` holds
        // MixChunk's result.
        EXPECT_EQ(mixed, MixByTheRule(a, b));
    }
}

// Going by these expectations, mixing's progress runs from 0 to 30 and is truncated toward zero. A
// call with nothing to mix, (0, 0), counts as complete.
TEST(MixProgressTest, SinglePrecisionPercent) {
    EXPECT_EQ(MixProgressPercent(1, 3), 10);
    EXPECT_EQ(MixProgressPercent(9, 10), 26);   // 27 in exact arithmetic: 0.27f * 100 < 27
    EXPECT_EQ(MixProgressPercent(23, 30), 22);  // likewise 23
    EXPECT_EQ(MixProgressPercent(3, 3), 30);
    EXPECT_EQ(MixProgressPercent(0, 0), 30);  // empty loopback side
}

class MixFilesTest : public testing::Test {
protected:
    // Writes both sides, mixes them into info.pcm and returns that path; each posted progress
    // value is collected when `posts` is given. MixSideFiles takes the microphone file first and
    // the loopback file second.
    std::string Mix(const Samples& mic, const Samples& back, std::vector<int>* posts = nullptr) {
        EXPECT_TRUE(WriteSamples(dir.File("mic.pcm"), mic));
        EXPECT_TRUE(WriteSamples(dir.File("back.pcm"), back));
        std::string error;
        EXPECT_TRUE(MixSideFiles(
            dir.File("mic.pcm"), dir.File("back.pcm"), dir.File("info.pcm"),
            [&](int p) {
                if (posts) posts->push_back(p);
            },
            &error))
            << error;
        return dir.File("info.pcm");
    }
    TempDir dir;
};

// The output is as long as the longer side. Past the end of the shorter side, the longer side's
// samples pass through unchanged while the gain is 1.
TEST_F(MixFilesTest, LongerSideContinuesAlone) {
    EXPECT_EQ(ReadSamples(Mix({1, 2, 3, 4, 5}, {10, 20, 30})), (Samples{11, 22, 33, 4, 5}));
    // The output is removed between mixes so that each result is read from a file written by that
    // mix alone.
    fs::remove(dir.File("info.pcm"));
    EXPECT_EQ(ReadSamples(Mix({1}, {10, 20})), (Samples{11, 20}));
    fs::remove(dir.File("info.pcm"));
    // Clipping just before the end of the shorter side scales what follows by the recovering gain.
    EXPECT_EQ(ReadSamples(Mix({30000, 10000}, {30000})), (Samples{32767, 5603}));
}

TEST_F(MixFilesTest, GainRestartsEveryChunkAndProgressIsPosted) {
    const std::size_t n = kMixChunkSamples;
    Samples back(n + n / 2, 0), mic(n + n / 2, 0);
    back[n - 1] = mic[n - 1] = 30000;  // clips on the last sample of the first chunk
    back[n] = mic[n] = 10000;          // first sample of the second chunk: gain 1 again
    std::vector<int> posts;
    Samples out = ReadSamples(Mix(mic, back, &posts));
    ASSERT_EQ(out.size(), back.size());
    EXPECT_EQ(out[n - 1], 32767);
    EXPECT_EQ(out[n], 20000);
    EXPECT_EQ(posts, (std::vector<int>{20, 30}));
}

// Once the loopback side is used up, each further microphone chunk posts 30. That gives three
// posts for 3n microphone samples, and two posts when the loopback side is empty.
TEST_F(MixFilesTest, ProgressWhenTheMicrophoneSideIsLonger) {
    const std::size_t n = kMixChunkSamples;
    std::vector<int> posts;
    Mix(Samples(3 * n, 1), Samples(n, 1), &posts);
    EXPECT_EQ(posts, (std::vector<int>{30, 30, 30}));
    fs::remove(dir.File("info.pcm"));
    posts.clear();
    Mix(Samples(2 * n, 1), {}, &posts);
    EXPECT_EQ(posts, (std::vector<int>{30, 30}));
}

TEST_F(MixFilesTest, MissingSideCountsAsEmptyAndAFailedWriteIsReported) {
    ASSERT_TRUE(WriteSamples(dir.File("back.pcm"), {7, 8}));
    // A missing microphone file mixes as silence, so the loopback samples come out as written. The
    // progress callback and error arguments are left at their defaults.
    EXPECT_TRUE(MixSideFiles(dir.File("none.pcm"), dir.File("back.pcm"), dir.File("info.pcm")));
    EXPECT_EQ(ReadSamples(dir.File("info.pcm")), (Samples{7, 8}));
    std::string error;
    // /dev/full opens but fails every write for lack of space, so the reported failure comes from
    // writing the output.
    EXPECT_FALSE(MixSideFiles(dir.File("none.pcm"), dir.File("back.pcm"), "/dev/full", {}, &error));
    EXPECT_FALSE(error.empty());
}

// A one-channel side is widened to two channels when the other side has two. Equal channel counts
// leave both files as written.
TEST(AlignChannelsTest, OnlyAMonoSideBecomesStereo) {
    struct Case {
        const char* what;
        int backChannels, micChannels;
        const char* converted;  // the file that becomes stereo, or null
    };
    const Case cases[] = {
        {"stereo loopback, mono microphone", 2, 1, "mic.pcm"},
        {"mono loopback, stereo microphone", 1, 2, "back.pcm"},
        {"equal stereo", 2, 2, nullptr},
        {"equal mono", 1, 1, nullptr},
    };
    const Samples mono = {1000, -2000, 3000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(WriteSamples(dir.File("back.pcm"), mono));
        ASSERT_TRUE(WriteSamples(dir.File("mic.pcm"), mono));
        std::string error;
        ASSERT_TRUE(AlignChannelFiles(dir.File("back.pcm"), c.backChannels, dir.File("mic.pcm"),
                                      c.micChannels, 48000, &error))
            << error;
        for (const char* name : {"back.pcm", "mic.pcm"}) {
            Samples now = ReadSamples(dir.File(name));
            if (c.converted && std::string(name) == c.converted) {
                ASSERT_EQ(now.size(), 2 * mono.size());
                for (std::size_t i = 0; i < mono.size(); ++i) {
                    EXPECT_EQ(now[2 * i], now[2 * i + 1]);
                    // Each widened channel is the mono sample times 1/√2, within one step: 1000
                    // becomes about 707 on both channels.
                    EXPECT_NEAR(now[2 * i], mono[i] * M_SQRT1_2, 1.0);
                }
            } else {
                EXPECT_EQ(now, mono);
            }
        }
        // The intermediate *_dou.pcm files used during conversion must not remain afterwards.
        EXPECT_FALSE(fs::exists(dir.File("mic_dou.pcm")));
        EXPECT_FALSE(fs::exists(dir.File("back_dou.pcm")));
    }
}

TEST(AlignChannelsTest, FailedConversionLeavesTheSideAsItWas) {
    TempDir dir;
    ASSERT_TRUE(WriteSamples(dir.File("back.pcm"), {1, 2}));
    // A directory exists at the path but cannot be opened as a file, so the conversion of the mono
    // microphone side fails.
    fs::create_directory(dir.File("mic.pcm"));  // exists but cannot be read as a file
    std::string error;
    EXPECT_FALSE(AlignChannelFiles(dir.File("back.pcm"), 2, dir.File("mic.pcm"), 1, 48000, &error));
    EXPECT_FALSE(error.empty());
    // After the failure, mic.pcm is still the directory and no intermediate file is left behind.
    EXPECT_TRUE(fs::is_directory(dir.File("mic.pcm")));
    EXPECT_FALSE(fs::exists(dir.File("mic_dou.pcm")));
    // A side that recorded nothing at all is no failure: the other side is mixed alone.
    fs::remove(dir.File("mic.pcm"));
    // The microphone file is now absent altogether. This counts as success, checked here without
    // an error pointer.
    EXPECT_TRUE(AlignChannelFiles(dir.File("back.pcm"), 2, dir.File("mic.pcm"), 1, 48000));
}

// The target holds the whole source frames, converted. 4801 mono frames give 9602 stereo samples.
// Five stereo samples hold two whole frames and give 4. Doubling 8000 samples reaches 16000 only
// if the samples the rate conversion holds back are written at the end.
TEST(ConvertPcmFileTest, ConvertsWholeFramesAndEveryHeldBackSample) {
    struct Case {
        const char* what;
        Samples source;
        int sourceChannels, sourceRate, targetChannels, targetRate;
        std::size_t targetSamples;
    };
    const Case cases[] = {
        {"mono to stereo", Samples(4801, 100), 1, 48000, 2, 48000, 9602},
        {"trailing partial frame dropped", {1, 2, 3, 4, 5}, 2, 48000, 2, 48000, 4},
        {"empty source", {}, 1, 48000, 2, 48000, 0},
        {"rate doubled, flushed to the end", Samples(8000, 100), 1, 8000, 1, 16000, 16000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(WriteSamples(dir.File("in.pcm"), c.source));
        std::string error;
        // Argument order as used here: source path, source channels, source format, target path,
        // target rate, target channels, target format, source rate.
        ASSERT_TRUE(ConvertPcmFile(dir.File("in.pcm"), c.sourceChannels, 1, dir.File("out.pcm"),
                                   c.targetRate, c.targetChannels, 1, c.sourceRate, &error))
            << error;
        EXPECT_EQ(ReadSamples(dir.File("out.pcm")).size(), c.targetSamples);
    }
}

TEST(ConvertPcmFileTest, RefusesWhatItCannotDo) {
    TempDir dir;
    ASSERT_TRUE(WriteSamples(dir.File("in.pcm"), {1, 2}));
    struct Case {
        const char* what;
        std::string source, target;
        int sourceChannels, sourceFormat, targetFormat, rate;
    };
    const Case cases[] = {
        {"missing source", dir.File("none.pcm"), dir.File("out.pcm"), 1, 1, 1, 48000},
        {"target folder missing", dir.File("in.pcm"), dir.File("no/out.pcm"), 1, 1, 1, 48000},
        {"unknown format", dir.File("in.pcm"), dir.File("out.pcm"), 1, 99, 1, 48000},
        {"no channels", dir.File("in.pcm"), dir.File("out.pcm"), 0, 1, 1, 48000},
        {"no rate", dir.File("in.pcm"), dir.File("out.pcm"), 1, 1, 1, 0},
        {"full disk", dir.File("in.pcm"), "/dev/full", 1, 1, 1, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        // c.rate is passed as both the target rate and the source rate, so the "no rate" case sets
        // both to zero. The target is always stereo.
        EXPECT_FALSE(ConvertPcmFile(c.source, c.sourceChannels, c.sourceFormat, c.target, c.rate, 2,
                                    c.targetFormat, c.rate, &error));
        // Each refusal must also explain itself through the error string.
        EXPECT_FALSE(error.empty());
    }
    // No refused conversion may leave a target file behind in the folder.
    EXPECT_FALSE(fs::exists(dir.File("out.pcm")));
}

}  // namespace
