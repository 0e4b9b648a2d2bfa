// Recovery of interrupted recordings over the scripted host and the real exporter: a start
// moves a recording that was never exported aside instead of deleting it, and a recovered
// recording exports as its own export would have, then goes.
#include "session/recovery.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "export/audio_exporter.h"
#include "export/output_path.h"
#include "scripted_host.h"
#include "session/recording_session.h"
#include "settings/data_folders.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

enum : DeviceIndex { kMic = 0, kLoopback = 1, kSpeakers = 2 };

std::vector<AudioDeviceInfo> Devices() {
    return {InputDevice("Microphone", 1, 48000), InputDevice("Speakers (loopback)", 2, 48000, kSpeakers),
            OutputDevice("Speakers", 2, 48000)};
}

void Ramp(std::int16_t* samples, std::size_t count, std::uint64_t first) {
    for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::int16_t>((first + i) % 1000);
}

class NullListener : public IExportListener {
public:
    void OnExportProgress(int) override {}
    void OnExportFinished(const ExportResult&) override {}
};

class RecoveryTest : public testing::Test {
protected:
    void SetUp() override {
        home.UseAsHome();
        fs::create_directories(route);
    }

    // Records `callbacks` callbacks on each side of `source` and stops, without exporting.
    void Record(SourceMode source, int callbacks) {
        const SessionReport started = session.Start(source, route, 128);
        ASSERT_TRUE(started.ok()) << started.detail;
        if (source != SourceMode::Microphone)
            host.deliver(host.streamOn(kLoopback), callbacks, Ramp);
        if (source != SourceMode::Playback) host.deliver(host.streamOn(kMic), callbacks, Ramp);
        session.Stop();
    }

    TempDir home;
    const std::string route = home.File("music");
    ScriptedHost host{Devices(), kMic, kSpeakers};
    CaptureEngine engine{host};
    RecordingSession session{engine};
};

// What the next start does with the recording in temp/, by how the recording ended.
TEST_F(RecoveryTest, NextStartMovesARecordingThatWasNeverExportedAside) {
    struct Case {
        const char* what;
        int callbacks;
        int exportEnded;  // -1: no export ran (a kill), 0: it failed, 1: it succeeded
        bool kept;
    };
    const Case cases[] = {
        {"killed before its export", 50, -1, true},
        {"its export failed", 50, 0, true},
        {"exported", 50, 1, false},
        {"nothing was received", 0, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(RecoveryFolderPath());
        fs::remove_all(TempFolderPath());  // the last case's own recording
        Record(SourceMode::Microphone, c.callbacks);
        const std::string baseName = session.BaseName();
        if (c.exportEnded >= 0) {
            ExportRequest request;
            ASSERT_TRUE(session.PrepareExport(route, "wav", 128, request).ok());
            ExportResult result;
            result.success = c.exportEnded == 1;
            NoteExportEnded(request, result);
        }
        session.Finish();
        const std::uintmax_t bytes = fs::file_size(TempFolderPath() + "info.pcm");

        Record(SourceMode::Microphone, 3);  // the next start
        session.Finish();
        const std::vector<RecoveredRecording> found = FindRecoveredRecordings();
        ASSERT_EQ(found.size(), c.kept ? 1u : 0u);
        EXPECT_EQ(fs::file_size(TempFolderPath() + "info.pcm"), 3u * 480 * 2);  // the new one
        if (!c.kept) continue;
        const RecoveredRecording& kept = found[0];
        // Whole, under its start time, with the length of what was recorded.
        EXPECT_EQ(fs::file_size(kept.folder + "info.pcm"), bytes);
        EXPECT_EQ(RecordingBaseName(kept.startTime), baseName);
        EXPECT_EQ(kept.folder, RecoveryFolderPath() + baseName.substr(baseName.find('_') + 1) + "/");
        EXPECT_DOUBLE_EQ(kept.seconds, c.callbacks * 480 / 48000.0);
        EXPECT_EQ(kept.format.channels, 1);
        EXPECT_EQ(kept.format.sampleRate, 48000);
    }
}

// A two-source recording left behind exports mixed, named after its start time, and only a
// successful export deletes it.
TEST_F(RecoveryTest, RecoveredTwoSourceRecordingExportsMixedThenGoes) {
    Record(SourceMode::Both, 100);
    const std::string baseName = session.BaseName();
    session.Finish();
    Record(SourceMode::Microphone, 1);
    session.Finish();
    std::vector<RecoveredRecording> found = FindRecoveredRecordings();
    ASSERT_EQ(found.size(), 1u);
    ASSERT_TRUE(found[0].bothSides);
    EXPECT_EQ(found[0].format.channels, 2);  // a mono microphone beside a stereo loopback
    EXPECT_DOUBLE_EQ(found[0].seconds, 1.0);

    ExportRequest request;
    std::string error;
    ASSERT_TRUE(PrepareRecoveredExport(found[0], route, "wav", 128, request, error)) << error;
    EXPECT_EQ(fs::path(request.job.outputPath).filename().string(), baseName + ".wav");
    NullListener listener;
    AudioExporter exporter;
    const ExportResult result = RunExport(request, listener, exporter);
    ASSERT_TRUE(result.success) << result.errorText;
    NoteExportEnded(request, result);
    // 100 callbacks of 480 stereo frames, after a 44-byte header.
    EXPECT_EQ(fs::file_size(result.outputPath), 44u + 100 * 480 * 4);
    EXPECT_FALSE(fs::exists(found[0].folder));
    EXPECT_TRUE(FindRecoveredRecordings().empty());
}

TEST_F(RecoveryTest, DiscardDeletesOnlyARecoveredRecording) {
    Record(SourceMode::Microphone, 10);
    session.Finish();
    Record(SourceMode::Microphone, 1);
    session.Finish();
    std::vector<RecoveredRecording> found = FindRecoveredRecordings();
    ASSERT_EQ(found.size(), 1u);
    std::string error;
    RecoveredRecording elsewhere = found[0];
    elsewhere.folder = TempFolderPath();
    EXPECT_FALSE(DiscardRecoveredRecording(elsewhere, error));
    EXPECT_TRUE(fs::exists(TempFolderPath() + "info.pcm"));
    EXPECT_TRUE(DiscardRecoveredRecording(found[0], error)) << error;
    EXPECT_TRUE(FindRecoveredRecordings().empty());
}

}  // namespace
