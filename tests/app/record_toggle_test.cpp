// `pelicap record --toggle`: stops this user's running `pelicap record` through its socket and
// returns once that one has exported; with none running (a crashed one's socket file left
// behind included) it records itself.
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app_test_env.h"
#include "decoded_audio.h"
#include "dialog_answerer.h"
#include "settings/data_folders.h"
#include "support/process.h"

extern char** environ;

namespace {

std::string LastLineOf(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    const auto start = trimmed.rfind('\n');
    return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

// `pelicap record ARGS` in the background, its output going to `out` and `err`.
pid_t StartRecord(const std::vector<std::string>& recordArgs, const std::string& out,
                  const std::string& err) {
    std::vector<std::string> args = {
        "/bin/sh", "-c", "exec \"$@\" >" + out + " 2>" + err, "sh", BinFolder() + "/pelicap",
        "record"};
    args.insert(args.end(), recordArgs.begin(), recordArgs.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

double Seconds(const DecodedAudio& audio) {
    return audio.sampleRate ? double(audio.Frames()) / audio.sampleRate : 0;
}

}  // namespace

using RecordToggleTest = AppTest;

TEST_F(RecordToggleTest, StopsTheRunningRecordWhoseFileIsCompleteWhenItReturns) {
    const std::vector<std::string> options = {"--source", "mic",   "--format",
                                              "wav",      "--out", OutputFolder()};
    const std::string socket = DataFolderPath() + "record.sock";
    const pid_t recorder = StartRecord(options, home.File("out.txt"), home.File("err.txt"));
    ASSERT_GT(recorder, 0);
    ASSERT_TRUE(SpinUntil([&] { return std::filesystem::exists(socket); }, 15000))
        << ReadFileText(home.File("err.txt"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    std::vector<std::string> toggle = {BinFolder() + "/pelicap", "record", "--toggle"};
    toggle.insert(toggle.end(), options.begin(), options.end());
    const ProcessResult stopped = RunProcess(toggle, {}, 60);
    // Checked before the recorder is reaped: the file is whole once --toggle returns.
    const std::string path = LastLineOf(stopped.out);
    const DecodedAudio decoded = DecodeAudioFile(path);
    if (stopped.exitCode != 0) kill(recorder, SIGTERM);  // not to wait for it forever
    int status = 0;
    ASSERT_EQ(waitpid(recorder, &status, 0), recorder);
    ASSERT_EQ(stopped.exitCode, 0) << stopped.err;
    ASSERT_TRUE(decoded.ok) << path << ": " << decoded.error;
    EXPECT_GT(Seconds(decoded), 1.0);
    EXPECT_LT(Seconds(decoded), 6.0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFileText(home.File("err.txt"));
    EXPECT_EQ(LastLineOf(ReadFileText(home.File("out.txt"))), path);
    EXPECT_FALSE(std::filesystem::exists(socket)) << "the stopped recording removed its socket";

    // A recording that crashed left its socket file; nobody listens there. --toggle records.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    toggle.insert(toggle.end(), {"--duration", "1"});
    const ProcessResult recorded = RunProcess(toggle, {}, 60);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    const std::string second = LastLineOf(recorded.out);
    EXPECT_NE(second, path);
    const DecodedAudio again = DecodeAudioFile(second);
    ASSERT_TRUE(again.ok) << second << ": " << again.error;
    EXPECT_GT(Seconds(again), 0.5);
    EXPECT_LT(Seconds(again), 3.0);
}
