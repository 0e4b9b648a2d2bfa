// The PulseAudio host when pipewire-pulse restarts in the middle of a recording, on the private
// PipeWire stack of the "pipewire" fixture (whose devices belong to pipewire and outlive the
// restart, as a desktop's sound cards do): the engine notices, and what came before is kept.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "capture/capture_engine.h"
#include "capture/pulse/pulse_host.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "tone.h"

namespace {

constexpr int kAmplitude = 8000;
using Clock = std::chrono::steady_clock;
// Only a guard against hanging; not a speed goal.
constexpr auto kHangGuard = std::chrono::seconds(10);

class PipeWirePulseRestartTest : public testing::Test {
protected:
    void SetUp() override {
        const char* stack = std::getenv("PELICAP_PIPEWIRE_STACK");
        if (!stack || !*stack) GTEST_SKIP() << "needs the test PipeWire stack fixture";
        stack_ = stack;
        home.UseAsHome();
    }
    // Plays a tone of `seconds` into a sink and returns when it has been played.
    void Play(const std::string& sink, double frequency, int channels, double seconds = 0.6) {
        std::string wav = home.File(sink + std::to_string(frequency) + ".wav");
        ASSERT_TRUE(WriteToneWav(wav, frequency, seconds, channels, 48000, kAmplitude));
        ProcessResult played = RunProcess({"/usr/bin/paplay", "-d", sink, wav}, {}, 20);
        EXPECT_EQ(played.exitCode, 0) << played.err;
    }
    // Kills pipewire-pulse and starts it again; returns once it answers with the devices.
    bool RestartPulseServer() {
        ProcessResult restarted = RunProcess(
            {PELICAP_TEST_SUPPORT_DIR "/pipewire_server.sh", "restart-pulse", stack_}, {}, 30);
        EXPECT_EQ(restarted.exitCode, 0) << restarted.err;
        return restarted.exitCode == 0;
    }
    static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }

    TempDir home;
    std::string stack_;
};

// The engine hears of the lost server either way: the capture counts as lost, or (where the
// engine reconnects) a reconnection is counted.
bool Noticed(const CaptureEngine& engine) {
    return engine.captureLost() || engine.events().reconnects > 0;
}

TEST_F(PipeWirePulseRestartTest, ARestartedServerIsNoticedAndWhatCameBeforeIsKept) {
    struct Case {
        SourceMode mode;
        const char* what;
    };
    const Case cases[] = {{SourceMode::Microphone, "microphone"}, {SourceMode::Both, "both"}};
    PulseHost host;
    CaptureEngine engine(host);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureDevices devices = engine.discoverDevices();
        ASSERT_NE(devices.microphone, kNoCaptureDevice);
        ASSERT_NE(devices.loopback, kNoCaptureDevice);
        int device = c.mode == SourceMode::Both ? devices.loopback : devices.microphone;
        ASSERT_TRUE(engine.start(c.mode, device, devices.loopbackRate)) << engine.lastError();
        std::thread speaker([&] {
            if (c.mode == SourceMode::Both) Play("speakers", 1000, 2);
        });
        Play("mic_feed", 440, 1);
        speaker.join();
        Settle();
        engine.maintain();
        EXPECT_FALSE(Noticed(engine));

        ASSERT_TRUE(RestartPulseServer());
        for (Clock::time_point begin = Clock::now();
             !Noticed(engine) && Clock::now() - begin < kHangGuard;) {
            engine.maintain();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(Noticed(engine));
        EXPECT_TRUE(engine.stop()) << engine.writeError();
        EXPECT_TRUE(Noticed(engine));  // still known after the stop

        const std::string& micFile =
            c.mode == SourceMode::Both ? engine.microphonePath() : engine.recordingPath();
        EXPECT_GT(ToneAmplitude(ReadPcm(micFile), 1, 0, 48000, 440), kAmplitude / 2);
        if (c.mode == SourceMode::Both) {
            EXPECT_GT(ToneAmplitude(ReadPcm(engine.loopbackPath()), 2, 0, 48000, 1000),
                      kAmplitude / 2);
        }
    }
}

}  // namespace
