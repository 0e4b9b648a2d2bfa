// The sound warnings' raw material: SignalWatch on single callbacks, and CaptureEngine's report of
// its watched side against the scripted host (silence and full-scale samples counted in seconds
// of delivered sound, which side counts in each mode, a new recording starting clean).
#include "capture/signal_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "capture/capture_engine.h"
#include "scripted_host.h"
#include "support/temp_dir.h"

namespace {

constexpr double kRate = 48000;
constexpr int kFrames = 480;  // one callback
constexpr double kCallbackSeconds = kFrames / kRate;

// A stereo callback: all zeros but the last sample (the right channel of the last frame).
std::vector<std::int16_t> ZerosEndingIn(std::int16_t last) {
    std::vector<std::int16_t> block(kFrames * 2, 0);
    block.back() = last;
    return block;
}

TEST(SignalWatchTest, EverySampleOfEveryChannelCountsAndOnlyFullScaleClips) {
    struct Case {
        const char* what;
        std::vector<std::int16_t> block;  // empty: a callback without input
        bool sound, clip;
    };
    const Case cases[] = {
        {"digital silence", ZerosEndingIn(0), false, false},
        {"no input at all", {}, false, false},
        {"1 in the right channel of the last frame", ZerosEndingIn(1), true, false},
        {"-1 there", ZerosEndingIn(-1), true, false},
        {"one below full scale", ZerosEndingIn(32766), true, false},
        {"one above negative full scale", ZerosEndingIn(-32767), true, false},
        {"full scale", ZerosEndingIn(32767), true, true},
        {"negative full scale", ZerosEndingIn(-32768), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SignalWatch watch;
        watch.reset();
        EXPECT_EQ(watch.silentSeconds(kRate), 0);
        EXPECT_LT(watch.secondsSinceClip(kRate), 0) << "no clip yet";
        const std::vector<std::int16_t> zeros(kFrames * 2, 0);
        for (int i = 0; i < 100; ++i) watch.observe(zeros.data(), kFrames, 2);
        watch.observe(c.block.empty() ? nullptr : c.block.data(), kFrames, 2);
        EXPECT_EQ(watch.frames(), 101u * kFrames);
        EXPECT_NEAR(watch.silentSeconds(kRate), c.sound ? 0 : 101 * kCallbackSeconds, 1e-9);
        EXPECT_EQ(watch.secondsSinceClip(kRate), c.clip ? 0 : -1);
        // A second of quiet sound later the clip is a second old, and there is no silence.
        const std::vector<std::int16_t> quiet(kFrames * 2, 5);
        for (int i = 0; i < 100; ++i) watch.observe(quiet.data(), kFrames, 2);
        EXPECT_EQ(watch.silentSeconds(kRate), 0);
        EXPECT_NEAR(watch.secondsSinceClip(kRate), c.clip ? 1.0 : -1, 1e-9);
    }
}

enum : DeviceIndex { kMic = 0, kLoopback = 1, kSpeakers = 2 };

std::vector<AudioDeviceInfo> Devices() {
    return {InputDevice("Microphone", 1, kRate),
            InputDevice("Speakers (loopback)", 2, kRate, kSpeakers),
            OutputDevice("Speakers", 2, kRate)};
}

constexpr auto Silence = SilenceFill;
constexpr auto Speech = SpeechFill;
// Sound whose every callback touches full scale once.
void Clipped(std::int16_t* s, std::size_t n, std::uint64_t first) {
    Speech(s, n, first);
    s[n / 2] = 32767;
}

class CaptureSignalTest : public testing::Test {
protected:
    void SetUp() override { home.UseAsHome(); }

    void Start(SourceMode mode) {
        const CaptureDevices devices = engine.discoverDevices();
        const int primary = mode == SourceMode::Microphone ? devices.microphone : devices.loopback;
        ASSERT_TRUE(engine.start(mode, primary, devices.loopbackRate)) << engine.lastError();
    }
    void Deliver(DeviceIndex device, int callbacks, const SampleFill& fill) {
        ASSERT_EQ(host.deliver(host.streamOn(device), callbacks, fill), callbacks);
    }

    TempDir home;
    ScriptedHost host{Devices(), kMic, kSpeakers};
    CaptureEngine engine{host};
};

// The watched side is the microphone, except in Playback mode; in Both mode the computer's
// sound neither hides a silent microphone nor lights the clip light.
TEST_F(CaptureSignalTest, TheWatchedSidesSilenceAndClipsAreRaisedAndCleared) {
    struct Case {
        const char* what;
        SourceMode mode;
        DeviceIndex watched;
        DeviceIndex other;  // kNoDevice: none
    };
    const Case cases[] = {
        {"microphone", SourceMode::Microphone, kMic, kNoDevice},
        {"playback", SourceMode::Playback, kLoopback, kNoDevice},
        {"both", SourceMode::Both, kMic, kLoopback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.mode);
        // The other side plays loud, clipped sound all along.
        auto other = [&](int callbacks) {
            if (c.other != kNoDevice) Deliver(c.other, callbacks, Clipped);
        };
        Deliver(c.watched, 499, Silence);
        other(499);
        SignalReport report = engine.signalReport();
        EXPECT_NEAR(report.silentSeconds, 4.99, 1e-9);
        EXPECT_LT(report.sinceClipSeconds, 0);
        Deliver(c.watched, 1, Silence);
        EXPECT_NEAR(engine.signalReport().silentSeconds, 5.0, 1e-9);

        Deliver(c.watched, 1, Speech);
        EXPECT_EQ(engine.signalReport().silentSeconds, 0) << "sound clears the silence";

        Deliver(c.watched, 1, Clipped);
        EXPECT_EQ(engine.signalReport().sinceClipSeconds, 0);
        Deliver(c.watched, 199, Speech);
        other(300);
        report = engine.signalReport();
        EXPECT_NEAR(report.sinceClipSeconds, 1.99, 1e-9);
        EXPECT_EQ(report.silentSeconds, 0);

        // Pausing delivers nothing and counts nothing.
        engine.pause();
        EXPECT_EQ(host.deliver(host.streamOn(c.watched), 600, Silence), 0);
        EXPECT_NEAR(engine.signalReport().sinceClipSeconds, 1.99, 1e-9);
        engine.resume();
        EXPECT_TRUE(engine.stop());
    }
}

// A clip and a long silence of one recording are gone when the next one starts.
TEST_F(CaptureSignalTest, ANewRecordingStartsClean) {
    Start(SourceMode::Microphone);
    Deliver(kMic, 1, Clipped);
    Deliver(kMic, 700, Silence);
    EXPECT_NEAR(engine.signalReport().silentSeconds, 7.0, 1e-9);
    EXPECT_TRUE(engine.stop());

    Start(SourceMode::Microphone);
    SignalReport report = engine.signalReport();
    EXPECT_EQ(report.silentSeconds, 0);
    EXPECT_LT(report.sinceClipSeconds, 0);
    Deliver(kMic, 100, Silence);
    report = engine.signalReport();
    EXPECT_NEAR(report.silentSeconds, 1.0, 1e-9) << "counted from this start";
    EXPECT_LT(report.sinceClipSeconds, 0);
    EXPECT_TRUE(engine.stop());
}

// In Both mode a microphone whose stream did not open is silent for as long as the computer's
// sound has been recorded.
TEST_F(CaptureSignalTest, AMicrophoneThatNeverOpenedIsSilentInBothMode) {
    host.failDevice(kMic);
    Start(SourceMode::Both);
    ASSERT_EQ(host.streamOn(kMic), nullptr);
    Deliver(kLoopback, 500, Clipped);
    const SignalReport report = engine.signalReport();
    EXPECT_NEAR(report.silentSeconds, 5.0, 1e-9);
    EXPECT_LT(report.sinceClipSeconds, 0);
    EXPECT_TRUE(engine.stop());
}

}  // namespace
