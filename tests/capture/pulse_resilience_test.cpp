// A recording on the private sound server (PulseAudio, or PipeWire's pulse server) that keeps
// going through a removed and re-added microphone, a change of the default output, and a
// restart of the server: the tones played before and after are in the file, and the file is as
// long as the recording took.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "capture/capture_engine.h"
#include "capture/pulse/pulse_host.h"
#include "support/process.h"
#include "support/sound_server.h"
#include "support/temp_dir.h"
#include "capture_checks.h"
#include "tone.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kAmplitude = 8000;
constexpr int kRate = 48000;
// How far a file's length may be from the time the recording took.
constexpr double kLengthTolerance = 0.1;

class PulseResilienceTest : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the test sound server fixture";
        home.UseAsHome();
    }
    struct Tone {
        std::string sink;
        double frequency;
        int channels;
    };
    // Plays tones into sinks at once and returns when they have been played, keeping the
    // recording going meanwhile as the window's clock does.
    void Play(const std::vector<Tone>& tones, double seconds = 0.8) {
        std::vector<std::thread> players;
        for (const Tone& tone : tones) {
            const std::string wav = home.File(tone.sink + std::to_string(tone.frequency) + ".wav");
            ASSERT_TRUE(
                WriteToneWav(wav, tone.frequency, seconds, tone.channels, kRate, kAmplitude));
            players.emplace_back([sink = tone.sink, wav] {
                ProcessResult played = RunProcess({"/usr/bin/paplay", "-d", sink, wav}, {}, 20);
                EXPECT_EQ(played.exitCode, 0) << played.err;
            });
        }
        KeepGoing(seconds);
        for (std::thread& player : players) player.join();
    }
    // Calls maintain() a few times a second for `seconds`.
    void KeepGoing(double seconds) {
        KeepGoingUntil([] { return false; }, seconds);
    }
    // ... or until `done`; false when the time ran out first.
    bool KeepGoingUntil(const std::function<bool()>& done, double seconds) {
        return ::KeepGoingUntil(engine, done, seconds);
    }
    // Starts recording `mode` on the server's defaults; the clock starts with it.
    void Start(SourceMode mode) {
        const CaptureDevices devices = engine.discoverDevices();
        const int primary = mode == SourceMode::Microphone ? devices.microphone : devices.loopback;
        ASSERT_TRUE(engine.start(mode, primary, devices.loopbackRate)) << engine.lastError();
        began = Clock::now();
    }
    // Stops; the file of each side is as long as the recording took.
    void StopAndCheckLengths() {
        const double took = SecondsSince(began);
        EXPECT_TRUE(engine.stop()) << engine.writeError();
        for (const std::string* path :
             {&engine.recordingPath(), &engine.loopbackPath(), &engine.microphonePath()}) {
            const std::vector<std::int16_t> pcm = ReadPcm(*path);
            if (pcm.empty()) continue;
            const int channels = *path == engine.microphonePath()    ? engine.microphoneChannels()
                                 : engine.mode() == SourceMode::Both ? engine.loopbackChannels()
                                                                     : engine.outputChannels();
            EXPECT_NEAR(static_cast<double>(pcm.size()) / channels / kRate, took, kLengthTolerance)
                << *path;
        }
    }
    // The tone is loud in the span and the other one is not. (Loud: above a third of what was
    // played, as a span cut at an event may hold the tone's first or last moments only in part.)
    static void ExpectTone(const std::vector<std::int16_t>& span, int channels, double heard,
                           double notHeard) {
        EXPECT_GT(ToneAmplitude(span, channels, 0, kRate, heard), kAmplitude / 3) << heard;
        if (notHeard > 0) {
            EXPECT_LT(ToneAmplitude(span, channels, 0, kRate, notHeard), kAmplitude / 20)
                << notHeard;
        }
    }

    TempDir home;
    PulseHost host;
    CaptureEngine engine{host};
    Clock::time_point began;
};

// A USB microphone is the default input; it is unplugged (the recording moves to the built-in
// microphone, the default now) and plugged in again (and chosen as the default: the recording
// moves back).
TEST_F(PulseResilienceTest, TheMicrophoneRemovedAndAddedAgainIsFollowed) {
    ServerChanges changes;
    ASSERT_FALSE(changes
                     .Load({"module-null-sink", "sink_name=usb_feed", "channels=1", "rate=48000",
                            "sink_properties=device.description=UsbFeed"})
                     .empty());
    LowLatencyReader reader("usb_feed");
    const std::vector<std::string> usbMicrophone = {
        "module-remap-source",
        "source_name=usb_mic",
        "master=usb_feed.monitor",
        "channels=1",
        "channel_map=mono",
        "master_channel_map=mono",
        "source_properties=device.description=UsbMicrophone"};
    std::string usb = changes.Load(usbMicrophone);
    ASSERT_FALSE(usb.empty());
    changes.Undo({"set-default-source", "microphone"});
    ASSERT_TRUE(Pactl({"set-default-source", "usb_mic"}));

    Start(SourceMode::Microphone);
    Play({{"usb_feed", 440, 1}});
    KeepGoing(0.2);
    const double unplugged = engine.status().elapsedSeconds.load();
    changes.Unload(usb);
    ASSERT_TRUE(Pactl({"set-default-source", "microphone"}));
    EXPECT_TRUE(KeepGoingUntil([&] { return engine.events().deviceSwitches == 1; }, 5));
    const double builtIn = engine.status().elapsedSeconds.load();
    Play({{"mic_feed", 660, 1}});
    KeepGoing(0.2);

    const double pluggedIn = engine.status().elapsedSeconds.load();
    usb = changes.Load(usbMicrophone);
    ASSERT_FALSE(usb.empty());
    ASSERT_TRUE(Pactl({"set-default-source", "usb_mic"}));
    EXPECT_TRUE(KeepGoingUntil([&] { return engine.events().deviceSwitches == 2; }, 5));
    const double back = engine.status().elapsedSeconds.load();
    Play({{"usb_feed", 880, 1}});
    KeepGoing(0.2);
    StopAndCheckLengths();
    EXPECT_FALSE(engine.captureLost());

    const std::vector<std::int16_t> pcm = ReadPcm(engine.recordingPath());
    ExpectTone(Span(pcm, 1, kRate, 0, unplugged), 1, 440, 660);
    ExpectTone(Span(pcm, 1, kRate, builtIn, pluggedIn), 1, 660, 440);
    ExpectTone(Span(pcm, 1, kRate, back, 1e9), 1, 880, 660);
}

TEST_F(PulseResilienceTest, TheLoopbackFollowsTheDefaultOutput) {
    ServerChanges changes;
    ASSERT_FALSE(changes
                     .Load({"module-null-sink", "sink_name=headphones", "channels=2", "rate=48000",
                            "sink_properties=device.description=Headphones"})
                     .empty());
    changes.Undo({"set-default-sink", "speakers"});
    LowLatencyReader reader("headphones");
    Start(SourceMode::Playback);
    Play({{"speakers", 1000, 2}});
    KeepGoing(0.2);
    const double before = engine.status().elapsedSeconds.load();

    ASSERT_TRUE(Pactl({"set-default-sink", "headphones"}));
    EXPECT_TRUE(KeepGoingUntil([&] { return engine.events().deviceSwitches == 1; }, 5));
    const double after = engine.status().elapsedSeconds.load();
    Play({{"headphones", 1500, 2}});
    KeepGoing(0.2);
    StopAndCheckLengths();

    const std::vector<std::int16_t> pcm = ReadPcm(engine.recordingPath());
    ExpectTone(Span(pcm, 2, kRate, 0, before), 2, 1000, 1500);
    ExpectTone(Span(pcm, 2, kRate, after, 1e9), 2, 1500, 1000);
}

TEST_F(PulseResilienceTest, TheRecordingGoesOnAfterTheServerRestarts) {
    Start(SourceMode::Both);
    Play({{"speakers", 1000, 2}, {"mic_feed", 440, 1}});
    KeepGoing(0.2);
    const double before = engine.status().elapsedSeconds.load();

    ASSERT_TRUE(RestartTestServer());
    EXPECT_TRUE(KeepGoingUntil([&] { return engine.events().reconnects == 1; }, 10));
    EXPECT_FALSE(engine.events().waiting);
    const double after = engine.status().elapsedSeconds.load();
    Play({{"speakers", 1500, 2}, {"mic_feed", 660, 1}});
    KeepGoing(0.2);
    StopAndCheckLengths();
    EXPECT_GT(engine.events().gapSeconds, 0.1);

    const std::vector<std::int16_t> loopback = ReadPcm(engine.loopbackPath());
    const std::vector<std::int16_t> microphone = ReadPcm(engine.microphonePath());
    const int mic = engine.microphoneChannels();
    ExpectTone(Span(loopback, 2, kRate, 0, before), 2, 1000, 1500);
    ExpectTone(Span(loopback, 2, kRate, after, 1e9), 2, 1500, 1000);
    ExpectTone(Span(microphone, mic, kRate, 0, before), mic, 440, 660);
    ExpectTone(Span(microphone, mic, kRate, after, 1e9), mic, 660, 440);
    // The two sides stay aligned: the same length within what a restarted stream may start late
    // by before it is made up for (0.1 s). Measured: on pipewire-pulse the sides end up to about
    // 70 ms apart (the microphone longer), on PulseAudio up to about 25 ms.
    EXPECT_NEAR(static_cast<double>(loopback.size()) / 2,
                static_cast<double>(microphone.size()) / mic, kLengthTolerance * kRate);
}

}  // namespace
