// A recording that keeps going on the scripted host: a side follows the default device when its
// own is removed or the default changes, the engine reconnects after the server was lost, and
// the time no sound came is filled with silence of exactly that length (by the host's clock,
// which the tests move), so both sides stay as long as the recording.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture_engine.h"
#include "scripted_host.h"
#include "support/temp_dir.h"
#include "tone.h"

namespace {

enum : DeviceIndex {
    kMic = 0,
    kLoopback = 1,
    kSpeakers = 2,
    kUsbMic = 3,
    kHeadsetLoopback = 4,
    kHeadset = 5
};

// The built-in devices, a mono USB microphone and a headset; `without` is unplugged (it keeps its
// place in the list with no channels, so the other indices stay).
std::vector<AudioDeviceInfo> Devices(DeviceIndex without = kNoDevice) {
    std::vector<AudioDeviceInfo> devices = {InputDevice("Built-in Microphone", 2, 48000),
                                            InputDevice("Speakers (loopback)", 2, 48000, kSpeakers),
                                            OutputDevice("Speakers", 2, 48000),
                                            InputDevice("USB Mic", 1, 48000),
                                            InputDevice("Headset (loopback)", 2, 48000, kHeadset),
                                            OutputDevice("Headset", 2, 48000)};
    if (without != kNoDevice)
        devices[static_cast<std::size_t>(without)].maxInputChannels =
            devices[static_cast<std::size_t>(without)].maxOutputChannels = 0;
    return devices;
}

constexpr std::int16_t kBefore = 1000, kAfter = 3000;

// Every sample of a callback is `value`.
SampleFill Constant(std::int16_t value) {
    return [value](std::int16_t* samples, std::size_t count, std::uint64_t) {
        for (std::size_t i = 0; i < count; ++i) samples[i] = value;
    };
}

// Runs of equal samples in a file, as (value, samples) pairs.
std::vector<std::pair<std::int16_t, std::size_t>> Runs(const std::string& path) {
    std::vector<std::pair<std::int16_t, std::size_t>> runs;
    for (std::int16_t sample : ReadPcm(path)) {
        if (runs.empty() || runs.back().first != sample)
            runs.push_back({sample, 1});
        else
            ++runs.back().second;
    }
    return runs;
}

using Runs_t = std::vector<std::pair<std::int16_t, std::size_t>>;

class CaptureResilienceTest : public testing::Test {
protected:
    void SetUp() override { home.UseAsHome(); }

    void Start(SourceMode mode) {
        CaptureDevices devices = engine.discoverDevices();
        const int primary = mode == SourceMode::Microphone ? devices.microphone : devices.loopback;
        ASSERT_TRUE(engine.start(mode, primary, devices.loopbackRate)) << engine.lastError();
    }
    // One second of `value` (100 callbacks of 480 frames at 48 kHz), with the clock moving on.
    void Second(DeviceIndex device, std::int16_t value) {
        EXPECT_EQ(host.deliver(host.streamOn(device), 100, Constant(value)), 100)
            << "no running stream on device " << device;
    }

    TempDir home;
    ScriptedHost host{Devices(), kMic, kSpeakers};
    CaptureEngine engine{host};
};

// A side moves to the new default of its kind, and the time between its last sound and the new
// stream becomes silence of that length: `before` second, the gap, `after` second.
TEST_F(CaptureResilienceTest, ASideFollowsTheDefaultDeviceAndTheGapIsSilence) {
    struct Case {
        const char* what;
        SourceMode mode;
        DeviceIndex from, to;  // the recorded device before and after
        bool removed;          // the old device was unplugged (its stream fails)
        std::vector<AudioDeviceInfo> devices;
        DeviceIndex input, output;  // the defaults afterwards
        int channels;               // of the file
    };
    const Case cases[] = {
        {"microphone unplugged; the USB microphone is the default now", SourceMode::Microphone,
         kMic, kUsbMic, true, Devices(kMic), kUsbMic, kSpeakers, 2},
        {"a mono default microphone chosen while recording", SourceMode::Microphone, kMic, kUsbMic,
         false, Devices(), kUsbMic, kSpeakers, 2},
        {"the default output changes to the headset", SourceMode::Playback, kLoopback,
         kHeadsetLoopback, false, Devices(), kMic, kHeadset, 2},
        {"the speakers unplugged; the headset is the default output", SourceMode::Playback,
         kLoopback, kHeadsetLoopback, true, Devices(kSpeakers), kMic, kHeadset, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.setDevices(Devices(), kMic, kSpeakers);
        Start(c.mode);
        Second(c.from, kBefore);
        if (c.removed) host.failStream(host.streamOn(c.from));
        host.setDevices(c.devices, c.input, c.output);
        host.advance(0.25);  // lost: a quarter of a second
        engine.maintain();
        EXPECT_EQ(engine.events().deviceSwitches, 1);
        EXPECT_EQ(engine.events().reconnects, 0);
        EXPECT_NEAR(engine.events().gapSeconds, 0.25, 1e-9);
        EXPECT_FALSE(engine.captureLost());
        Second(c.to, kAfter);
        engine.maintain();  // nothing new: nothing moves
        EXPECT_EQ(engine.events().deviceSwitches, 1);
        EXPECT_TRUE(engine.stop());
        EXPECT_NEAR(engine.status().elapsedSeconds.load(), 2.25, 1e-9);

        const Runs_t expected = {{kBefore, 48000u * c.channels},
                                 {0, 12000u * c.channels},
                                 {kAfter, 48000u * c.channels}};
        EXPECT_EQ(Runs(engine.recordingPath()), expected);
    }
}

// The server goes away and comes back: the engine retries with growing pauses, opens both sides
// on their devices again, and both get the same silence, so they stay aligned.
TEST_F(CaptureResilienceTest, AfterALostServerBothSidesComeBackAlignedWithTheGapFilled) {
    Start(SourceMode::Both);
    Second(kLoopback, kBefore);
    Second(kMic, kBefore);
    host.loseConnection();
    host.setReachable(false);
    engine.maintain();  // notices and closes; the first attempt is due at once
    EXPECT_TRUE(engine.captureLost());
    EXPECT_TRUE(engine.events().waiting);
    // Attempts at 0.5, 1 and 1.5 s fail; the pauses grow (0.25, 0.5, 1 s), so the next is due
    // at 2.5 s and not before.
    for (int attempt = 0; attempt < 3; ++attempt) {
        host.advance(0.5);
        engine.maintain();
    }
    host.setReachable(true);
    host.advance(0.75);
    engine.maintain();
    EXPECT_EQ(engine.events().reconnects, 0);
    host.advance(0.25);
    engine.maintain();
    EXPECT_EQ(engine.events().reconnects, 1);
    EXPECT_FALSE(engine.events().waiting);
    EXPECT_FALSE(engine.captureLost());
    EXPECT_NEAR(engine.events().gapSeconds, 2.5, 1e-9);
    Second(kLoopback, kAfter);
    Second(kMic, kAfter);
    EXPECT_TRUE(engine.stop());

    const Runs_t expected = {{kBefore, 96000u}, {0, 240000u}, {kAfter, 96000u}};
    EXPECT_EQ(Runs(engine.loopbackPath()), expected);
    EXPECT_EQ(Runs(engine.microphonePath()), expected);
}

// A side whose kind of device is gone waits; the stop gives it silence up to the stop, or up to
// the pause before it, so the file is as long as the recording.
TEST_F(CaptureResilienceTest, ASideWithoutADeviceWaitsAndTheStopMakesItAsLongAsTheRecording) {
    struct Case {
        const char* what;
        bool pauseFirst;
    };
    for (const Case& c :
         {Case{"stopped while waiting", false}, Case{"paused, then stopped", true}}) {
        SCOPED_TRACE(c.what);
        host.setDevices(Devices(), kMic, kSpeakers);
        Start(SourceMode::Microphone);
        Second(kMic, kBefore);
        host.failStream(host.streamOn(kMic));
        host.setDevices(Devices(kMic), kNoDevice, kSpeakers - 1);  // no microphone at all
        host.advance(0.5);
        engine.maintain();
        EXPECT_TRUE(engine.events().waiting);
        EXPECT_TRUE(engine.captureLost());
        EXPECT_EQ(engine.events().deviceSwitches, 0);
        host.advance(0.5);
        if (c.pauseFirst) {
            engine.pause();
            host.advance(10);  // paused: no time lost
        }
        EXPECT_TRUE(engine.stop());
        EXPECT_TRUE(engine.captureLost());
        const Runs_t expected = {{kBefore, 96000u}, {0, 96000u}};
        EXPECT_EQ(Runs(engine.recordingPath()), expected);
        EXPECT_NEAR(engine.events().gapSeconds, 1.0, 1e-9);
    }
}

// A pause is not a gap: after it the side records on without silence, and a device change
// while paused is followed once the recording goes on.
TEST_F(CaptureResilienceTest, APauseIsNoGap) {
    Start(SourceMode::Microphone);
    Second(kMic, kBefore);
    engine.pause();
    host.advance(30);
    host.setDevices(Devices(), kUsbMic, kSpeakers);
    engine.maintain();  // paused: nothing moves yet
    EXPECT_EQ(engine.events().deviceSwitches, 0);
    engine.resume();
    engine.maintain();
    EXPECT_EQ(engine.events().deviceSwitches, 1);
    EXPECT_EQ(engine.events().gapSeconds, 0);
    Second(kUsbMic, kAfter);
    EXPECT_TRUE(engine.stop());
    const Runs_t expected = {{kBefore, 96000u}, {kAfter, 96000u}};
    EXPECT_EQ(Runs(engine.recordingPath()), expected);
}

}  // namespace
