// RecordingSession over the scripted host: what a start checks before anything records (and
// that a refused start keeps the temp folder), devices and rates found afresh at every start,
// and the problems told once while a recording runs.
#include "session/recording_session.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "scripted_host.h"
#include "settings/data_folders.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

enum : DeviceIndex { kMic = 0, kLoopback = 1, kSpeakers = 2 };

std::vector<AudioDeviceInfo> Devices(double micRate = 48000) {
    return {InputDevice("Microphone", 1, micRate),
            InputDevice("Speakers (loopback)", 2, 48000, kSpeakers),
            OutputDevice("Speakers", 2, 48000)};
}

void Silence(std::int16_t* samples, std::size_t count, std::uint64_t) {
    std::fill(samples, samples + count, std::int16_t{0});
}

class RecordingSessionTest : public testing::Test {
protected:
    void SetUp() override {
        home.UseAsHome();
        fs::create_directories(route);
    }

    // A recording of a few callbacks on `device`, stopped; false when it did not record.
    bool RecordOn(DeviceIndex device, SourceMode source = SourceMode::Microphone) {
        const SessionReport started = session.Start(source, route, 128);
        EXPECT_TRUE(started.ok()) << started.detail;
        if (!started.ok()) return false;
        const int ran = host.deliver(host.streamOn(device), 10, Silence);
        EXPECT_TRUE(session.Stop().ok());
        return ran == 10;
    }

    TempDir home;
    const std::string route = home.File("music");
    ScriptedHost host{Devices(), kMic, kSpeakers};
    CaptureEngine engine{host};
    RecordingSession session{engine};
};

}  // namespace

// Between two recordings a USB microphone at 44.1 kHz is plugged in ahead of the built-in one
// and becomes the default: the second start records from it, and the export says 44.1 kHz.
TEST_F(RecordingSessionTest, EachStartFindsTheDevicesAfreshAndTheExportSaysTheRecordedRate) {
    ASSERT_TRUE(RecordOn(kMic));
    ExportRequest request;
    ASSERT_TRUE(session.PrepareExport(route, "wav", 128, request).ok());
    EXPECT_EQ(request.job.format.sampleRate, 48000);
    EXPECT_EQ(request.job.format.channels, 1);
    EXPECT_TRUE(request.keepExisting);
    session.Finish();

    std::vector<AudioDeviceInfo> plugged = Devices();
    plugged.insert(plugged.begin(), InputDevice("USB Microphone", 2, 44100));
    plugged[kLoopback + 1].loopbackOf = kSpeakers + 1;
    host.setDevices(plugged, 0, kSpeakers + 1);
    ASSERT_TRUE(RecordOn(0));
    EXPECT_EQ(session.Devices().microphone, 0);
    EXPECT_EQ(session.Devices().loopback, kLoopback + 1);
    ASSERT_TRUE(session.PrepareExport(route, "wav", 128, request).ok());
    EXPECT_EQ(request.job.format.sampleRate, 44100);
    EXPECT_EQ(request.job.format.channels, 2);
    session.Finish();
}

// A refused start records nothing, holds no lock and leaves the temp folder as it was (an
// earlier recording there is not thrown away by a start that cannot record).
TEST_F(RecordingSessionTest, ARefusedStartSaysWhyAndTouchesNothing) {
    struct Case {
        const char* name;
        SourceMode source;
        std::string route;
        std::int32_t kbps;
        std::vector<AudioDeviceInfo> devices;
        DeviceIndex input, output;
        SessionProblem problem;
    };
    const std::string file = home.File("file");
    ASSERT_TRUE(WriteFileText(file, "x"));
    fs::create_directories(home.File("blocked"));
    ASSERT_TRUE(WriteFileText(home.File("blocked/Zarvo电脑录音导出的文件"), "in the way"));
    const Case cases[] = {
        {"no folder text", SourceMode::Microphone, "", 128, Devices(), kMic, kSpeakers,
         SessionProblem::FolderInvalid},
        {"a file for a folder", SourceMode::Microphone, file, 128, Devices(), kMic, kSpeakers,
         SessionProblem::FolderInvalid},
        {"export folder blocked", SourceMode::Microphone, home.File("blocked"), 128, Devices(),
         kMic, kSpeakers, SessionProblem::ExportFolder},
        {"bit rate 0", SourceMode::Microphone, route, 0, Devices(), kMic, kSpeakers,
         SessionProblem::BadBitRate},
        {"no microphone", SourceMode::Both, route, 128, Devices(), kNoDevice, kSpeakers,
         SessionProblem::NoMicrophone},
        {"default input is a loopback", SourceMode::Microphone, route, 128, Devices(), kLoopback,
         kSpeakers, SessionProblem::NoMicrophone},
        {"no loopback", SourceMode::Playback, route, 128, Devices(), kMic, kNoDevice,
         SessionProblem::NoLoopback},
        {"a rate no encoder takes", SourceMode::Microphone, route, 128, Devices(4000), kMic,
         kSpeakers, SessionProblem::CannotStart},
    };
    std::string error;
    ASSERT_TRUE(EnsureDataFolders(error)) << error;
    const std::string earlier = TempFolderPath() + "info.pcm";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFileText(earlier, "an earlier recording"));
        host.setDevices(c.devices, c.input, c.output);
        const SessionReport report = session.Start(c.source, c.route, c.kbps);
        EXPECT_EQ(report.problem, c.problem) << report.detail;
        EXPECT_FALSE(session.Recording());
        EXPECT_FALSE(session.HoldsLock());
        EXPECT_EQ(ReadFileText(earlier), "an earlier recording");
    }

    RecordingLock elsewhere;
    ASSERT_TRUE(elsewhere.Acquire());
    host.setDevices(Devices(), kMic, kSpeakers);
    EXPECT_EQ(session.Start(SourceMode::Microphone, route, 128).problem,
              SessionProblem::RecordingElsewhere);
    EXPECT_EQ(ReadFileText(earlier), "an earlier recording");
}

// The recorded device goes and no other of its kind is there: the loss is told once while
// recording and again after the stop. (A device of its kind that is there is recorded from
// instead; the capture engine's tests cover that.)
TEST_F(RecordingSessionTest, ALostCaptureIsToldOnceWhileRecordingAndAgainAfterTheStop) {
    ASSERT_TRUE(session.Start(SourceMode::Playback, route, 128).ok());
    host.deliver(host.streamOn(kLoopback), 10, Silence);
    EXPECT_FALSE(session.NewNotices().any());
    host.failStream(host.streamOn(kLoopback));
    std::vector<AudioDeviceInfo> unplugged = Devices();
    unplugged[kLoopback].maxInputChannels = 0;
    host.setDevices(unplugged, kMic, kSpeakers);
    const SessionNotices notices = session.NewNotices();
    EXPECT_FALSE(notices.deviceSwitched);
    EXPECT_NE(notices.captureLost.find("computer's sound"), std::string::npos)
        << notices.captureLost;
    EXPECT_TRUE(notices.writeFailure.empty());
    EXPECT_FALSE(session.NewNotices().any()) << "told once";
    EXPECT_TRUE(session.Stop().ok());
    EXPECT_FALSE(session.CaptureLost().empty());
    session.Finish();

    host.setDevices(Devices(), kMic, kSpeakers);
    ASSERT_TRUE(RecordOn(kLoopback, SourceMode::Playback));
    EXPECT_TRUE(session.CaptureLost().empty()) << "a new recording starts clean";
    session.Finish();
}

// Nothing came: the session says so, releases the lock, and there is nothing to export.
TEST_F(RecordingSessionTest, ARecordingWithoutSoundEndsWithoutExport) {
    ASSERT_TRUE(session.Start(SourceMode::Microphone, route, 128).ok());
    EXPECT_TRUE(session.HoldsLock());
    EXPECT_EQ(session.Stop().problem, SessionProblem::NoSound);
    EXPECT_FALSE(session.HoldsLock());
}
