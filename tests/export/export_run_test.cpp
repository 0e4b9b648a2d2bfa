// The export run: progress order, its end, and what a failed or interrupted export leaves.
#include <gtest/gtest.h>

#include <filesystem>

#include "decoded_audio.h"
#include "export_helpers.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// 30, then encoder percents rising within 29..99, then 100, and exactly one end after it.
void ExpectProgressOrder(const RecordingListener& listener) {
    // An ASSERT here returns from this helper only; the calling test goes on with the failure
    // recorded, and front() and back() are never read on a short list.
    ASSERT_GE(listener.percents.size(), 2u);
    EXPECT_EQ(listener.percents.front(), 30);
    EXPECT_EQ(listener.percents.back(), 100);
    // The first and last entries were checked above. The rise check starts at i = 2 because the
    // opening 30 may sit above the first encoder percent of 29; for example 30, 29, 45, 99, 100
    // passes.
    for (size_t i = 1; i + 1 < listener.percents.size(); ++i) {
        EXPECT_GE(listener.percents[i], 29);
        EXPECT_LE(listener.percents[i], 99);
        if (i > 1) {
            EXPECT_GE(listener.percents[i], listener.percents[i - 1]);
        }
    }
    // OnExportFinished must be called once per run, never zero or two times.
    EXPECT_EQ(listener.finished.size(), 1u);
}

}  // namespace

// For each encoder, a 20-second stereo 16 kHz recording is exported and the listener's record is
// checked against the progress rule.
TEST(ExportRun, ProgressRisesFromThirtyToHundredForEveryEncoder) {
    TempDir dir;
    ASSERT_TRUE(WritePcm(dir.File("in.pcm"), BurstRecording(16000, 2, 20.0)));
    for (const char* extension : {"wav", "flac", "mp3"}) {
        const std::string out = dir.File(std::string("x.") + extension);
        const ExportOutcome outcome = ExportPcm(dir.File("in.pcm"), out, 16000, 2);
        ASSERT_TRUE(outcome.result.success) << outcome.result.errorText;
        ExpectProgressOrder(outcome.listener);
        // Twenty one-second blocks (or packets) give intermediate values, ending at 99.
        EXPECT_GT(outcome.listener.percents.size(), 5u) << extension;
        // The entry before the final 100 must be the encoder's own 99, so the encoder reports its
        // end before the run does.
        EXPECT_EQ(outcome.listener.percents[outcome.listener.percents.size() - 2], 99);
        EXPECT_TRUE(outcome.listener.finished[0].success);
        // The finish call carries the path that was written, here the requested one since nothing
        // was there before.
        EXPECT_EQ(outcome.listener.finished[0].outputPath, out);
    }
}

// An empty input file must still give a file each reader can open; the progress is exactly {30,
// 100}, with no encoder percents in between.
TEST(ExportRun, EmptyRecordingGivesAValidFileWithoutAudio) {
    TempDir dir;
    WriteFileText(dir.File("in.pcm"), "");
    // Not mp3 and m4a: FFmpeg's readers refuse their streams of no frames, whoever wrote them.
    for (const char* extension : {"wav", "flac", "ogg", "wma"}) {
        const std::string out = dir.File(std::string("empty.") + extension);
        const ExportOutcome outcome = ExportPcm(dir.File("in.pcm"), out, 44100, 2);
        ASSERT_TRUE(outcome.result.success) << extension << ": " << outcome.result.errorText;
        EXPECT_EQ(outcome.listener.percents, (std::vector<int>{30, 100})) << extension;
        const DecodedAudio decoded = DecodeAudioFile(out);
        ASSERT_TRUE(decoded.ok) << extension << ": " << decoded.error;
        // At most the silence some encoders add around the recording.
        EXPECT_LE(decoded.Frames(), 3 * 2048) << extension;
    }
}

// Each case must fail with its phrase in the error text, call the finish handler once with
// failure, still end progress at 100 and leave the "out" folder empty.
TEST(ExportRun, FailuresAreReportedAndLeaveNoFileBehind) {
    TempDir dir;
    ASSERT_TRUE(WritePcm(dir.File("in.pcm"), BurstRecording(44100, 2, 3.0)));
    // Outputs of the first and last cases land in "out", so the empty listing shows a failed
    // export removes what it started; the ogg case aims at a folder that does not exist.
    fs::create_directory(dir.File("out"));
    struct Case {
        std::string input, output, error;
    };
    const Case cases[] = {
        {dir.File("missing.pcm"), dir.File("out/a.mp3"), "cannot read"},
        {dir.File("missing.pcm"), dir.File("out/a.wav"), "cannot read"},
        {dir.File("missing.pcm"), dir.File("out/a.flac"), "cannot read"},
        {dir.File("in.pcm"), dir.File("nofolder/a.ogg"), "cannot create a file"},
        {dir.File("in.pcm"), dir.File("out/a.unknownformat"), "no container format"},
    };
    for (const Case& c : cases) {
        const ExportOutcome outcome = ExportPcm(c.input, c.output, 44100, 2);
        EXPECT_FALSE(outcome.result.success) << c.output;
        EXPECT_NE(outcome.result.errorText.find(c.error), std::string::npos)
            << c.output << ": " << outcome.result.errorText;
        ASSERT_EQ(outcome.listener.finished.size(), 1u);
        EXPECT_FALSE(outcome.listener.finished[0].success);
        EXPECT_EQ(outcome.listener.percents.back(), 100);
        // Checked after every case, so a leftover from any single failure shows up against the
        // output that caused it.
        EXPECT_EQ(FolderContents(dir.File("out")), std::vector<std::string>{}) << c.output;
    }
}

// The stop flag is already set when each export starts, so each one is interrupted and must leave
// the final name untouched.
TEST(ExportRun, AnInterruptedExportLeavesNothingUnderTheFinalName) {
    TempDir dir;
    ASSERT_TRUE(WritePcm(dir.File("in.pcm"), BurstRecording(44100, 2, 3.0)));
    fs::create_directory(dir.File("out"));
    // An older file of the same name stays as it was.
    WriteFileText(dir.File("out/a.m4a"), "older");
    // One flag object serves all three runs; RunExport only reads it through the pointer.
    const std::atomic<bool> stop{true};
    for (const char* extension : {"wav", "flac", "m4a"}) {
        const std::string out = dir.File(std::string("out/a.") + extension);
        const ExportOutcome outcome = ExportPcm(dir.File("in.pcm"), out, 44100, 2, 128, &stop);
        EXPECT_FALSE(outcome.result.success) << extension;
        // The error text is compared whole, not searched, so an interruption is told apart from
        // other failures.
        EXPECT_EQ(outcome.result.errorText, "export interrupted");
    }
    // Only the older m4a remains: the interrupted wav and flac left no file, and the m4a run did
    // not replace the existing one.
    EXPECT_EQ(FolderContents(dir.File("out")), std::vector<std::string>{"a.m4a"});
    EXPECT_EQ(ReadFileText(dir.File("out/a.m4a")), "older");
}

namespace {

// Fills the request field by field because ExportPcm has no keepExisting parameter; kbps and the
// stop flag keep their defaults.
ExportResult ExportKeepingExisting(const std::string& input, const std::string& output,
                                   bool keepExisting) {
    ExportRequest request;
    request.job.inputPath = input;
    request.job.outputPath = output;
    request.job.format.sampleRate = 16000;
    request.job.format.channels = 2;
    request.keepExisting = keepExisting;
    RecordingListener listener;
    AudioExporter exporter;
    return RunExport(request, listener, exporter);
}

}  // namespace

// Two recordings started in the same second share a name: the later one takes the next free
// name and the earlier file stays as it was. A plain export replaces, as asked.
TEST(ExportRun, ARecordingNeverReplacesAFileButTakesTheNextFreeName) {
    TempDir dir;
    ASSERT_TRUE(WritePcm(dir.File("in.pcm"), BurstRecording(16000, 2, 1.0)));
    fs::create_directory(dir.File("out"));
    const std::string first = dir.File("out/pelicap_2026-01-01-10-00-00.wav");
    WriteFileText(first, "earlier recording");
    // A later free name is taken in advance, so the numbering has to skip it.
    WriteFileText(dir.File("out/pelicap_2026-01-01-10-00-00-3.wav"), "another");

    // Traced: the base name is taken, so the first run gets "-2"; the second finds the base, "-2"
    // and "-3" taken and gets "-4".
    const std::string expected[] = {dir.File("out/pelicap_2026-01-01-10-00-00-2.wav"),
                                    dir.File("out/pelicap_2026-01-01-10-00-00-4.wav")};
    for (const std::string& name : expected) {
        // Both runs ask for the same first path; only keepExisting steers them to new names.
        const ExportResult result = ExportKeepingExisting(dir.File("in.pcm"), first, true);
        ASSERT_TRUE(result.success) << result.errorText;
        EXPECT_EQ(result.outputPath, name);
        EXPECT_TRUE(DecodeAudioFile(name).ok);
    }
    EXPECT_EQ(ReadFileText(first), "earlier recording");
    EXPECT_EQ(ReadFileText(dir.File("out/pelicap_2026-01-01-10-00-00-3.wav")), "another");
    // Four files: the earlier recording, the "-3" file and the two new ones, so no temporary file
    // was left beside them.
    EXPECT_EQ(FolderContents(dir.File("out")).size(), 4u) << "no partial file is left";

    // With keepExisting false the export writes over the earlier recording under its own name.
    const ExportResult replaced = ExportKeepingExisting(dir.File("in.pcm"), first, false);
    ASSERT_TRUE(replaced.success) << replaced.errorText;
    EXPECT_EQ(replaced.outputPath, first);
    EXPECT_TRUE(DecodeAudioFile(first).ok);
}
