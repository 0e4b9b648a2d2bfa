// pelicap export: a recording with tone bursts at both ends comes back whole in all eight
// formats, and every bad argument gets a clear message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "decoded_audio.h"
#include "export_helpers.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

ProcessResult Pelicap(TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), BinFolder() + "/pelicap");
    return RunProcess(args, {{"XDG_DATA_HOME", dir.File("data")}, {"HOME", dir.File("home")}});
}

}  // namespace

TEST(ExportCommand, BothBurstsComeBackInEveryFormat) {
    struct Format {
        const char* extension;
        int frameSize;      // samples per encoder frame
        int paddingFrames;  // silence added around the recording, in frames
        bool stereoAlways;
    };
    const Format formats[] = {
        {"mp3", 1152, 0, true}, {"wav", 1, 0, false},   {"ogg", 64, 4, true},
        {"flac", 1, 0, false},  {"mp2", 1152, 1, true}, {"m4a", 1024, 0, true},
        {"ac3", 1536, 1, true}, {"wma", 2048, 2, true},
    };
    struct Layout {
        int rate, channels;
    };
    for (const Layout layout : {Layout{44100, 1}, Layout{48000, 2}}) {
        TempDir dir;
        const auto recording = BurstRecording(layout.rate, layout.channels, 1.0);
        ASSERT_TRUE(WritePcm(dir.File("in.pcm"), recording));
        const std::int64_t frames = static_cast<std::int64_t>(recording.size()) / layout.channels;
        const std::int64_t burst = layout.rate / 100;
        for (const Format& format : formats) {
            const std::string out = dir.File(std::string("x.") + format.extension);
            const ProcessResult run =
                Pelicap(dir, {"export", "--rate", std::to_string(layout.rate), "--channels",
                              std::to_string(layout.channels), "--kbps", "128", "--out", out,
                              dir.File("in.pcm")});
            ASSERT_EQ(run.exitCode, 0) << out << ": " << run.err;
            EXPECT_EQ(LastLine(run.out), out);

            const DecodedAudio decoded = DecodeAudioFile(out);
            ASSERT_TRUE(decoded.ok) << out << ": " << decoded.error;
            EXPECT_EQ(decoded.channels, format.stereoAlways ? 2 : layout.channels) << out;
            EXPECT_EQ(decoded.sampleRate, layout.rate) << out;
            // Whole, and at most one frame plus the added silence longer.
            EXPECT_GE(decoded.Frames(), frames) << out;
            EXPECT_LE(decoded.Frames(), frames + format.frameSize * (1 + format.paddingFrames))
                << out;
            // Each burst is heard where it was, give or take the decoder's delay (one frame).
            const std::int64_t slack = format.frameSize;
            EXPECT_GT(Rms(decoded, 0, burst + slack), 0.1) << out << " lost its first burst";
            EXPECT_GT(Rms(decoded, frames - burst, frames + slack), 0.1)
                << out << " lost its last burst";
            EXPECT_LT(Rms(decoded, frames / 4, frames / 2), 0.01) << out;
        }
    }
}

TEST(ExportCommand, FormatOptionNamesABareOutputAndMustMatchAnExtension) {
    TempDir dir;
    ASSERT_TRUE(WritePcm(dir.File("in.pcm"), BurstRecording(8000, 1, 0.5)));
    const ProcessResult bare =
        Pelicap(dir, {"export", "--rate", "8000", "--channels", "1", "--format", "flac", "--out",
                      dir.File("bare"), dir.File("in.pcm")});
    ASSERT_EQ(bare.exitCode, 0) << bare.err;
    EXPECT_EQ(LastLine(bare.out), dir.File("bare.flac"));
    EXPECT_EQ(DecodeAudioFile(dir.File("bare.flac")).codec, "flac");

    const ProcessResult clash =
        Pelicap(dir, {"export", "--rate", "8000", "--channels", "1", "--format", "flac", "--out",
                      dir.File("x.mp3"), dir.File("in.pcm")});
    EXPECT_EQ(clash.exitCode, 2);
    EXPECT_NE(clash.err.find("does not match --format"), std::string::npos) << clash.err;
    EXPECT_FALSE(fs::exists(dir.File("x.mp3")));
}

TEST(ExportCommand, BadArgumentsAndFailuresGiveAMessageAndNoFile) {
    TempDir dir;
    ASSERT_TRUE(WritePcm(dir.File("in.pcm"), BurstRecording(8000, 2, 0.5)));
    const std::string in = dir.File("in.pcm"), out = dir.File("o.mp3");
    const std::string flac = dir.File("o.flac");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {{"--channels", "2", "--out", out, in}, 2, "required"},
        {{"--rate", "8000", "--channels", "3", "--out", out, in}, 2, "--channels"},
        {{"--rate", "8k", "--channels", "2", "--out", out, in}, 2, "--rate"},
        // Rates outside what the encoders take (1 Hz used to resample into gigabytes).
        {{"--rate", "1", "--channels", "2", "--out", out, in}, 2, "8000 to 384000"},
        {{"--rate", "384001", "--channels", "2", "--out", out, in}, 2, "8000 to 384000"},
        // A rate FLAC cannot store (above 65535 Hz only multiples of 10) used to abort with a
        // double free and leave the hidden partial file behind.
        {{"--rate", "96001", "--channels", "2", "--out", flac, in}, 1, "96001 Hz"},
        {{"--rate", "8000", "--channels", "2", "--kbps", "0", "--out", out, in}, 2, "--kbps"},
        {{"--rate", "8000", "--channels", "2", "--format", "aiff", "--out", out, in},
         2,
         "--format"},
        {{"--rate", "8000", "--channels", "2", "--out", out, in, "extra"}, 2, "unexpected"},
        {{"--rate", "8000", "--channels", "2", "--out", out, dir.File("none.pcm")},
         1,
         "cannot read"},
        {{"--rate", "8000", "--channels", "2", "--out", dir.File("no/o.mp3"), in},
         1,
         "cannot create a file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "export");
        const ProcessResult run = Pelicap(dir, args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        // No output and no partial file: only the input (and the program's data folders).
        for (const auto& entry : fs::directory_iterator(dir.Path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "in.pcm" || name == "data" || name == "home")
                << c.message << ": " << name << " left behind";
        }
    }
}

TEST(ExportCommand, CtrlCAbandonsTheExportWithoutAHalfWrittenFile) {
    TempDir dir;
    dir.UseAsHome();  // the child inherits this environment
    // Ten minutes of (sparse) silence: far longer to encode than the wait below.
    const std::string in = dir.File("long.pcm");
    const int fd = ::open(in.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, std::int64_t{48000} * 4 * 600), 0);
    ::close(fd);
    fs::create_directory(dir.File("out"));
    const std::string pelicap = BinFolder() + "/pelicap", out = dir.File("out/x.m4a");
    const char* argv[] = {pelicap.c_str(), "export",    "--rate",   "48000", "--channels", "2",
                          "--out",         out.c_str(), in.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // Once the hidden partial file is there, the export runs (and Ctrl-C is being watched).
    for (int i = 0; i < 400 && fs::is_empty(dir.File("out")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool started = !fs::is_empty(dir.File("out"));
    kill(pid, started ? SIGINT : SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(started) << "the export never started";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(fs::is_empty(dir.File("out")));
}
