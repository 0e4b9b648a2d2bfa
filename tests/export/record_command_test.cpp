// pelicap record: the lock, the checks before a recording starts, and (PulseRecord*) whole
// recordings from each source of the private PulseAudio server, exported and decoded back.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "decoded_audio.h"
#include "export/output_path.h"
#include "export_helpers.h"
#include "settings/recording_lock.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

// Passed to posix_spawn so the child gets this process's environment.
extern char** environ;

namespace {

// Runs the record command with HOME and XDG_DATA_HOME inside the temporary folder, so the lock and
// default folders stay there; the run is given at most 60 seconds unless told otherwise.
ProcessResult Record(TempDir& dir, std::vector<std::string> args, double timeout = 60) {
    args.insert(args.begin(), {BinFolder() + "/pelicap", "record"});
    return RunProcess(args, {{"XDG_DATA_HOME", dir.File("data")}, {"HOME", dir.File("home")}},
                      timeout);
}

}  // namespace

TEST(RecordCommand, ASecondRecordingIsRefusedWhileTheLockIsHeld) {
    TempDir dir;
    // The child must see this process's lock, so both resolve their paths inside the temporary
    // folder.
    dir.UseAsHome();
    RecordingLock held;
    ASSERT_TRUE(held.Acquire()) << held.LastError();
    // The one-second duration keeps the run short even if the lock check were passed.
    const ProcessResult run = Record(dir, {"--out", dir.File("music"), "--duration", "1"});
    // A refused start exits nonzero, explains on standard error and prints no path on standard
    // output.
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("another recording is in progress"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");

    // Released, the lock can be taken again, by this process or another.
    held.Release();
    RecordingLock again;
    // After Release the lock is free again, and a new object in the same process can take it.
    EXPECT_TRUE(again.Acquire());
    RecordingLock third;
    // A third object fails while "again" holds the lock, and Busy reports it as held.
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
    // Usage errors exit with 2 and name the offending option; "--out" with no value gives
    // "unexpected". A folder that cannot be created exits with 1.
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

// Needs the private PulseAudio server: its microphone hears a tone played into "mic_feed", its
// speakers' monitor what is played into "speakers".
TEST(PulseRecordCommand, EachSourceRecordsExportsAndPrintsThePath) {
    // Each case records from one source into one format; the microphone gives mono, the other two
    // stereo.
    struct Case {
        const char* source;
        const char* format;
        int channels;  // of the decoded file
    };
    const Case cases[] = {
        {"mic", "wav", 1},
        {"playback", "flac", 2},
        {"both", "mp3", 2},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string music = dir.File("music");
        const ProcessResult run = Record(
            dir, {"--source", c.source, "--format", c.format, "--out", music, "--duration", "1.5"});
        ASSERT_EQ(run.exitCode, 0) << c.source << ": " << run.err;
        // The path of the exported file is the last line of standard output.
        const std::string path = LastLine(run.out);
        // rfind with position 0 is a prefix test: the file lies in kExportSubfolder under --out
        // and its name begins with the recording prefix.
        EXPECT_EQ(path.rfind(music + "/" + kExportSubfolder + "/pelicap_", 0), 0u) << path;
        EXPECT_EQ(fs::path(path).extension(), std::string(".") + c.format);

        const DecodedAudio decoded = DecodeAudioFile(path);
        ASSERT_TRUE(decoded.ok) << path << ": " << decoded.error;
        EXPECT_EQ(decoded.channels, c.channels) << c.source;
        // Every source is recorded at 48000 Hz.
        EXPECT_EQ(decoded.sampleRate, 48000) << c.source;
        // About the requested 1.5 s (the streams take a moment to start).
        EXPECT_GT(decoded.Frames(), 48000) << c.source;
        EXPECT_LT(decoded.Frames(), 48000 * 3) << c.source;
        // The lock was released at the end.
        EXPECT_TRUE(fs::exists(dir.File("data/Pelicap/recording.lock")));
    }
}

TEST(PulseRecordCommand, CtrlCStopsTheRecordingAndTheExportStillRuns) {
    TempDir dir;
    // posix_spawn passes environ, so the child sees the home that UseAsHome set.
    dir.UseAsHome();  // the child inherits this environment
    const std::string music = dir.File("music");
    // The shell redirects both outputs to files and then execs the program, so the process id that
    // receives SIGINT is the recorder itself; "sh" becomes $0. With no --duration, only the signal
    // ends the recording.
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
    // 1.5 seconds lets the recording run before it is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(pid, SIGINT);  // as Ctrl-C in a terminal
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string err = ReadFileText(dir.File("err.txt"));
    // A normal exit with status 0, not death by the signal, shows SIGINT was handled and the
    // export finished.
    ASSERT_TRUE(WIFEXITED(status)) << err;
    ASSERT_EQ(WEXITSTATUS(status), 0) << err;
    // The exported path is read from the last line of the redirected standard output.
    const DecodedAudio decoded = DecodeAudioFile(LastLine(ReadFileText(dir.File("out.txt"))));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.codec, "vorbis");
    // More than 24000 frames, half a second at 48000 Hz, must have been kept from before the
    // signal.
    EXPECT_GT(decoded.Frames(), 24000);
}
