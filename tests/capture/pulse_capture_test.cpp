// Real capture against the private PulseAudio server of the "pulse" fixture (and again against
// the private PipeWire stack's pipewire-pulse, the "pipewire" fixture): device listing,
// 480-frame callbacks, tones recorded from the loopback and the microphone, both at once,
// PortAudio reaching the server through the ALSA pulse plugin, and what a recording keeps when
// the server freezes, kills our stream or loses the recorded device.
#include <gtest/gtest.h>
#include <poll.h>
#include <portaudio.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

#include "capture/capture_engine.h"
#include "capture/pcm_format_note.h"
#include "capture/portaudio/portaudio_host.h"
#include "capture/pulse/pulse_host.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "capture_checks.h"
#include "tone.h"

namespace {

constexpr int kAmplitude = 8000;

class PulseCaptureTest : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the test sound server fixture";
        home.UseAsHome();
    }
    // Plays a tone of `seconds` into a sink and returns when it has been played.
    void Play(const std::string& sink, double frequency, int channels, double seconds = 0.6) {
        std::string wav = home.File(sink + std::to_string(frequency) + ".wav");
        ASSERT_TRUE(WriteToneWav(wav, frequency, seconds, channels, 48000, kAmplitude));
        ProcessResult played = RunProcess({"/usr/bin/paplay", "-d", sink, wav}, {}, 20);
        EXPECT_EQ(played.exitCode, 0) << played.err;
    }
    static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }

    TempDir home;
};

TEST_F(PulseCaptureTest, ListsSourcesMonitorsAndSinksByIdentity) {
    PulseHost host;
    ASSERT_TRUE(host.initialize()) << host.lastError();
    DeviceIndex loopback = FindDevice(host, "Speakers (loopback)");
    DeviceIndex speakers = host.defaultOutputDevice();
    ASSERT_NE(loopback, kNoDevice);
    ASSERT_NE(speakers, kNoDevice);
    EXPECT_EQ(host.deviceInfo(speakers)->name, "Speakers");
    EXPECT_EQ(host.deviceInfo(speakers)->maxOutputChannels, 2);
    EXPECT_EQ(host.deviceInfo(loopback)->loopbackOf, speakers);
    EXPECT_EQ(host.deviceInfo(loopback)->maxInputChannels, 2);
    const AudioDeviceInfo* microphone = host.deviceInfo(host.defaultInputDevice());
    ASSERT_NE(microphone, nullptr);
    EXPECT_EQ(microphone->name, "Microphone");
    EXPECT_EQ(microphone->maxInputChannels, 1);
    EXPECT_EQ(microphone->defaultSampleRate, 48000);

    CaptureEngine engine(host);
    CaptureDevices devices = engine.discoverDevices();
    EXPECT_EQ(devices.microphone, host.defaultInputDevice());
    EXPECT_EQ(devices.loopback, loopback);
    EXPECT_EQ(devices.loopbackRate, 48000);
}

TEST_F(PulseCaptureTest, CallbacksAlwaysGet480Frames) {
    PulseHost host;
    ASSERT_TRUE(host.initialize()) << host.lastError();
    struct Counts {
        std::atomic<int> calls{0}, wrongSize{0};
    } counts;
    StreamParameters input{FindDevice(host, "Speakers (loopback)"), 2, kSampleFormatInt16, 0.01};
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
    Play("speakers", 1000, 2, 0.3);
    EXPECT_TRUE(host.stopStream(stream));
    EXPECT_FALSE(host.isStreamActive(stream));
    int calls = counts.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(counts.calls.load(), calls);  // nothing after stop
    EXPECT_TRUE(host.closeStream(stream));
    EXPECT_GT(calls, 20);
    EXPECT_EQ(counts.wrongSize.load(), 0);
}

TEST_F(PulseCaptureTest, RecordsWhatEachSourceHears) {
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
    PulseHost host;
    CaptureEngine engine(host);
    CaptureDevices devices = engine.discoverDevices();
    ASSERT_NE(devices.microphone, kNoCaptureDevice);
    ASSERT_NE(devices.loopback, kNoCaptureDevice);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sink);
        int device = c.mode == SourceMode::Playback ? devices.loopback : devices.microphone;
        ASSERT_TRUE(engine.start(c.mode, device, devices.loopbackRate)) << engine.lastError();
        Play(c.sink, c.frequency, c.channels);
        Settle();
        EXPECT_TRUE(engine.stop()) << engine.writeError();
        EXPECT_TRUE(engine.status().soundReceived.load());
        EXPECT_GT(engine.status().elapsedSeconds.load(), 0.6);
        std::vector<std::int16_t> pcm = ReadPcm(engine.recordingPath());
        ASSERT_EQ(pcm.size() % c.channels, 0u);
        EXPECT_EQ(pcm.size() % (480 * c.channels), 0u);  // whole callbacks only
        for (int channel = 0; channel < c.channels; ++channel) {
            EXPECT_GT(ToneAmplitude(pcm, c.channels, channel, 48000, c.frequency), kAmplitude / 2);
            EXPECT_LT(ToneAmplitude(pcm, c.channels, channel, 48000, c.other), kAmplitude / 20);
        }
    }
}

TEST_F(PulseCaptureTest, RecordsBothSourcesAtOnceAndMixesThem) {
    PulseHost host;
    CaptureEngine engine(host);
    CaptureDevices devices = engine.discoverDevices();
    ASSERT_TRUE(engine.start(SourceMode::Both, devices.loopback, devices.loopbackRate))
        << engine.lastError();
    std::thread speaker([&] { Play("speakers", 1000, 2); });
    Play("mic_feed", 440, 1);
    speaker.join();
    Settle();
    ASSERT_TRUE(engine.stop()) << engine.writeError();
    EXPECT_EQ(engine.outputChannels(), 2);

    std::vector<std::int16_t> back = ReadPcm(engine.loopbackPath());
    std::vector<std::int16_t> mic = ReadPcm(engine.microphonePath());
    EXPECT_GT(ToneAmplitude(back, 2, 0, 48000, 1000), kAmplitude / 2);
    EXPECT_LT(ToneAmplitude(back, 2, 0, 48000, 440), kAmplitude / 20);
    EXPECT_GT(ToneAmplitude(mic, 1, 0, 48000, 440), kAmplitude / 2);
    EXPECT_LT(ToneAmplitude(mic, 1, 0, 48000, 1000), kAmplitude / 20);

    std::string error;
    ASSERT_TRUE(engine.alignChannels(devices.loopbackRate, &error)) << error;
    std::vector<int> posts;
    ASSERT_TRUE(engine.mixSides([&](int p) { posts.push_back(p); }, &error)) << error;
    ASSERT_FALSE(posts.empty());
    EXPECT_EQ(posts.back(), 30);
    std::vector<std::int16_t> mixed = ReadPcm(engine.recordingPath());
    EXPECT_EQ(mixed.size(), std::max(back.size(), 2 * mic.size()));
    EXPECT_GT(ToneAmplitude(mixed, 2, 1, 48000, 1000), kAmplitude / 3);
    EXPECT_GT(ToneAmplitude(mixed, 2, 1, 48000, 440), kAmplitude / 3);
    PcmFormatNote note;
    ASSERT_TRUE(ReadPcmFormatNote(engine.recordingPath(), &note));
    EXPECT_EQ(note.channels, 2);
    EXPECT_EQ(note.rate, 48000);
}

// What `run` writes to standard error (through the file descriptor, as C libraries do).
std::string StandardErrorOf(const std::function<void()>& run) {
    std::fflush(stderr);
    int saved = dup(2);
    std::FILE* capture = std::tmpfile();
    dup2(fileno(capture), 2);
    run();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::rewind(capture);
    std::string text;
    for (int c; (c = std::fgetc(capture)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(capture);
    return text;
}

TEST_F(PulseCaptureTest, PortAudioReachesTheServerThroughAlsa) {
    // PortAudio's probing of ALSA and JACK fills standard error, but not through the host.
    std::string chatter = StandardErrorOf([] {
        Pa_Initialize();
        Pa_Terminate();
    });
    EXPECT_NE(chatter, "") << "the libraries were quiet anyway; this test proves nothing here";
    PortAudioHost host;
    CaptureEngine engine(host);
    CaptureDevices devices;
    EXPECT_EQ(StandardErrorOf([&] { devices = engine.discoverDevices(); }), "");
    EXPECT_EQ(devices.loopback, kNoCaptureDevice);  // no loopback devices here
    DeviceIndex pulse = FindDevice(host, "pulse");
    ASSERT_NE(pulse, kNoDevice) << "the ALSA pulse plugin device is missing";
    ASSERT_TRUE(engine.start(SourceMode::Microphone, pulse, 48000)) << engine.lastError();
    Play("mic_feed", 440, 1);
    Settle();
    EXPECT_TRUE(engine.stop()) << engine.writeError();
    std::vector<std::int16_t> pcm = ReadPcm(engine.recordingPath());
    const int channels = engine.outputChannels();
    EXPECT_GT(ToneAmplitude(pcm, channels, 0, engine.primarySampleRate(), 440), kAmplitude / 3);
}

TEST_F(PulseCaptureTest, DevicesCommandNamesMicrophoneAndLoopback) {
    std::string pelicap = BinFolder() + "/pelicap";
    if (access(pelicap.c_str(), X_OK) != 0) GTEST_SKIP() << "pelicap is not built here";
    // The PulseAudio host on either server (on the PipeWire stack the native host comes first).
    ProcessResult result = RunProcess({pelicap, "devices"}, {{"PELICAP_AUDIO_HOST", "pulse"}}, 30);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.substr(0, result.out.find('\n', result.out.find('\n') + 1) + 1),
              "microphone: Microphone\nloopback: Speakers (loopback)\n");
    EXPECT_NE(result.out.find("host: PulseAudio"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Microphone (1 channels, 48000 Hz)"), std::string::npos)
        << result.out;

    ProcessResult forced =
        RunProcess({pelicap, "devices"}, {{"PELICAP_AUDIO_HOST", "portaudio"}}, 30);
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_NE(forced.out.find("loopback: none\nhost: PortAudio"), std::string::npos) << forced.out;
    EXPECT_EQ(forced.err, "");  // ALSA's and JACK's chatter stays off standard error
}

using Clock = std::chrono::steady_clock;
// Only a guard against hanging for the server's own 30 s time-out per call; not a speed goal.
constexpr auto kHangGuard = std::chrono::seconds(10);

std::string Pactl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult result = RunProcess(argv, {}, 20);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

// The test server's process, from the PID file beside its socket (see pulse_server.sh).
pid_t TestServerPid() {
    std::string server = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
    const std::string prefix = "unix:", suffix = "/native";
    if (server.rfind(prefix, 0) != 0 || server.size() < prefix.size() + suffix.size()) return 0;
    std::string dir = server.substr(prefix.size(), server.size() - prefix.size() - suffix.size());
    return static_cast<pid_t>(std::atoi(ReadFileText(dir + "/pids").c_str()));
}

// Freezes the test server (SIGSTOP) for its lifetime; it always runs again afterwards, also
// when an assertion leaves the test early.
class FrozenServer {
public:
    FrozenServer() : pid_(TestServerPid()) {
        if (pid_ > 0 && kill(pid_, SIGSTOP) != 0) pid_ = 0;
    }
    ~FrozenServer() {
        if (pid_ > 0) kill(pid_, SIGCONT);
    }
    FrozenServer(const FrozenServer&) = delete;
    FrozenServer& operator=(const FrozenServer&) = delete;
    bool frozen() const { return pid_ > 0; }

private:
    pid_t pid_;
};

TEST_F(PulseCaptureTest, FrozenServerNeitherHangsPauseAndStopNorLosesWhatWasRecorded) {
    struct Case {
        SourceMode mode;
        const char* what;
    };
    const Case cases[] = {{SourceMode::Microphone, "microphone"}, {SourceMode::Both, "both"}};
    PulseHost host;
    CaptureEngine engine(host);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureDevices devices = engine.discoverDevices();  // connects afresh after a freeze
        int device = c.mode == SourceMode::Both ? devices.loopback : devices.microphone;
        ASSERT_TRUE(engine.start(c.mode, device, devices.loopbackRate)) << engine.lastError();
        std::thread speaker([&] {
            if (c.mode == SourceMode::Both) Play("speakers", 1000, 2);
        });
        Play("mic_feed", 440, 1);
        speaker.join();
        Settle();
        {
            FrozenServer frozen;
            ASSERT_TRUE(frozen.frozen());
            Clock::time_point begin = Clock::now();
            engine.pause();
            EXPECT_TRUE(engine.stop()) << engine.writeError();
            EXPECT_LT(Clock::now() - begin, kHangGuard);
        }
        // Nothing came after the freeze, and the caller hears of it.
        EXPECT_TRUE(engine.captureLost());
        const std::string& micFile =
            c.mode == SourceMode::Both ? engine.microphonePath() : engine.recordingPath();
        EXPECT_GT(ToneAmplitude(ReadPcm(micFile), 1, 0, 48000, 440), kAmplitude / 2);
        if (c.mode == SourceMode::Both) {
            EXPECT_GT(ToneAmplitude(ReadPcm(engine.loopbackPath()), 2, 0, 48000, 1000),
                      kAmplitude / 2);
        }
    }
}

TEST_F(PulseCaptureTest, FrozenServerFailsConnectAndOpenInBoundedTime) {
    PulseHost host;
    ASSERT_TRUE(host.initialize()) << host.lastError();
    FrozenServer frozen;
    ASSERT_TRUE(frozen.frozen());

    Clock::time_point begin = Clock::now();
    StreamParameters input{host.defaultInputDevice(), 1, kSampleFormatInt16, 0.01};
    auto ignore = [](const void*, void*, unsigned long, void*) { return kCallbackContinue; };
    EXPECT_EQ(host.openStream(&input, nullptr, 48000, 480, ignore, nullptr), nullptr);
    EXPECT_NE(host.lastError().find("does not answer"), std::string::npos) << host.lastError();
    EXPECT_LT(Clock::now() - begin, kHangGuard);

    begin = Clock::now();
    PulseHost other;
    EXPECT_FALSE(other.initialize());
    EXPECT_NE(other.lastError().find("does not answer"), std::string::npos) << other.lastError();
    EXPECT_LT(Clock::now() - begin, kHangGuard);
}

// A sink loaded for one test and unloaded at its end at the latest.
class TemporarySink {
public:
    TemporarySink(const std::string& name, const std::string& description) {
        std::istringstream(
            Pactl({"load-module", "module-null-sink", "sink_name=" + name, "channels=2",
                   "rate=48000", "sink_properties=device.description=" + description})) >>
            module_;
    }
    ~TemporarySink() { unload(); }
    TemporarySink(const TemporarySink&) = delete;
    TemporarySink& operator=(const TemporarySink&) = delete;
    bool loaded() const { return !module_.empty(); }
    void unload() {
        if (!module_.empty()) Pactl({"unload-module", module_});
        module_.clear();
    }

private:
    std::string module_;
};

TEST_F(PulseCaptureTest, RemovedSpeakersEndTheLoopbackCaptureInsteadOfMovingIt) {
    TemporarySink sink("gone", "Gone");
    ASSERT_TRUE(sink.loaded());
    PulseHost host;
    CaptureEngine engine(host);
    engine.discoverDevices();
    DeviceIndex loopback = FindDevice(host, "Gone (loopback)");
    ASSERT_NE(loopback, kNoDevice);
    ASSERT_TRUE(engine.start(SourceMode::Playback, loopback, 48000)) << engine.lastError();
    // A new null sink renders far ahead until it is woken with the recorder's latency.
    Pactl({"suspend-sink", "gone", "1"});
    Pactl({"suspend-sink", "gone", "0"});
    Play("gone", 1000, 2);
    Settle();
    sink.unload();
    Play("mic_feed", 440, 1);  // the microphone, where a moved stream would end up
    Settle();
    EXPECT_TRUE(engine.captureLost());
    EXPECT_NE(engine.captureLostError().find("computer's sound"), std::string::npos)
        << engine.captureLostError();
    EXPECT_TRUE(engine.stop()) << engine.writeError();
    std::vector<std::int16_t> pcm = ReadPcm(engine.recordingPath());
    EXPECT_GT(ToneAmplitude(pcm, 2, 0, 48000, 1000), kAmplitude / 2);
    EXPECT_LT(ToneAmplitude(pcm, 2, 0, 48000, 440), kAmplitude / 20);
    EXPECT_TRUE(engine.captureLost());
}

// Our record stream on the source `sourceName`, from pactl's listing: its index, and on
// pipewire-pulse the PipeWire node behind it (empty on PulseAudio).
struct ListedStream {
    std::string index, node;
};
ListedStream OurSourceOutputOn(const std::string& sourceName) {
    std::string sourceIndex;
    std::istringstream sources(Pactl({"list", "short", "sources"}));
    for (std::string index, name, rest; sources >> index >> name && std::getline(sources, rest);)
        if (name == sourceName) sourceIndex = index;
    // Blocks of "Source Output #N", "Source: M" and properties such as media.name = "...".
    std::istringstream outputs(Pactl({"list", "source-outputs"}));
    ListedStream current, found;
    bool onSource = false, ours = false;
    for (std::string line; std::getline(outputs, line);) {
        line.erase(0, line.find_first_not_of(" \t"));
        if (line.rfind("Source Output #", 0) == 0) {
            if (ours) found = current;
            current = {line.substr(15), {}};
            onSource = ours = false;
        } else if (line.rfind("Source: ", 0) == 0) {
            onSource = line.substr(8) == sourceIndex;
        } else if (onSource && line == "media.name = \"Pelicap capture\"") {
            ours = true;
        } else if (line.rfind("object.id = \"", 0) == 0) {
            current.node = line.substr(13, line.size() - 14);
        }
    }
    if (ours) found = current;
    return found;
}

// Runs one command of the PulseAudio server's text interface (pactl has no command to kill a
// stream): loads the interface on a socket of `folder`, sends the command, and unloads it. The
// server's answer.
std::string ServerCommand(const std::string& folder, const std::string& command) {
    const std::string socketPath = folder + "/cli";
    std::string module;
    std::istringstream(
        Pactl({"load-module", "module-cli-protocol-unix", "socket=" + socketPath})) >>
        module;
    if (module.empty()) return {};
    std::string answer;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // (Not "exit": that would end the server.) The server answers, sees the end of our
        // input and hangs up; the poll only guards against a hang.
        const std::string text = command + "\n";
        if (write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            shutdown(fd, SHUT_WR) == 0) {
            pollfd ready{fd, POLLIN, 0};
            char buffer[512];
            for (ssize_t n; poll(&ready, 1, 5000) > 0 && (n = read(fd, buffer, sizeof buffer)) > 0;)
                answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    if (fd >= 0) close(fd);
    Pactl({"unload-module", module});
    return answer;
}

// Ends our stream as the server would: on PulseAudio with the text interface's
// kill-source-output, on pipewire-pulse by destroying the stream's PipeWire node. True when the
// server took the command.
bool KillStream(const ListedStream& stream, const std::string& folder) {
    if (stream.node.empty())
        return ServerCommand(folder, "kill-source-output " + stream.index).empty();
    // pw-cli exits 0 either way; a failure shows as an "Error:" line on standard error.
    ProcessResult destroyed = RunProcess({"/usr/bin/pw-cli", "destroy", stream.node}, {}, 20);
    EXPECT_EQ(destroyed.err, "");
    return destroyed.exitCode == 0 && destroyed.err.empty();
}

TEST_F(PulseCaptureTest, KilledStreamIsReportedLostAndWhatCameBeforeIsKept) {
    struct Case {
        SourceMode mode;
        const char* what;
    };
    // In Both mode the microphone is the second side; the loopback side records on.
    const Case cases[] = {{SourceMode::Microphone, "microphone"}, {SourceMode::Both, "both"}};
    PulseHost host;
    CaptureEngine engine(host);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureDevices devices = engine.discoverDevices();
        int device = c.mode == SourceMode::Both ? devices.loopback : devices.microphone;
        ASSERT_TRUE(engine.start(c.mode, device, devices.loopbackRate)) << engine.lastError();
        Play("mic_feed", 440, 1);
        Settle();
        EXPECT_FALSE(engine.captureLost());
        ListedStream output = OurSourceOutputOn("microphone");
        ASSERT_NE(output.index, "");
        EXPECT_TRUE(KillStream(output, home.Path()));
        for (Clock::time_point begin = Clock::now();
             !engine.captureLost() && Clock::now() - begin < kHangGuard;)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(engine.captureLost());
        EXPECT_NE(engine.captureLostError().find("the microphone stopped"), std::string::npos)
            << engine.captureLostError();
        if (c.mode == SourceMode::Both) Play("speakers", 1000, 2);
        Settle();
        engine.pause();
        engine.resume();  // a lost stream does not come back
        engine.pause();
        EXPECT_TRUE(engine.stop()) << engine.writeError();
        EXPECT_TRUE(engine.captureLost());  // still known after the stop

        const std::string& micFile =
            c.mode == SourceMode::Both ? engine.microphonePath() : engine.recordingPath();
        EXPECT_GT(ToneAmplitude(ReadPcm(micFile), 1, 0, 48000, 440), kAmplitude / 2);
        if (c.mode == SourceMode::Both) {
            EXPECT_GT(ToneAmplitude(ReadPcm(engine.loopbackPath()), 2, 0, 48000, 1000),
                      kAmplitude / 2);
        }
    }
    // The next recording starts without the old loss.
    CaptureDevices devices = engine.discoverDevices();
    ASSERT_TRUE(engine.start(SourceMode::Microphone, devices.microphone, devices.loopbackRate));
    EXPECT_FALSE(engine.captureLost());
    EXPECT_TRUE(engine.stop());
    EXPECT_FALSE(engine.captureLost());
}

}  // namespace
