// The whole cost of recording both sources on a private PipeWire stack (pipewire, wireplumber,
// pipewire-pulse): the CPU of the recorder plus the three daemons, from /proc, over the steady
// state of a recording (after a few seconds, before the stop and the export). In one run, one
// after another on the same stack and devices:
//   1. `pelicap record --source both` on the native PipeWire host;
//   2. two pw-record processes, one on the speakers' monitor and one on the microphone (the
//      peer; goal: 1 is at most 1.0x of it);
//   3. `pelicap record --source both` on the PulseAudio host through pipewire-pulse (what the
//      native host replaces, for comparison).
// Usage: capture_pipewire_bench [seconds]   (default 60)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

double TotalCpuSeconds(const std::vector<int>& pids) {
    double total = 0;
    for (int pid : pids) total += ProcessCpuSeconds(pid);
    return total;
}

// The stack's daemons by role, from the PID file its script writes.
std::map<std::string, int> StackPids(const std::string& dir) {
    std::map<std::string, int> pids;
    std::ifstream file(dir + "/pids");
    std::string role;
    for (int pid; file >> role >> pid;) pids[role] = pid;
    return pids;
}

// Takes over the client environment the stack's script prints (NAME=VALUE lines).
bool UseStackEnvironment(const std::string& dir) {
    const std::string command = std::string(PIPEWIRE_SERVER_SCRIPT) + " env " + dir;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    char line[1024];
    int count = 0;
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        setenv(text.substr(0, equals).c_str(), text.substr(equals + 1).c_str(), 1);
        ++count;
    }
    return pclose(pipe) == 0 && count > 0;
}

struct Measured {
    double recorder = 0, daemons = 0;
    double total() const { return recorder + daemons; }
};

constexpr int kWarmUpSeconds = 3;

// Starts the recorder processes, lets them settle, and measures `seconds` of their CPU and the
// daemons'.
Measured Measure(const std::vector<std::vector<std::string>>& recorders,
                 const std::vector<int>& daemons, int seconds) {
    std::vector<int> pids;
    for (const auto& argv : recorders) pids.push_back(Spawn(argv));
    sleep(kWarmUpSeconds);
    const double recorderBefore = TotalCpuSeconds(pids);
    const double daemonsBefore = TotalCpuSeconds(daemons);
    sleep(static_cast<unsigned>(seconds));
    Measured measured{TotalCpuSeconds(pids) - recorderBefore,
                      TotalCpuSeconds(daemons) - daemonsBefore};
    for (int pid : pids) Stop(pid, SIGINT);
    return measured;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const std::string home = UsePrivateHome();
    const std::string stack = home + "/pipewire";
    if (Run({PIPEWIRE_SERVER_SCRIPT, "start", stack}) != 0 || !UseStackEnvironment(stack)) {
        std::fprintf(stderr, "cannot start the private PipeWire stack\n");
        return 1;
    }
    std::vector<int> daemons;
    for (const char* role : {"pipewire", "wireplumber", "pipewire-pulse"})
        if (int pid = StackPids(stack)[role]; pid > 0) daemons.push_back(pid);

    const std::string out = home + "/out";
    std::filesystem::create_directories(out);
    // The recording outlasts the measurement; SIGINT ends it, and its export, early.
    const std::vector<std::string> pelicap = {
        PELICAP_PROGRAM, "record",
        "--source",      "both",
        "--format",      "wav",
        "--out",         out,
        "--duration",    std::to_string(seconds + 2 * kWarmUpSeconds)};

    unsetenv("PELICAP_AUDIO_HOST");
    const Measured native = Measure({pelicap}, daemons, seconds);
    const Measured peer = Measure({{"pw-record", "--target", "speakers", "-P",
                                    "{ stream.capture.sink = true }", home + "/back.wav"},
                                   {"pw-record", "--target", "microphone", home + "/mic.wav"}},
                                  daemons, seconds);
    setenv("PELICAP_AUDIO_HOST", "pulse", 1);
    const Measured pulse = Measure({pelicap}, daemons, seconds);

    auto line = [&](const char* what, const Measured& m) {
        std::printf("  %-44s %6.3f s (itself %.3f s, daemons %.3f s), %.2fx\n", what, m.total(),
                    m.recorder, m.daemons, peer.total() > 0 ? m.total() / peer.total() : 0.0);
    };
    std::printf(
        "CPU of %d s of a two-source recording on the private PipeWire stack (steady "
        "state, recorder plus pipewire, wireplumber and pipewire-pulse):\n",
        seconds);
    line("pelicap record, native PipeWire host", native);
    line("two pw-record (the peer)", peer);
    line("pelicap record, PulseAudio host", pulse);
    std::printf("  goal: the native host <= 1.0x of two pw-record\n");

    Run({PIPEWIRE_SERVER_SCRIPT, "stop", stack});
    std::filesystem::remove_all(home);
    return 0;
}
