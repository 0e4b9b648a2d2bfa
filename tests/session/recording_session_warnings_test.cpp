// RecordingSession's warnings about the sound while recording, over the scripted host: no sound
// after 5 s of digital silence, clipping until 2 s after the last full-scale sample, each told
// once as it starts and once as it clears; the microphone counts in Both mode; a new recording
// starts without warnings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "scripted_host.h"
#include "session/recording_session.h"
#include "support/temp_dir.h"

namespace {

enum : DeviceIndex { kMic = 0, kLoopback = 1, kSpeakers = 2 };

std::vector<AudioDeviceInfo> Devices() {
    return {InputDevice("Microphone", 1, 48000),
            InputDevice("Speakers (loopback)", 2, 48000, kSpeakers),
            OutputDevice("Speakers", 2, 48000)};
}

// 100 callbacks are one second at 48 kHz.
constexpr auto Silence = SilenceFill;
constexpr auto Speech = SpeechFill;
void Clipped(std::int16_t* s, std::size_t n, std::uint64_t first) {
    Speech(s, n, first);
    s[0] = -32768;
}

class SessionWarningsTest : public testing::Test {
protected:
    void SetUp() override {
        home.UseAsHome();
        std::filesystem::create_directories(route);
    }
    void Start(SourceMode source) {
        const SessionReport started = session.Start(source, route, 128);
        ASSERT_TRUE(started.ok()) << started.detail;
    }
    void Deliver(DeviceIndex device, int callbacks, const SampleFill& fill) {
        ASSERT_EQ(host.deliver(host.streamOn(device), callbacks, fill), callbacks);
    }

    TempDir home;
    const std::string route = home.File("music");
    ScriptedHost host{Devices(), kMic, kSpeakers};
    CaptureEngine engine{host};
    RecordingSession session{engine};
};

TEST_F(SessionWarningsTest, NoSoundIsToldAfterFiveSecondsOfSilenceAndClearedBySound) {
    Start(SourceMode::Microphone);
    Deliver(kMic, 499, Silence);
    EXPECT_FALSE(session.NewNotices().any()) << "4.99 s is not yet a warning";
    Deliver(kMic, 1, Silence);
    SessionNotices notices = session.NewNotices();
    EXPECT_EQ(notices.noSound, WarningChange::Started);
    EXPECT_EQ(notices.clipping, WarningChange::None);
    Deliver(kMic, 300, Silence);
    EXPECT_FALSE(session.NewNotices().any()) << "told once while it stands";
    Deliver(kMic, 1, Speech);
    EXPECT_EQ(session.NewNotices().noSound, WarningChange::Cleared);
    EXPECT_FALSE(session.NewNotices().any());
    // Silence again: a new warning after another 5 s.
    Deliver(kMic, 500, Silence);
    EXPECT_EQ(session.NewNotices().noSound, WarningChange::Started);
    EXPECT_TRUE(session.Stop().ok());
    session.Finish();
}

TEST_F(SessionWarningsTest, ClippingStandsUntilTwoSecondsAfterTheLastClip) {
    Start(SourceMode::Microphone);
    Deliver(kMic, 10, Speech);
    EXPECT_FALSE(session.NewNotices().any());
    Deliver(kMic, 1, Clipped);
    SessionNotices notices = session.NewNotices();
    EXPECT_EQ(notices.clipping, WarningChange::Started);
    EXPECT_EQ(notices.noSound, WarningChange::None);
    Deliver(kMic, 150, Speech);
    Deliver(kMic, 1, Clipped);  // 1.5 s later: the light stays lit from here
    Deliver(kMic, 199, Speech);
    EXPECT_FALSE(session.NewNotices().any()) << "1.99 s after the last clip";
    Deliver(kMic, 1, Speech);
    EXPECT_EQ(session.NewNotices().clipping, WarningChange::Cleared);
    EXPECT_FALSE(session.NewNotices().any());
    EXPECT_TRUE(session.Stop().ok());
    session.Finish();
}

// The computer's sound is silent whenever nothing plays, and loud music touches full scale: in
// Both mode neither is a warning, while a silent microphone is.
TEST_F(SessionWarningsTest, InBothModeTheMicrophoneCounts) {
    Start(SourceMode::Both);
    Deliver(kLoopback, 600, Silence);
    Deliver(kMic, 600, Speech);
    EXPECT_FALSE(session.NewNotices().any()) << "a silent loopback is normal";
    Deliver(kLoopback, 600, Clipped);
    Deliver(kMic, 600, Silence);
    const SessionNotices notices = session.NewNotices();
    EXPECT_EQ(notices.noSound, WarningChange::Started);
    EXPECT_EQ(notices.clipping, WarningChange::None) << "the player's full scale is not ours";
    EXPECT_TRUE(session.Stop().ok());
    session.Finish();
}

// A recording stopped while a warning stood: the next one tells nothing until its own sound
// gives cause (no "cleared" for what the earlier recording raised).
TEST_F(SessionWarningsTest, ANewRecordingStartsWithoutWarnings) {
    struct Case {
        const char* what;
        int callbacks;
        SampleFill fill;
        WarningChange SessionNotices::*standing;
    };
    const Case cases[] = {
        {"no sound", 600, Silence, &SessionNotices::noSound},
        {"clipping", 1, Clipped, &SessionNotices::clipping},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(SourceMode::Microphone);
        Deliver(kMic, c.callbacks, c.fill);
        ASSERT_EQ(session.NewNotices().*c.standing, WarningChange::Started);
        EXPECT_TRUE(session.Stop().ok());
        session.Finish();
        EXPECT_FALSE(session.NewNotices().any()) << "nothing while no recording runs";

        Start(SourceMode::Microphone);
        Deliver(kMic, 10, Speech);
        EXPECT_FALSE(session.NewNotices().any());
        EXPECT_TRUE(session.Stop().ok());
        session.Finish();
    }
}

}  // namespace
