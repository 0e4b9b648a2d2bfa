// pelicap toggle | pause | stop | status: the running window's record button (F7/F8), F9 and
// F8, and its state, from outside the window (a desktop shortcut, a script).
//
// Each sends one request over the window's single-instance socket and prints what the window
// answered: the action's result on standard output (exit 0), or why nothing happened on
// standard error (exit 1). Without a window, `toggle` starts one that starts recording once
// it is up (the window command's internal --start-recording option) and waits until it
// records; `pause` and `stop` say that nothing records; `status` prints "state: idle".
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "ui/app/window_control_client.h"
#include "ui/app/window_control_protocol.h"

namespace {

// An action may run a device discovery first (a few seconds at worst, on a frozen server).
constexpr int kActionTimeoutMs = 20000;
constexpr int kStatusTimeoutMs = 5000;
// Start-up includes the service check and perhaps the update prompt.
constexpr int kWindowStartTimeoutMs = 30000;

int Failure(const char* command, const std::string& message) {
    std::fprintf(stderr, "pelicap %s: %s\n", command, message.c_str());
    return 1;
}

// 0 when the command got no arguments, else the usage error's exit code (reported).
int NoArguments(int argc, char** argv) {
    if (argc <= 1) return 0;
    std::fprintf(stderr, "pelicap %s: unexpected argument '%s'\n", argv[0], argv[1]);
    PrintUsage(argv[0]);
    return 2;
}

std::string OwnProgram() {
    char path[PATH_MAX];
    const ssize_t size = readlink("/proc/self/exe", path, sizeof path - 1);
    if (size <= 0) return "pelicap";
    return std::string(path, static_cast<std::size_t>(size));
}

int RunAction(const char* request, int argc, char** argv) {
    if (const int usage = NoArguments(argc, argv)) return usage;
    const WindowAnswer answer = AskWindow(request, kActionTimeoutMs);
    switch (answer.link) {
        case WindowAnswer::Link::NoWindow:
            if (request != std::string_view(window_control::kToggle))
                return Failure(request, "nothing is recording (no window runs)");
            if (std::string error;
                !StartRecordingWindow(OwnProgram(), kWindowStartTimeoutMs, error))
                return Failure(request, error);
            std::printf("recording\n");
            return 0;
        case WindowAnswer::Link::Failed:
            return Failure(request, answer.message);
        case WindowAnswer::Link::Answered:
            break;
    }
    if (!answer.ok) return Failure(request, answer.message);
    std::printf("%s\n", answer.message.c_str());
    return 0;
}

}  // namespace

int RunToggleCommand(const AppProfile& /*profile*/, int argc, char** argv) {
    return RunAction(window_control::kToggle, argc, argv);
}

int RunPauseCommand(const AppProfile& /*profile*/, int argc, char** argv) {
    return RunAction(window_control::kPause, argc, argv);
}

int RunStopCommand(const AppProfile& /*profile*/, int argc, char** argv) {
    return RunAction(window_control::kStop, argc, argv);
}

int RunStatusCommand(const AppProfile& /*profile*/, int argc, char** argv) {
    if (const int usage = NoArguments(argc, argv)) return usage;
    const WindowAnswer answer = AskWindow(window_control::kStatus, kStatusTimeoutMs);
    if (answer.link == WindowAnswer::Link::NoWindow) {
        std::printf("state: idle\nelapsed: 0\nfile: \n");
        return 0;
    }
    if (answer.link == WindowAnswer::Link::Failed || !answer.ok)
        return Failure(window_control::kStatus, answer.message);
    for (const char* name : {"state", "elapsed", "file"})
        std::printf("%s: %s\n", name, answer.Value(name).c_str());
    return 0;
}
