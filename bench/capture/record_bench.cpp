// The whole program recording both sources on a private PulseAudio server:
//   1. CPU of `pelicap record --source both` in its steady state (after a few seconds, before
//      the stop and the export) against two parecord processes recording the same two devices
//      over the same time; goal <= 1.0x. Default 60 s.
//   2. The resident size of the main window recording both sources (offscreen, started and
//      stopped with `pelicap toggle` / `pelicap stop`) at 1 minute and at the end; goal <= 80 MiB
//      and flat. Default 10 minutes.
// Usage: capture_record_bench [cpu-seconds] [window-minutes]   (0 skips a part)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_support.h"
#include "settings/app_profile.h"
#include "settings/settings_store.h"

namespace {

// VmRSS of a running process in MiB.
double ResidentMiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

int CpuPart(const std::string& home, int seconds) {
    const std::string out = home + "/out";
    std::filesystem::create_directories(out);
    const int warmUp = 3;
    const int pelicap = Spawn({PELICAP_PROGRAM, "record", "--source", "both", "--format", "wav",
                               "--out", out, "--duration", std::to_string(seconds + 2 * warmUp)});
    const int peers[] = {Spawn({"parecord", "-d", "speakers.monitor", home + "/back.wav"}),
                         Spawn({"parecord", "-d", "microphone", home + "/mic.wav"})};
    sleep(warmUp);
    const double oursBefore = ProcessCpuSeconds(pelicap);
    double peerBefore = 0;
    for (int pid : peers) peerBefore += ProcessCpuSeconds(pid);
    sleep(static_cast<unsigned>(seconds));
    const double ours = ProcessCpuSeconds(pelicap) - oursBefore;
    double peer = -peerBefore;
    for (int pid : peers) peer += ProcessCpuSeconds(pid);
    for (int pid : peers) Stop(pid, SIGINT);
    Stop(pelicap, SIGINT);
    std::printf(
        "CPU of %d s of a two-source recording (steady state): pelicap record %.3f s, two "
        "parecord %.3f s, ratio %.2fx (goal <= 1.0x)\n",
        seconds, ours, peer, peer > 0 ? ours / peer : 0.0);
    return 0;
}

int WindowPart(const std::string& home, int minutes) {
    const std::string out = home + "/window-out";
    std::filesystem::create_directories(out);
    // The program's start makes the data folder and its settings file; no run may have yet.
    const SettingsStore store(LoadProfile().configPath);
    if (!store.SetSelect(2) /* both sources */ || !store.SetType(1) /* wav */ ||
        !store.SetRoute(out)) {
        std::fprintf(stderr, "cannot write the window's settings to %s\n",
                     store.ConfigPath().c_str());
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int window = Spawn({PELICAP_PROGRAM});
    sleep(3);
    if (Run({PELICAP_PROGRAM, "toggle"}) != 0) {
        std::fprintf(stderr, "the window did not take `pelicap toggle`\n");
        Stop(window, SIGKILL);
        return 1;
    }
    const double atStart = ResidentMiB(window);
    sleep(60);
    const double atOne = ResidentMiB(window);
    if (minutes > 1) sleep(static_cast<unsigned>((minutes - 1) * 60));
    const double atEnd = ResidentMiB(window);
    Run({PELICAP_PROGRAM, "stop"});
    sleep(2);
    Stop(window, SIGTERM);
    std::printf(
        "Resident size of the window recording both sources: %.1f MiB at the start, %.1f MiB "
        "at 1 minute, %.1f MiB at %d minutes (goal <= 80 MiB, flat)\n",
        atStart, atOne, atEnd, minutes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int minutes = argc > 2 ? std::atoi(argv[2]) : 10;
    const std::string home = UsePrivateHome();
    const std::string serverDir = home + "/pulse";
    if (Run({PULSE_SERVER_SCRIPT, "start", serverDir}) != 0) {
        std::fprintf(stderr, "cannot start the private sound server\n");
        return 1;
    }
    setenv("PULSE_SERVER", ("unix:" + serverDir + "/native").c_str(), 1);
    int result = 0;
    if (seconds > 0) result |= CpuPart(home, seconds);
    if (minutes > 0) result |= WindowPart(home, minutes);
    Run({PULSE_SERVER_SCRIPT, "stop", serverDir});
    std::filesystem::remove_all(home);
    return result;
}
