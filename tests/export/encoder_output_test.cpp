// What each encoder writes, decoded back: WAV and FLAC sample for sample, the media formats'
// codec, channels, rate and bit rate.
#include <FLAC/metadata.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <random>

#include "decoded_audio.h"
#include "export/wav_output.h"
#include "export_helpers.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::int16_t> Noise(int rate, int channels, double seconds) {
    // A fixed seed gives every run and every encoder the same samples.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-12000, 12000);
    // Length truncates to whole frames: 48000 Hz, mono, 2.0 s gives 96000 samples.
    std::vector<std::int16_t> samples(static_cast<size_t>(rate * seconds) * channels);
    for (auto& s : samples) s = static_cast<std::int16_t>(sample(random));
    return samples;
}

}  // namespace

TEST(WavOutput, SampleExactInTheRecordingsLayoutWhateverTheQuality) {
    for (int channels : {1, 2}) {
        TempDir dir;
        // Odd length and 2.5 blocks of one second, so the last block is a partial one.
        const auto recording = BurstRecording(8000, channels, 2.5);
        ASSERT_TRUE(WritePcm(dir.File("in.pcm"), recording));
        // An earlier failed export's temporary file is left alone.
        WriteFileText(dir.File("qvtmp.wav"), "keep");

        // The requested bit rate must not change a WAV file: the 64 and 128 exports must match
        // byte for byte.
        ASSERT_TRUE(
            ExportPcm(dir.File("in.pcm"), dir.File("low.wav"), 8000, channels, 64).result.success);
        ASSERT_TRUE(ExportPcm(dir.File("in.pcm"), dir.File("high.wav"), 8000, channels, 128)
                        .result.success);
        EXPECT_EQ(ReadFileText(dir.File("low.wav")), ReadFileText(dir.File("high.wav")));

        const DecodedAudio decoded = DecodeAudioFile(dir.File("low.wav"));
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.codec, "pcm_s16le");
        EXPECT_EQ(decoded.container, "wav");
        EXPECT_EQ(decoded.channels, channels);
        EXPECT_EQ(decoded.sampleRate, 8000);
        // The decoded samples must equal the input in value, order and interleaving.
        EXPECT_EQ(decoded.samples, recording);

        EXPECT_EQ(ReadFileText(dir.File("qvtmp.wav")), "keep");
        // Apart from the two outputs, the input and the kept file, nothing is left behind in the
        // folder, so the export leaves no temporary file of its own.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir.Path()))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"high.wav", "in.pcm", "low.wav", "qvtmp.wav"}));
    }
}

TEST(WavOutput, BeyondFourGibibytesTheFileIsRf64) {
    // One hour at 48 kHz stereo 16-bit is 691,200,000 bytes; six hours is 4,147,200,000, still
    // below 0xFFFFFFFF, while seven hours is 4,838,400,000.
    const std::int64_t hour = std::int64_t{48000} * 4 * 3600;
    EXPECT_EQ(WavMajorFormatFor(hour), SF_FORMAT_WAV);
    EXPECT_EQ(WavMajorFormatFor(6 * hour), SF_FORMAT_WAV);
    // Exactly 0xFFFFFFFF bytes already switches to RF64.
    EXPECT_EQ(WavMajorFormatFor(std::int64_t{0xFFFFFFFF}), SF_FORMAT_RF64);
    EXPECT_EQ(WavMajorFormatFor(7 * hour), SF_FORMAT_RF64);
}

TEST(FlacOutput, SampleExactWithTheFixedMetadataAtLevelEight) {
    for (int channels : {1, 2}) {
        TempDir dir;
        const auto recording = BurstRecording(22050, channels, 1.7);
        // The most negative sample must come back as itself.
        std::vector<std::int16_t> input = recording;
        // In mono this is the second frame, in stereo the first frame's second channel; both lie
        // inside the opening burst.
        input[1] = -32768;
        ASSERT_TRUE(WritePcm(dir.File("in.pcm"), input));
        ASSERT_TRUE(
            ExportPcm(dir.File("in.pcm"), dir.File("a.flac"), 22050, channels, 64).result.success);
        ASSERT_TRUE(
            ExportPcm(dir.File("in.pcm"), dir.File("b.flac"), 22050, channels, 128).result.success);
        // As with WAV, the requested bit rate must leave the FLAC bytes unchanged.
        EXPECT_EQ(ReadFileText(dir.File("a.flac")), ReadFileText(dir.File("b.flac")));

        const DecodedAudio decoded = DecodeAudioFile(dir.File("a.flac"));
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.codec, "flac");
        EXPECT_EQ(decoded.channels, channels);
        EXPECT_EQ(decoded.sampleRate, 22050);
        EXPECT_EQ(decoded.samples, input);

        FLAC__Metadata_SimpleIterator* it = FLAC__metadata_simple_iterator_new();
        // Opened read-only and without preserving file stats; a failed init stops the test before
        // the walk.
        ASSERT_TRUE(
            FLAC__metadata_simple_iterator_init(it, dir.File("a.flac").c_str(), true, false));
        std::vector<FLAC__MetadataType> types;
        std::vector<unsigned> lengths;
        do {
            types.push_back(FLAC__metadata_simple_iterator_get_block_type(it));
            lengths.push_back(FLAC__metadata_simple_iterator_get_block_length(it));
            if (types.back() == FLAC__METADATA_TYPE_STREAMINFO) {
                FLAC__StreamMetadata* info = FLAC__metadata_simple_iterator_get_block(it);
                // total_samples counts frames, not samples: 1.7 s at 22050 Hz is 37485 frames
                // whatever the channel count.
                EXPECT_EQ(info->data.stream_info.total_samples,
                          input.size() / static_cast<size_t>(channels));
                EXPECT_EQ(info->data.stream_info.bits_per_sample, 16u);
                FLAC__metadata_object_delete(info);
            }
            if (types.back() == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
                FLAC__StreamMetadata* comment = FLAC__metadata_simple_iterator_get_block(it);
                EXPECT_EQ(comment->data.vorbis_comment.num_comments, 0u);
                FLAC__metadata_object_delete(comment);
            }
        } while (FLAC__metadata_simple_iterator_next(it));
        FLAC__metadata_simple_iterator_delete(it);
        // Exactly three metadata blocks in this order, the closing padding block being empty.
        EXPECT_EQ(types, (std::vector<FLAC__MetadataType>{FLAC__METADATA_TYPE_STREAMINFO,
                                                          FLAC__METADATA_TYPE_VORBIS_COMMENT,
                                                          FLAC__METADATA_TYPE_PADDING}));
        EXPECT_EQ(lengths.back(), 0u);
    }
}

TEST(MediaLibraryOutput, CodecStereoRateAndBitRateFollowTheRequest) {
    struct Case {
        const char* extension;
        const char* codec;
    };
    const Case cases[] = {{"mp3", "mp3"}, {"ogg", "vorbis"}, {"mp2", "mp2"},
                          {"m4a", "aac"}, {"ac3", "ac3"},    {"wma", "wmav2"}};
    TempDir dir;
    // A mono recording, loud enough that every encoder spends its whole bit rate.
    ASSERT_TRUE(WritePcm(dir.File("in.pcm"), Noise(48000, 1, 2.0)));
    for (const Case& c : cases) {
        for (int kbps : {64, 128}) {
            const std::string out = dir.File(std::to_string(kbps) + "." + c.extension);
            const ExportOutcome outcome = ExportPcm(dir.File("in.pcm"), out, 48000, 1, kbps);
            ASSERT_TRUE(outcome.result.success) << out << ": " << outcome.result.errorText;
            const DecodedAudio decoded = DecodeAudioFile(out);
            ASSERT_TRUE(decoded.ok) << out << ": " << decoded.error;
            EXPECT_EQ(decoded.codec, c.codec) << out;
            // A mono recording must come out as stereo from every media encoder.
            EXPECT_EQ(decoded.channels, 2) << out;
            EXPECT_EQ(decoded.sampleRate, 48000) << out;
            // The bit rate may differ from the request by up to 20%: 51200 to 76800 bit/s for 64
            // kbps.
            EXPECT_NEAR(double(decoded.bitRate), kbps * 1000.0, kbps * 1000.0 * 0.2) << out;
        }
    }
}

TEST(MediaLibraryOutput, ABitRateNoRateAcceptsFallsBackToTheHighestAccepted) {
    TempDir dir;
    ASSERT_TRUE(WritePcm(dir.File("in.pcm"), Noise(44100, 2, 1.0)));
    // Level 8: 512 kbit/s, beyond what libvorbis takes at 44.1 kHz.
    const ExportOutcome outcome = ExportPcm(dir.File("in.pcm"), dir.File("x.ogg"), 44100, 2, 512);
    ASSERT_TRUE(outcome.result.success) << outcome.result.errorText;
    const DecodedAudio decoded = DecodeAudioFile(dir.File("x.ogg"));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.sampleRate, 44100);
    // At least 44100 frames means the whole second came back.
    EXPECT_GE(decoded.Frames(), 44100);
    // Above 400 kbit/s and below the request: the rate taken is high, yet below 512 kbit/s.
    EXPECT_GT(decoded.bitRate, 400000);
    EXPECT_LT(decoded.bitRate, 512000);
}
