// The encoders at the edges of what they take: a recording format outside the limits of
// export/export_job.h is refused by every encoder and leaves no file; every rate inside the
// limits comes back whole in every format, resampled where the encoder needs it; a rate FLAC
// cannot store fails with its reason; and any bit rate request gives a file that decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "decoded_audio.h"
#include "export/audio_exporter.h"
#include "export/export_job.h"
#include "export_helpers.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct Format {
    const char* extension;
    // How much longer than the recording the decoded file may be, in frames at the encoder's
    // rate: the last encoder frame filled up, the silence the export adds, Vorbis's long block.
    int slackFrames;
};
const Format kAllFormats[] = {{"wav", 0},    {"flac", 0},   {"mp3", 1152}, {"ogg", 2048},
                              {"mp2", 2304}, {"m4a", 1024}, {"ac3", 3072}, {"wma", 6144}};
const Format kLossyFormats[] = {{"mp3", 1152}, {"ogg", 2048}, {"mp2", 2304},
                                {"m4a", 1024}, {"ac3", 3072}, {"wma", 6144}};

std::vector<std::string> FilesIn(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

ExportOutcome ExportJobOf(const TempDir& dir, const std::string& output, PcmFormat format,
                          int kbps = 128) {
    ExportOutcome outcome;
    ExportRequest request;
    request.job = {output, dir.File("in.pcm"), format};
    request.kbps = kbps;
    AudioExporter exporter;
    outcome.result = RunExport(request, outcome.listener, exporter);
    return outcome;
}

// The decoded file holds the recording: at least as long (a resampled one may come out a sample
// or two short of the exact product), longer by no more than the format's slack, and with the
// closing tone burst still there: far above the near-silence around it, even at 8 kbit/s.
void ExpectWholeRecording(const std::string& out, const Format& format, int rate, double seconds) {
    const DecodedAudio decoded = DecodeAudioFile(out);
    ASSERT_TRUE(decoded.ok) << out << ": " << decoded.error;
    ASSERT_GT(decoded.sampleRate, 0) << out;
    const double expected = seconds * decoded.sampleRate;
    EXPECT_GE(double(decoded.Frames()), expected - 2) << out << " from " << rate << " Hz";
    EXPECT_LE(double(decoded.Frames()), expected + format.slackFrames + 2)
        << out << " from " << rate << " Hz";
    const std::int64_t end = std::llround(expected), burst = decoded.sampleRate / 100;
    EXPECT_GT(Rms(decoded, end - burst, end + format.slackFrames), 0.005)
        << out << " from " << rate << " Hz lost its last burst";
}

}  // namespace

TEST(EncoderLimits, AFormatOutsideTheLimitsIsRefusedByEveryEncoderAndLeavesNoFile) {
    struct Case {
        PcmFormat format;
        const char* reason;
    };
    const Case cases[] = {
        {{1, 16, 2}, "sample rate"},  // made the media library resample into gigabytes
        {{kMinSampleRate - 1, 16, 1}, "sample rate"},
        {{kMaxSampleRate + 1, 16, 2}, "sample rate"},
        {{700000, 16, 2}, "sample rate"},  // beyond FLAC's own limit: crashed its export
        {{48000, 16, 0}, "channel"},
        {{48000, 16, 3}, "channel"},
        {{48000, 24, 2}, "sample size"},
    };
    for (const Format& format : kAllFormats) {
        for (const Case& c : cases) {
            TempDir dir;
            // A few hundred bytes: enough to show a runaway, small enough to end if it runs.
            ASSERT_TRUE(WritePcm(dir.File("in.pcm"), std::vector<std::int16_t>(240, 1000)));
            const std::string out = dir.File(std::string("x.") + format.extension);
            const ExportOutcome outcome = ExportJobOf(dir, out, c.format);
            const std::string what = out + " at " + std::to_string(c.format.sampleRate) + " Hz, " +
                                     std::to_string(c.format.channels) + " channels, " +
                                     std::to_string(c.format.bitsPerSample) + " bits";
            EXPECT_FALSE(outcome.result.success) << what;
            EXPECT_NE(outcome.result.errorText.find(c.reason), std::string::npos)
                << what << ": " << outcome.result.errorText;
            EXPECT_EQ(outcome.listener.finished.size(), 1u) << what;
            EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"in.pcm"}) << what;
        }
    }
}

TEST(EncoderLimits, ARateFlacCannotStoreFailsWithItsReasonAndLeavesNoFile) {
    // Above 65535 Hz a FLAC stream carries only multiples of 10 Hz; the encoder refuses to
    // start, and its export used to close the output file a second time and abort.
    for (const PcmFormat format : {PcmFormat{96001, 16, 2}, PcmFormat{88201, 16, 1}}) {
        TempDir dir;
        ASSERT_TRUE(
            WritePcm(dir.File("in.pcm"), BurstRecording(format.sampleRate, format.channels, 0.1)));
        const ExportOutcome outcome = ExportJobOf(dir, dir.File("x.flac"), format);
        EXPECT_FALSE(outcome.result.success);
        EXPECT_NE(outcome.result.errorText.find(std::to_string(format.sampleRate) + " Hz"),
                  std::string::npos)
            << outcome.result.errorText;
        EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"in.pcm"});

        // A multiple of 10 Hz above 65535 Hz is stored as it is.
        const PcmFormat even{format.sampleRate - 1, 16, format.channels};
        ASSERT_TRUE(
            WritePcm(dir.File("in.pcm"), BurstRecording(even.sampleRate, even.channels, 0.1)));
        ASSERT_TRUE(ExportJobOf(dir, dir.File("x.flac"), even).result.success);
        EXPECT_EQ(DecodeAudioFile(dir.File("x.flac")).sampleRate, even.sampleRate);
    }
}

TEST(EncoderLimits, EveryRateInsideTheLimitsComesBackWholeInEveryFormat) {
    // Rates each encoder takes as they are, rates some take only after doubling (8000 for mp2
    // and ac3), rates none of the lossy ones take (8001, 384000), and the limits themselves.
    const int rates[] = {kMinSampleRate, 8001, 11025, 44100, 96000, 192000, kMaxSampleRate};
    constexpr double kSeconds = 0.4;
    for (const int rate : rates) {
        TempDir dir;
        ASSERT_TRUE(WritePcm(dir.File("in.pcm"), BurstRecording(rate, 2, kSeconds)));
        for (const Format& format : kAllFormats) {
            const std::string out = dir.File(std::string("x.") + format.extension);
            const ExportOutcome outcome = ExportJobOf(dir, out, {rate, 16, 2});
            ASSERT_TRUE(outcome.result.success)
                << out << " at " << rate << " Hz: " << outcome.result.errorText;
            ExpectWholeRecording(out, format, rate, kSeconds);
        }
    }
}

TEST(EncoderLimits, AnyBitRateRequestGivesTheNearestTheEncoderTakes) {
    // mp2 takes only the Layer II table: the nearest entry below the request, else the lowest.
    struct Request {
        int kbps;
        std::int64_t mp2BitRate;
    };
    const Request requests[] = {{1, 8000}, {100, 96000}, {10000, 384000}};
    constexpr double kSeconds = 0.5;
    TempDir dir;
    ASSERT_TRUE(WritePcm(dir.File("in.pcm"), BurstRecording(48000, 2, kSeconds)));
    for (const Format& format : kLossyFormats) {
        for (const Request& request : requests) {
            const std::string out = dir.File(std::to_string(request.kbps) + "." + format.extension);
            const ExportOutcome outcome = ExportJobOf(dir, out, {48000, 16, 2}, request.kbps);
            ASSERT_TRUE(outcome.result.success) << out << ": " << outcome.result.errorText;
            ExpectWholeRecording(out, format, 48000, kSeconds);
            if (std::string(format.extension) == "mp2") {
                EXPECT_EQ(DecodeAudioFile(out).bitRate, request.mp2BitRate) << out;
            }
        }
    }
}
