// pelicap devices and record on the native PipeWire host (PipeWire*, on the private PipeWire
// stack): the host's name, the programs playing now, and one program's sound recorded while
// another plays; and (AppSource*) app:NAME refused where it cannot work.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "decoded_audio.h"
#include "export_helpers.h"
#include "support/process.h"
#include "support/temp_dir.h"

// Passed to posix_spawn, so each pw-play child gets this process's environment, including the
// PIPEWIRE_RUNTIME_DIR that SetUp requires.
extern char** environ;

namespace {

// std::map::insert keeps keys already present, so a caller's own value for XDG_DATA_HOME or HOME
// wins over the folders inside dir. Other keys, such as PELICAP_AUDIO_HOST, are simply added.
ProcessResult Pelicap(TempDir& dir, std::vector<std::string> args,
                      std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), BinFolder() + "/pelicap");
    env.insert({{"XDG_DATA_HOME", dir.File("data")}, {"HOME", dir.File("home")}});
    return RunProcess(args, env, 60);
}

// Plays `frequency` into `sink` for `seconds` in the background, as the program `application`
// (pw-play's stream says so).
pid_t PlayAs(TempDir& dir, const std::string& sink, const std::string& application,
             double frequency, double seconds) {
    // A mono 16-bit sine at amplitude 12000, 48000 samples per second. For example, 4 s gives
    // 192000 samples.
    std::vector<std::int16_t> tone(static_cast<size_t>(48000 * seconds));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * frequency * i / 48000));
    const std::string pcm = dir.File(application + ".pcm"), wav = dir.File(application + ".wav");
    // The raw samples become a 48 kHz mono WAV through ExportPcm before pw-play gets them. If
    // either step fails, -1 is returned and no process is started.
    if (!WritePcm(pcm, tone) || !ExportPcm(pcm, wav, 48000, 1).result.success) return -1;
    // -P sets the stream's properties; application.name is the name that devices lists and that
    // app:NAME matches.
    const std::vector<std::string> args = {"/usr/bin/pw-play",
                                           "--target",
                                           sink,
                                           "-P",
                                           "{ application.name = \"" + application + "\" }",
                                           wav};
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Returns the child's pid, or -1 if spawning failed; the tests assert a positive pid before
    // going on.
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// waitpid reaps the player after SIGTERM so no zombie is left; its exit status is ignored.
void StopPlaying(pid_t player) {
    kill(player, SIGTERM);
    waitpid(player, nullptr, 0);
}

// The amplitude of `frequency` in the first channel (Goertzel), over the loud part.
double ToneAmplitude(const DecodedAudio& audio, double frequency) {
    // The first and last frames whose first-channel sample exceeds 1000 in magnitude bound the
    // measurement, so silence before and after the tone does not dilute the average. If no sample
    // is that loud, the result is 0.
    std::int64_t first = -1, last = -1;
    for (std::int64_t i = 0; i < audio.Frames(); ++i)
        if (std::abs(audio.samples[static_cast<size_t>(i * audio.channels)]) > 1000) {
            if (first < 0) first = i;
            last = i;
        }
    if (first < 0) return 0;
    // w is the tone's angle per sample: 1000 Hz at 48000 Hz is about 0.1309 rad.
    const double w = 2 * M_PI * frequency / audio.sampleRate;
    double s1 = 0, s2 = 0;
    for (std::int64_t i = first; i <= last; ++i) {
        const double s =
            audio.samples[static_cast<size_t>(i * audio.channels)] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // power is the squared magnitude of the DFT term at frequency. For a sine of amplitude A over
    // N samples it is about (A·N/2)², so 2·sqrt(power)/N gives back about A. The max keeps
    // rounding from taking the root of a slightly negative number.
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(last - first + 1);
}

class PipeWireRecordCommand : public testing::Test {
protected:
    // Skips every test of this fixture when PIPEWIRE_RUNTIME_DIR is unset, because they need the
    // private PipeWire stack's sinks and pw-play.
    void SetUp() override {
        if (!std::getenv("PIPEWIRE_RUNTIME_DIR"))
            GTEST_SKIP() << "needs the test PipeWire stack fixture";
    }
    TempDir dir;
};

}  // namespace

TEST_F(PipeWireRecordCommand, DevicesNamesTheHostAndTheProgramsPlaying) {
    const pid_t player = PlayAs(dir, "speakers", "ToneOne", 1000, 4);
    ASSERT_GT(player, 0);
    // The program's stream shows once pw-play has connected.
    ProcessResult run;
    // Polls devices up to 20 times, 100 ms apart, until the stream shows. run keeps the last
    // result either way, so the assertions report what was last seen.
    for (int attempt = 0; attempt < 20; ++attempt) {
        run = Pelicap(dir, {"devices"});
        if (run.out.find("app: ToneOne") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The player is stopped before any assertion, so a failing ASSERT does not leave it running.
    StopPlaying(player);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Everything before the input device list must match exactly: the microphone, loopback and
    // host lines, in this order.
    EXPECT_EQ(run.out.substr(0, run.out.find("input devices:")),
              "microphone: Microphone\nloopback: Speakers (loopback)\nhost: PipeWire\n");
    EXPECT_NE(run.out.find("\napp: ToneOne (pw-cat)\n"), std::string::npos) << run.out;
}

// The microphone hears what is played into "mic_feed" (440 Hz), the speakers' loopback what is
// played into "speakers" (1000 Hz).
TEST_F(PipeWireRecordCommand, EachSourceHoldsItsTones) {
    // A tone counts as heard when its amplitude is above 3000. Comparing the booleans with
    // EXPECT_EQ checks both ways: present where expected and absent elsewhere.
    struct Case {
        const char* source;
        int channels;  // of the decoded file
        bool hearsMicrophone, hearsSpeakers;
    };
    const Case cases[] = {
        {"mic", 1, true, false},
        {"playback", 2, false, true},
        {"both", 2, true, true},
    };
    for (const Case& c : cases) {
        // Both players start fresh in each case, because the previous case stopped them.
        const pid_t voice = PlayAs(dir, "mic_feed", "voice", 440, 4);
        const pid_t music = PlayAs(dir, "speakers", "music", 1000, 4);
        ASSERT_GT(voice, 0);
        ASSERT_GT(music, 0);
        const ProcessResult run = Pelicap(dir, {"record", "--source", c.source, "--format", "wav",
                                                "--out", dir.File("music"), "--duration", "1.5"});
        StopPlaying(voice);
        StopPlaying(music);
        ASSERT_EQ(run.exitCode, 0) << c.source << ": " << run.err;
        const DecodedAudio decoded = DecodeAudioFile(LastLine(run.out));
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.channels, c.channels) << c.source;
        // 1.5 s was requested, so between one and three seconds of 48 kHz frames leaves room for
        // the streams to start.
        EXPECT_GT(decoded.Frames(), 48000) << c.source;
        EXPECT_LT(decoded.Frames(), 48000 * 3) << c.source;
        EXPECT_EQ(ToneAmplitude(decoded, 440) > 3000, c.hearsMicrophone) << c.source;
        EXPECT_EQ(ToneAmplitude(decoded, 1000) > 3000, c.hearsSpeakers) << c.source;
    }
}

TEST_F(PipeWireRecordCommand, AnAppSourceRecordsThatProgramAlone) {
    const pid_t wanted = PlayAs(dir, "speakers", "ToneOne", 1000, 4);
    // ToneTwo plays into the same sink at the same time. app:ToneOne must give its 1000 Hz above
    // 3000 while the 440 Hz stays under 300, a tenth of that threshold.
    const pid_t other = PlayAs(dir, "speakers", "ToneTwo", 440, 4);
    ASSERT_GT(wanted, 0);
    ASSERT_GT(other, 0);
    const ProcessResult run = Pelicap(dir, {"record", "--source", "app:ToneOne", "--format", "wav",
                                            "--out", dir.File("music"), "--duration", "1.5"});
    StopPlaying(wanted);
    StopPlaying(other);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const DecodedAudio decoded = DecodeAudioFile(LastLine(run.out));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.channels, 2);
    EXPECT_GT(decoded.Frames(), 48000);
    EXPECT_GT(ToneAmplitude(decoded, 1000), 3000);
    EXPECT_LT(ToneAmplitude(decoded, 440), 300);
}

// No sound server is needed: the command refuses before it records.
TEST(AppSourceCommand, IsAUsageErrorWithoutANameAndAFailureOffPipeWire) {
    TempDir dir;
    // "app:" with no name after it is a usage error and exits with 2.
    const ProcessResult unnamed = Pelicap(dir, {"record", "--source", "app:"});
    EXPECT_EQ(unnamed.exitCode, 2) << unnamed.err;
    EXPECT_NE(unnamed.err.find("--source app: takes a program's name"), std::string::npos)
        << unnamed.err;
    // With PELICAP_AUDIO_HOST set to pulse, the same kind of source is a runtime failure instead:
    // exit 1 and nothing on stdout.
    const ProcessResult elsewhere =
        Pelicap(dir, {"record", "--source", "app:ToneOne", "--out", dir.File("music")},
                {{"PELICAP_AUDIO_HOST", "pulse"}});
    EXPECT_EQ(elsewhere.exitCode, 1) << elsewhere.err;
    EXPECT_NE(elsewhere.err.find("only on the PipeWire sound host, not on PulseAudio"),
              std::string::npos)
        << elsewhere.err;
    EXPECT_EQ(elsewhere.out, "");
}
