// pelicap record: the lock, the checks before a recording starts, and (PulseRecord*) whole
// recordings from each source of the private PulseAudio server, exported and decoded back.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

#include "decoded_audio.h"
#include "export/output_path.h"
#include "export_helpers.h"
#include "session/session_texts.h"
#include "settings/recording_lock.h"
#include "support/process.h"
#include "support/sound_server.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

// The PulseAudio host on either test server (on the PipeWire stack the native host would come
// first; its own cases are in pipewire_record_test.cpp).
ProcessResult Record(TempDir& dir, std::vector<std::string> args, double timeout = 60) {
    args.insert(args.begin(), {BinFolder() + "/pelicap", "record"});
    return RunProcess(args,
                      {{"XDG_DATA_HOME", dir.File("data")},
                       {"HOME", dir.File("home")},
                       {"PELICAP_AUDIO_HOST", "pulse"}},
                      timeout);
}

}  // namespace

TEST(RecordCommand, ASecondRecordingIsRefusedWhileTheLockIsHeld) {
    TempDir dir;
    dir.UseAsHome();
    RecordingLock held;
    ASSERT_TRUE(held.Acquire()) << held.LastError();
    const ProcessResult run = Record(dir, {"--out", dir.File("music"), "--duration", "1"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("another recording is in progress"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");

    // Released, the lock can be taken again, by this process or another.
    held.Release();
    RecordingLock again;
    EXPECT_TRUE(again.Acquire());
    RecordingLock third;
    EXPECT_FALSE(third.Acquire());
    EXPECT_TRUE(third.Busy());
}

TEST(RecordCommand, BadArgumentsAndAnUncreatableFolderStopBeforeRecording) {
    TempDir dir;
    WriteFileText(dir.File("file"), "x");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {{"--source", "radio"}, 2, "--source"},
        {{"--format", "aiff"}, 2, "--format"},
        {{"--kbps", "-5"}, 2, "--kbps"},
        {{"--duration", "0"}, 2, "--duration"},
        {{"--duration", "abc"}, 2, "--duration"},
        {{"--out"}, 2, "unexpected"},
        {{"--out", dir.File("file"), "--duration", "1"}, 1, "cannot create the folder"},
    };
    for (const Case& c : cases) {
        const ProcessResult run = Record(dir, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

namespace {

// Plays `frequency` into a sink of the private server for `seconds`, in the background.
pid_t PlayTone(TempDir& dir, const std::string& sink, double frequency, double seconds) {
    std::vector<std::int16_t> tone(static_cast<size_t>(48000 * seconds));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * frequency * i / 48000));
    const std::string pcm = dir.File(sink + ".pcm"), wav = dir.File(sink + ".wav");
    if (!WritePcm(pcm, tone) || !ExportPcm(pcm, wav, 48000, 1).result.success) return -1;
    const std::vector<std::string> args = {"/usr/bin/paplay", "-d", sink, wav};
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// The amplitude of `frequency` in the first channel (Goertzel), over the loud part.
double ToneAmplitude(const DecodedAudio& audio, double frequency) {
    std::int64_t first = -1, last = -1;
    for (std::int64_t i = 0; i < audio.Frames(); ++i)
        if (std::abs(audio.samples[static_cast<size_t>(i * audio.channels)]) > 1000) {
            if (first < 0) first = i;
            last = i;
        }
    if (first < 0) return 0;
    const double w = 2 * M_PI * frequency / audio.sampleRate;
    double s1 = 0, s2 = 0;
    for (std::int64_t i = first; i <= last; ++i) {
        const double s =
            audio.samples[static_cast<size_t>(i * audio.channels)] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(last - first + 1);
}

}  // namespace

// Needs the private PulseAudio server: its microphone hears what is played into "mic_feed"
// (440 Hz here), its speakers' monitor what is played into "speakers" (1000 Hz).
TEST(PulseRecordCommand, EachSourceRecordsExportsAndPrintsThePath) {
    struct Case {
        const char* source;
        const char* format;
        int channels;  // of the decoded file
        bool hearsMicrophone, hearsSpeakers;
    };
    const Case cases[] = {
        {"mic", "wav", 1, true, false},
        {"playback", "flac", 2, false, true},
        {"both", "mp3", 2, true, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const pid_t voice = PlayTone(dir, "mic_feed", 440, 4);
        const pid_t music = PlayTone(dir, "speakers", 1000, 4);
        ASSERT_GT(voice, 0);
        ASSERT_GT(music, 0);
        const std::string folder = dir.File("music");
        const ProcessResult run = Record(dir, {"--source", c.source, "--format", c.format, "--out",
                                               folder, "--duration", "1.5"});
        for (pid_t player : {voice, music}) {
            kill(player, SIGTERM);
            waitpid(player, nullptr, 0);
        }
        ASSERT_EQ(run.exitCode, 0) << c.source << ": " << run.err;
        const std::string path = LastLine(run.out);
        EXPECT_EQ(path.rfind(folder + "/" + kExportSubfolder + "/pelicap_", 0), 0u) << path;
        EXPECT_EQ(fs::path(path).extension(), std::string(".") + c.format);

        const DecodedAudio decoded = DecodeAudioFile(path);
        ASSERT_TRUE(decoded.ok) << path << ": " << decoded.error;
        EXPECT_EQ(decoded.channels, c.channels) << c.source;
        EXPECT_EQ(decoded.sampleRate, 48000) << c.source;
        // About the requested 1.5 s (the streams take a moment to start).
        EXPECT_GT(decoded.Frames(), 48000) << c.source;
        EXPECT_LT(decoded.Frames(), 48000 * 3) << c.source;
        EXPECT_EQ(ToneAmplitude(decoded, 440) > 3000, c.hearsMicrophone) << c.source;
        EXPECT_EQ(ToneAmplitude(decoded, 1000) > 3000, c.hearsSpeakers) << c.source;
    }
}

// Ctrl-C, a logout's SIGTERM and a closed terminal's (or dropped SSH connection's) SIGHUP all
// stop the recording, and what was recorded is exported.
TEST(PulseRecordCommand, EachStopSignalEndsTheRecordingAndTheExportStillRuns) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        dir.UseAsHome();  // the child inherits this environment
        const std::string music = dir.File("music");
        const std::vector<std::string> args = {
            "/bin/sh",
            "-c",
            "exec \"$@\" >" + dir.File("out.txt") + " 2>" + dir.File("err.txt"),
            "sh",
            BinFolder() + "/pelicap",
            "record",
            "--source",
            "playback",
            "--format",
            "ogg",
            "--out",
            music};
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::string err = ReadFileText(dir.File("err.txt"));
        ASSERT_TRUE(WIFEXITED(status)) << err;
        ASSERT_EQ(WEXITSTATUS(status), 0) << err;
        EXPECT_EQ(err.find("abandoning"), std::string::npos) << err;
        const DecodedAudio decoded = DecodeAudioFile(LastLine(ReadFileText(dir.File("out.txt"))));
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.codec, "vorbis");
        EXPECT_GT(decoded.Frames(), 24000);
    }
}

// The names have one-second resolution: recordings that start within one second each keep
// their own file.
TEST(PulseRecordCommand, QuickRecordingsInTheSameSecondEachKeepTheirFile) {
    TempDir dir;
    const std::string folder = dir.File("music");
    std::set<std::string> paths;
    constexpr int kRecordings = 3;
    for (int i = 0; i < kRecordings; ++i) {
        const ProcessResult run = Record(
            dir, {"--source", "playback", "--format", "wav", "--out", folder, "--duration", "0.2"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        paths.insert(LastLine(run.out));
    }
    EXPECT_EQ(paths.size(), static_cast<std::size_t>(kRecordings));
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder + "/" + kExportSubfolder)) {
        EXPECT_TRUE(paths.count(entry.path().string())) << entry.path();
        ++files;
    }
    EXPECT_EQ(files, static_cast<std::size_t>(kRecordings));
}

namespace {

std::string PactlOut(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult run = RunProcess(argv, {}, 15);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out.substr(0, run.out.find('\n'));
}

// A sink loaded for one test and made the default output; gone again when the test ends.
class TemporarySpeakers {
public:
    TemporarySpeakers()
        : module_(PactlOut({"load-module", "module-null-sink", "sink_name=gone", "channels=2",
                            "rate=48000", "sink_properties=device.description=Gone"})) {
        PactlOut({"set-default-sink", "gone"});
        reader_ = std::make_unique<LowLatencyReader>("gone");
    }
    ~TemporarySpeakers() {
        Remove();
        PactlOut({"set-default-sink", "speakers"});
    }
    void Remove() {
        reader_.reset();
        if (!module_.empty()) PactlOut({"unload-module", module_});
        module_.clear();
    }

private:
    std::string module_;
    std::unique_ptr<LowLatencyReader> reader_;
};

}  // namespace

// The speakers go away while `pelicap record` records what they play: the recording moves to
// the speakers the server plays on now, says so as it happens, and the file is as long as the
// recording.
TEST(PulseRecordCommand, RemovedSpeakersAreFollowedAndTold) {
    TempDir dir;
    TemporarySpeakers speakers;
    const std::string folder = dir.File("music");
    ProcessResult run;
    std::thread recording([&] {
        run = Record(
            dir, {"--source", "playback", "--format", "wav", "--out", folder, "--duration", "5"});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    speakers.Remove();
    recording.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(kDeviceSwitchedLine), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("stopped by itself"), std::string::npos) << run.err;
    const DecodedAudio decoded = DecodeAudioFile(LastLine(run.out));
    ASSERT_TRUE(decoded.ok) << decoded.error << "\n" << run.err;
    EXPECT_NEAR(static_cast<double>(decoded.Frames()) / 48000, 5.0, 0.15);
}

// Needs the private PulseAudio server. A recording killed outright (no export, no clean-up)
// keeps what reached the disk, and `pelicap recover` exports it: the tone up to about the last
// second before the kill, named after the recording's start; the recovered copy then goes.
TEST(PulseRecoverCommand, AKilledRecordingIsExportedUpToItsLastSecond) {
    TempDir dir;
    dir.UseAsHome();  // the children inherit this environment
    const pid_t voice = PlayTone(dir, "mic_feed", 440, 8);
    ASSERT_GT(voice, 0);
    const std::string pelicap = BinFolder() + "/pelicap";
    const std::string music = dir.File("music");
    const std::vector<std::string> args = {pelicap,    "record", "--source", "mic",
                                           "--format", "wav",    "--out",    music};
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    kill(voice, SIGTERM);
    waitpid(voice, nullptr, 0);

    const ProcessResult listed = RunProcess({pelicap, "recover", "--list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("/Pelicap/recovery/"), std::string::npos) << listed.out;

    const ProcessResult recovered =
        RunProcess({pelicap, "recover", "--format", "wav", "--out", music});
    ASSERT_EQ(recovered.exitCode, 0) << recovered.err;
    const std::string path = LastLine(recovered.out);
    EXPECT_EQ(path.rfind(music + "/" + kExportSubfolder + "/pelicap_", 0), 0u) << path;
    const DecodedAudio decoded = DecodeAudioFile(path);
    ASSERT_TRUE(decoded.ok) << path << ": " << decoded.error;
    // 3 s less the start of the stream and at most the last second: well over 1.5 s. Without
    // the writer's flushes the killed recording left nothing at all.
    EXPECT_GT(decoded.Frames(), 48000 * 3 / 2);
    EXPECT_LT(decoded.Frames(), 48000 * 3);
    EXPECT_GT(ToneAmplitude(decoded, 440), 3000);

    // Exported: nothing is left to recover.
    const ProcessResult again = RunProcess({pelicap, "recover", "--list"});
    EXPECT_EQ(again.out, "");
}
