// Real capture through the native PipeWire host against the private PipeWire stack (the
// "pipewire" fixture): the device list and defaults, 480-frame callbacks, the tones each source
// records, a removed device ending its stream instead of moving it, the default output followed
// by the engine, and one program's sound recorded apart from another's.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "capture/capture_engine.h"
#include "capture/pipewire/pipewire_host.h"
#include "support/process.h"
#include "support/sound_server.h"
#include "support/temp_dir.h"
#include "capture_checks.h"
#include "tone.h"

namespace {

using Clock = std::chrono::steady_clock;
// The peak amplitude written into every tone. The checks compare a measured tone's strength with
// half of it (heard) and a twentieth of it (not heard).
constexpr int kAmplitude = 8000;
constexpr int kRate = 48000;

// A tone played by pw-play into a sink, as the program `application`.
struct Tone {
    // The sink node name, passed to pw-play's --target.
    std::string sink;
    double frequency;
    int channels;
    // Set as application.name on pw-play's stream; the per-application tests select and list
    // programs by this name.
    std::string application = "pelicap-test";
};

class PipeWireCaptureTest : public testing::Test {
protected:
    // The test is skipped unless the fixture's runtime directory variable is set. UseAsHome gives
    // each test a home folder of its own.
    void SetUp() override {
        if (!std::getenv("PIPEWIRE_RUNTIME_DIR"))
            GTEST_SKIP() << "needs the test PipeWire stack fixture";
        home.UseAsHome();
    }
    // Plays the tones at once and returns when they have been played, keeping a recording of
    // `engine` (when given) going meanwhile as the window's clock does.
    void Play(const std::vector<Tone>& tones, double seconds = 0.8,
              CaptureEngine* engine = nullptr) {
        // One thread per tone, so that all tones play at once. Each thread runs pw-play until it
        // ends.
        std::vector<std::thread> players;
        // Counts the players still running. The loop below polls this counter instead of joining
        // the threads, so it can call maintain() in the meantime.
        std::atomic<int> playing{static_cast<int>(tones.size())};
        for (const Tone& tone : tones) {
            // The file is named by sink and frequency, so tones played together never overwrite
            // each other's wav.
            const std::string wav = home.File(tone.sink + std::to_string(tone.frequency) + ".wav");
            ASSERT_TRUE(
                WriteToneWav(wav, tone.frequency, seconds, tone.channels, kRate, kAmplitude));
            // `tone` and `wav` are copied into the thread. The `playing` counter is shared by
            // reference, which holds because every thread is joined before Play returns.
            players.emplace_back([tone, wav, &playing] {
                ProcessResult played =
                    RunProcess({"/usr/bin/pw-play", "--target", tone.sink, "-P",
                                "{ application.name = \"" + tone.application + "\" }", wav},
                               {}, 20);
                EXPECT_EQ(played.exitCode, 0)
                    << tone.application << " into " << tone.sink << ": " << played.err;
                --playing;
            });
        }
        // Polls every 20 ms; when an engine is given, maintain() runs its periodic work while the
        // tones play, as the window's clock would.
        while (playing.load() > 0) {
            if (engine) engine->maintain();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (std::thread& player : players) player.join();
    }
    // Waits a quarter second so the graph can deliver the last buffers before the engine stops or
    // a length is read.
    static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }

    // The tone is loud in the span and the other one is not.
    static void ExpectTone(const std::vector<std::int16_t>& span, int channels, double heard,
                           double notHeard) {
        // A notHeard of zero skips the second check, for recordings in which only one tone was
        // ever played.
        EXPECT_GT(ToneAmplitude(span, channels, 0, kRate, heard), kAmplitude / 2) << heard;
        if (notHeard > 0) {
            EXPECT_LT(ToneAmplitude(span, channels, 0, kRate, notHeard), kAmplitude / 20)
                << notHeard;
        }
    }

    TempDir home;
};

// A sink's monitor appears as an input device named "<description> (loopback)", tied to its sink
// through loopbackOf, with an id distinct from the sink's. The defaults are resolved by node name.
TEST_F(PipeWireCaptureTest, ListsSourcesMonitorsSinksAndDefaultsByNodeName) {
    PipeWireHost host;
    ASSERT_TRUE(host.initialize()) << host.lastError();
    const DeviceIndex loopback = FindDevice(host, "Speakers (loopback)");
    const DeviceIndex speakers = host.defaultOutputDevice();
    ASSERT_NE(loopback, kNoDevice);
    ASSERT_NE(speakers, kNoDevice);
    EXPECT_EQ(host.deviceInfo(speakers)->name, "Speakers");
    EXPECT_EQ(host.deviceInfo(speakers)->id, "speakers");
    EXPECT_EQ(host.deviceInfo(speakers)->maxOutputChannels, 2);
    EXPECT_EQ(host.deviceInfo(loopback)->loopbackOf, speakers);
    EXPECT_EQ(host.deviceInfo(loopback)->maxInputChannels, 2);
    EXPECT_EQ(host.deviceInfo(loopback)->defaultSampleRate, 48000);
    EXPECT_EQ(host.loopbackDeviceOf(speakers), loopback);
    const AudioDeviceInfo* microphone = host.deviceInfo(host.defaultInputDevice());
    ASSERT_NE(microphone, nullptr);
    EXPECT_EQ(microphone->name, "Microphone");
    EXPECT_EQ(microphone->id, "microphone");
    EXPECT_EQ(microphone->maxInputChannels, 1);
    EXPECT_EQ(microphone->loopbackOf, kNoDevice);
    // The sink and its monitor share a description but never an id.
    EXPECT_NE(host.deviceInfo(loopback)->id, host.deviceInfo(speakers)->id);
    EXPECT_NE(FindDevice(host, "MicFeed (loopback)"), kNoDevice);

    // discoverDevices picks the default input as the microphone and the default output's loopback
    // as the playback source, both at 48000 Hz.
    CaptureEngine engine(host);
    const CaptureDevices devices = engine.discoverDevices();
    EXPECT_EQ(devices.microphone, host.defaultInputDevice());
    EXPECT_EQ(devices.loopback, FindDevice(host, "Speakers (loopback)"));
    EXPECT_EQ(devices.loopbackRate, 48000);
    EXPECT_EQ(devices.microphoneRate, 48000);
}

// 480 frames at 48000 Hz is 10 ms, so 0.3 s of tone gives about 30 callbacks; more than 20 are
// required.
TEST_F(PipeWireCaptureTest, CallbacksAlwaysGet480FramesAndNoneAfterStop) {
    PipeWireHost host;
    ASSERT_TRUE(host.initialize()) << host.lastError();
    struct Counts {
        std::atomic<int> calls{0}, wrongSize{0};
    } counts;
    StreamParameters input{FindDevice(host, "Speakers (loopback)"), 2, kSampleFormatInt16, 0.04};
    AudioStream* stream = host.openStream(
        &input, nullptr, 48000, 480,
        [](const void*, void*, unsigned long frames, void* user) {
            auto* c = static_cast<Counts*>(user);
            c->calls++;
            if (frames != 480) c->wrongSize++;
            return kCallbackContinue;
        },
        &counts);
    ASSERT_NE(stream, nullptr) << host.lastError();
    ASSERT_TRUE(host.startStream(stream));
    EXPECT_TRUE(host.isStreamActive(stream));
    Play({{"speakers", 1000, 2}}, 0.3);
    EXPECT_TRUE(host.stopStream(stream));
    EXPECT_FALSE(host.isStreamActive(stream));
    EXPECT_FALSE(host.isStreamFailed(stream));
    // The count is taken once stopStream has returned. If it is unchanged 100 ms later, no
    // callback ran after stop.
    const int calls = counts.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(counts.calls.load(), calls);  // nothing after stop
    EXPECT_TRUE(host.closeStream(stream));
    EXPECT_GT(calls, 20);
    EXPECT_EQ(counts.wrongSize.load(), 0);
}

TEST_F(PipeWireCaptureTest, RecordsWhatEachSourceHears) {
    struct Case {
        SourceMode mode;
        const char* sink;
        double frequency, other;
        int channels;
    };
    const Case cases[] = {
        {SourceMode::Playback, "speakers", 1000, 440, 2},
        {SourceMode::Microphone, "mic_feed", 440, 1000, 1},
    };
    PipeWireHost host;
    CaptureEngine engine(host);
    const CaptureDevices devices = engine.discoverDevices();
    ASSERT_NE(devices.microphone, kNoCaptureDevice);
    ASSERT_NE(devices.loopback, kNoCaptureDevice);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sink);
        // devices.loopbackRate is passed for both modes; the discovery test shows both rates are
        // 48000 on this stack.
        const int device = c.mode == SourceMode::Playback ? devices.loopback : devices.microphone;
        ASSERT_TRUE(engine.start(c.mode, device, devices.loopbackRate)) << engine.lastError();
        Play({{c.sink, c.frequency, c.channels}});
        Settle();
        EXPECT_TRUE(engine.stop()) << engine.writeError();
        EXPECT_TRUE(engine.status().soundReceived.load());
        EXPECT_GT(engine.status().elapsedSeconds.load(), 0.6);
        const std::vector<std::int16_t> pcm = ReadPcm(engine.recordingPath());
        // The file holds whole 480-frame callbacks only, never part of a buffer.
        ASSERT_EQ(pcm.size() % (480 * c.channels), 0u);  // whole callbacks only
        for (int channel = 0; channel < c.channels; ++channel) {
            EXPECT_GT(ToneAmplitude(pcm, c.channels, channel, kRate, c.frequency), kAmplitude / 2);
            EXPECT_LT(ToneAmplitude(pcm, c.channels, channel, kRate, c.other), kAmplitude / 20);
        }
    }
}

// In Both mode the engine writes the loopback and the microphone to separate files, each checked
// for its own tone.
TEST_F(PipeWireCaptureTest, RecordsBothSourcesAtOnce) {
    PipeWireHost host;
    CaptureEngine engine(host);
    const CaptureDevices devices = engine.discoverDevices();
    ASSERT_TRUE(engine.start(SourceMode::Both, devices.loopback, devices.loopbackRate))
        << engine.lastError();
    Play({{"speakers", 1000, 2}, {"mic_feed", 440, 1}});
    Settle();
    ASSERT_TRUE(engine.stop()) << engine.writeError();
    const std::vector<std::int16_t> back = ReadPcm(engine.loopbackPath());
    const std::vector<std::int16_t> mic = ReadPcm(engine.microphonePath());
    ExpectTone(back, 2, 1000, 440);
    ExpectTone(mic, 1, 440, 1000);
    // The two sides run on one graph clock: their lengths agree.
    EXPECT_NEAR(static_cast<double>(back.size()) / 2, static_cast<double>(mic.size()), 4800);
}

// ServerChanges loads a temporary null sink named "gone". Unloading the module removes its node
// while its monitor is being recorded.
TEST_F(PipeWireCaptureTest, RemovedSinkEndsItsLoopbackInsteadOfMovingIt) {
    ServerChanges changes;
    const std::string module =
        changes.Load({"module-null-sink", "sink_name=gone", "channels=2", "rate=48000",
                      "sink_properties=device.description=Gone"});
    ASSERT_FALSE(module.empty());
    PipeWireHost host;
    CaptureEngine engine(host);
    engine.discoverDevices();
    const DeviceIndex loopback = FindDevice(host, "Gone (loopback)");
    ASSERT_NE(loopback, kNoDevice);
    ASSERT_TRUE(engine.start(SourceMode::Playback, loopback, 48000)) << engine.lastError();
    Play({{"gone", 1000, 2}});
    Settle();
    EXPECT_FALSE(engine.captureLost());
    changes.Unload(module);
    // The stream fails once the daemon has told of the node's removal. (No maintain() here: the
    // engine would move on to the new default output; this is about the host not moving it.)
    for (int i = 0; i < 250 && !engine.captureLost(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The loop above waits up to 250 × 20 ms = 5 s for the engine to report the loss.
    EXPECT_TRUE(engine.captureLost());
    // After the loss, tones played on the microphone and on the default output must not reach the
    // file. This shows the stream was not moved to either of them.
    Play({{"mic_feed", 440, 1}});  // the microphone, where a moved stream would end up
    Play({{"speakers", 660, 2}});  // the default output, where WirePlumber would move it
    EXPECT_TRUE(engine.captureLost());
    EXPECT_TRUE(engine.stop()) << engine.writeError();
    const std::vector<std::int16_t> pcm = ReadPcm(engine.recordingPath());
    // Only the 1000 Hz tone played before the removal may be in the recording.
    ExpectTone(pcm, 2, 1000, 440);
    EXPECT_LT(ToneAmplitude(pcm, 2, 0, kRate, 660), kAmplitude / 20);
}

TEST_F(PipeWireCaptureTest, TheEngineFollowsTheDefaultOutput) {
    ServerChanges changes;
    ASSERT_FALSE(changes
                     .Load({"module-null-sink", "sink_name=headphones", "channels=2", "rate=48000",
                            "sink_properties=device.description=Headphones"})
                     .empty());
    changes.Undo({"set-default-sink", "speakers"});
    PipeWireHost host;
    CaptureEngine engine(host);
    const CaptureDevices devices = engine.discoverDevices();
    ASSERT_TRUE(engine.start(SourceMode::Playback, devices.loopback, devices.loopbackRate))
        << engine.lastError();
    // The engine is passed so that maintain() runs while the tone plays.
    Play({{"speakers", 1000, 2}}, 0.8, &engine);
    Settle();
    // The recording's length at the moment of the switch; the span up to it must hold only the old
    // default's tone.
    const double before = engine.status().elapsedSeconds.load();

    ASSERT_TRUE(Pactl({"set-default-sink", "headphones"}));
    EXPECT_TRUE(KeepGoingUntil(
        engine, [&] { return engine.events().deviceSwitches == 1; }, 5));
    Settle();
    const double after = engine.status().elapsedSeconds.load();
    // Both sinks play at once, so hearing the headphone tone without the speaker tone shows that
    // only the new default is recorded.
    Play({{"headphones", 1500, 2}, {"speakers", 440, 2}}, 0.8, &engine);
    Settle();
    ASSERT_TRUE(engine.stop()) << engine.writeError();
    // The switch happened exactly once, with no further switch while the second pair of tones
    // played.
    EXPECT_EQ(engine.events().deviceSwitches, 1);

    const std::vector<std::int16_t> pcm = ReadPcm(engine.recordingPath());
    // A span end of 1e9 seconds reaches past the end of any recording, so the second span runs to
    // the end.
    ExpectTone(Span(pcm, 2, kRate, 0, before), 2, 1000, 1500);
    // Only the new default's sound: the speakers are not heard any more.
    ExpectTone(Span(pcm, 2, kRate, after, 1e9), 2, 1500, 440);
}

// Freezes the stack's pipewire daemon (SIGSTOP) for the object's lifetime; it always runs again
// afterwards, also when an assertion leaves the test early.
class FrozenDaemon {
public:
    // Reads "role pid" pairs from the stack's pids file and stops the process whose role is
    // pipewire. The pid is kept only when kill succeeds, so the destructor resumes only a process
    // this object stopped.
    FrozenDaemon() {
        const char* stack = std::getenv("PELICAP_PIPEWIRE_STACK");
        std::ifstream pids(std::string(stack ? stack : "") + "/pids");
        std::string role;
        for (int pid; pids >> role >> pid;)
            if (role == "pipewire" && kill(pid, SIGSTOP) == 0) pid_ = pid;
    }
    // Resumes the daemon on every exit from the scope, including an early return from a failed
    // ASSERT.
    ~FrozenDaemon() {
        if (pid_ > 0) kill(pid_, SIGCONT);
    }
    // Copying is deleted so that a stopped daemon is resumed once, by one owner.
    FrozenDaemon(const FrozenDaemon&) = delete;
    FrozenDaemon& operator=(const FrozenDaemon&) = delete;
    bool frozen() const { return pid_ > 0; }

private:
    int pid_ = 0;
};

// Only a guard against hanging; not a speed goal.
constexpr auto kHangGuard = std::chrono::seconds(10);

// While the daemon is frozen, calls must fail within the guard and report "does not answer". The
// recording made before the freeze must be kept.
TEST_F(PipeWireCaptureTest, AFrozenDaemonNeitherHangsTheCallsNorLosesWhatWasRecorded) {
    PipeWireHost host;
    CaptureEngine engine(host);
    const CaptureDevices devices = engine.discoverDevices();
    ASSERT_TRUE(engine.start(SourceMode::Microphone, devices.microphone, devices.loopbackRate))
        << engine.lastError();
    Play({{"mic_feed", 440, 1}});
    Settle();
    // This host connects before the freeze, so openStream is tried on an existing connection;
    // `third` below tries a new connection against the stopped daemon.
    PipeWireHost other;
    ASSERT_TRUE(other.initialize()) << other.lastError();
    {
        FrozenDaemon frozen;
        ASSERT_TRUE(frozen.frozen());
        Clock::time_point begin = Clock::now();
        // Pause and stop run while the daemon cannot answer; stop must still finish and leave the
        // file written.
        engine.pause();
        EXPECT_TRUE(engine.stop()) << engine.writeError();
        EXPECT_LT(Clock::now() - begin, kHangGuard);

        begin = Clock::now();
        StreamParameters input{other.defaultInputDevice(), 1, kSampleFormatInt16, 0.04};
        auto ignore = [](const void*, void*, unsigned long, void*) { return kCallbackContinue; };
        EXPECT_EQ(other.openStream(&input, nullptr, 48000, 480, ignore, nullptr), nullptr);
        EXPECT_NE(other.lastError().find("does not answer"), std::string::npos)
            << other.lastError();
        EXPECT_TRUE(other.connectionLost());
        EXPECT_LT(Clock::now() - begin, kHangGuard);

        begin = Clock::now();
        PipeWireHost third;
        EXPECT_FALSE(third.initialize());
        EXPECT_NE(third.lastError().find("does not answer"), std::string::npos)
            << third.lastError();
        EXPECT_LT(Clock::now() - begin, kHangGuard);
    }
    // The daemon runs again once the block ends. A notHeard of 0 checks only that the 440 Hz tone
    // is present.
    ExpectTone(ReadPcm(engine.recordingPath()), 1, 440, 0);
    // Once it runs again, a fresh connection works.
    PipeWireHost again;
    EXPECT_TRUE(again.initialize()) << again.lastError();
}

// The whole stack goes and comes back (as when a desktop's pipewire restarts, taking its
// session manager and pulse server along): the host says the connection is lost, the engine
// connects again and records on, the time between filled with silence.
TEST_F(PipeWireCaptureTest, TheRecordingGoesOnAfterPipeWireRestarts) {
    // The stack's folder is needed to restart the stack through the server script.
    const char* stack = std::getenv("PELICAP_PIPEWIRE_STACK");
    if (!stack) GTEST_SKIP() << "needs the stack's folder";
    PipeWireHost host;
    CaptureEngine engine(host);
    const CaptureDevices devices = engine.discoverDevices();
    ASSERT_TRUE(engine.start(SourceMode::Both, devices.loopback, devices.loopbackRate))
        << engine.lastError();
    Play({{"speakers", 1000, 2}, {"mic_feed", 440, 1}}, 0.8, &engine);
    Settle();
    const double before = engine.status().elapsedSeconds.load();

    // The script's "start" brings up the whole stack again while the engine is recording.
    const ProcessResult restarted = RunProcess({PIPEWIRE_SERVER_SCRIPT, "start", stack}, {}, 60);
    ASSERT_EQ(restarted.exitCode, 0) << restarted.err;
    // Keeps the engine going until it has reconnected once, giving up after the limit.
    EXPECT_TRUE(KeepGoingUntil(
        engine, [&] { return engine.events().reconnects == 1; }, 15));
    // After reconnecting, the engine's events must no longer show it waiting.
    EXPECT_FALSE(engine.events().waiting);
    Settle();
    const double after = engine.status().elapsedSeconds.load();
    Play({{"speakers", 1500, 2}, {"mic_feed", 660, 1}}, 0.8, &engine);
    Settle();
    ASSERT_TRUE(engine.stop()) << engine.writeError();
    // The time without a server is filled in, and it is longer than 0.1 s.
    EXPECT_GT(engine.events().gapSeconds, 0.1);
    EXPECT_FALSE(engine.captureLost());

    const std::vector<std::int16_t> loopback = ReadPcm(engine.loopbackPath());
    const std::vector<std::int16_t> microphone = ReadPcm(engine.microphonePath());
    // On each side, the first pair of tones must appear only before the restart and the second
    // pair only after it.
    ExpectTone(Span(loopback, 2, kRate, 0, before), 2, 1000, 1500);
    ExpectTone(Span(loopback, 2, kRate, after, 1e9), 2, 1500, 1000);
    ExpectTone(Span(microphone, 1, kRate, 0, before), 1, 440, 660);
    ExpectTone(Span(microphone, 1, kRate, after, 1e9), 1, 660, 440);
}

// captureApplication comes before discoverDevices, so the loopback device found is the program's
// own source, named "app: ToneOne".
TEST_F(PipeWireCaptureTest, OneProgramsSoundIsRecordedWithoutTheOthers) {
    PipeWireHost host;
    host.captureApplication("ToneOne");
    CaptureEngine engine(host);
    const CaptureDevices devices = engine.discoverDevices();
    ASSERT_NE(devices.loopback, kNoCaptureDevice);
    EXPECT_EQ(host.deviceInfo(devices.loopback)->name, "app: ToneOne");
    ASSERT_TRUE(engine.start(SourceMode::Playback, devices.loopback, devices.loopbackRate))
        << engine.lastError();
    // Taken right after start, so the recording's length can be compared with the wall time.
    const Clock::time_point began = Clock::now();
    // Nothing plays yet: silence comes, by the graph's clock.
    Settle();
    Settle();
    // The program's stream comes while another program plays, goes, and comes again.
    Play({{"speakers", 1000, 2, "ToneOne"}, {"speakers", 440, 2, "ToneTwo"}}, 0.8, &engine);
    Settle();
    const double between = engine.status().elapsedSeconds.load();
    // ToneOne returns with a new stream after its first one has ended, while ToneTwo plays into
    // the microphone feed.
    Play({{"speakers", 1500, 2, "ToneOne"}, {"mic_feed", 660, 1, "ToneTwo"}}, 0.8, &engine);
    Settle();
    const double took = SecondsSince(began);
    ASSERT_TRUE(engine.stop()) << engine.writeError();

    const std::vector<std::int16_t> pcm = ReadPcm(engine.recordingPath());
    // The recording's length in seconds (samples / 2 channels / 48000) matches the wall time
    // within 0.1 s. This shows the stretches without the program's stream are written as silence.
    EXPECT_NEAR(static_cast<double>(pcm.size()) / 2 / kRate, took, 0.1);
    // Its two streams, each in its time, and nothing of the other program.
    ExpectTone(Span(pcm, 2, kRate, 0, between), 2, 1000, 440);
    ExpectTone(Span(pcm, 2, kRate, between, 1e9), 2, 1500, 660);
    // The second channel is checked too, over the whole recording.
    EXPECT_LT(ToneAmplitude(pcm, 2, 1, kRate, 440), kAmplitude / 20);
}

TEST_F(PipeWireCaptureTest, PlayingProgramsAreListedByNameAndBinary) {
    // Play blocks until its tone ends, so it runs in a thread of its own while the listing is
    // polled; no engine is passed.
    std::thread player([&] { Play({{"speakers", 1000, 2, "ToneOne"}}, 1.5); });
    PipeWireHost host;
    bool listed = false;
    // Up to 50 tries, 50 ms apart. Each try makes a fresh connection, so the list shows the
    // programs playing at that moment.
    for (int attempt = 0; attempt < 50 && !listed; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(host.initialize()) << host.lastError();
        for (const PlayingApplication& app : host.playingApplications())
            if (app.name == "ToneOne") {
                EXPECT_EQ(app.binary, "pw-cat");  // pw-play is pw-cat by another name
                listed = true;
            }
        // Disconnects before the next try initializes again.
        host.terminate();
    }
    player.join();
    EXPECT_TRUE(listed);
}

}  // namespace
