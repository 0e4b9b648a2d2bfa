// CPU of a 20-second two-source recording (loopback and microphone at once) against two
// parecord processes recording the same two devices over the same 20 seconds, side by side on
// a private PulseAudio server.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench_support.h"
#include "capture/capture_engine.h"
#include "capture/pulse/pulse_host.h"

int main(int argc, char** argv) {
    // atoi gives 0 for a non-numeric argument, which records for no time.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    std::string home = UsePrivateHome();
    std::string serverDir = home + "/pulse";
    if (Run({PULSE_SERVER_SCRIPT, "start", serverDir}) != 0) {
        std::fprintf(stderr, "cannot start the private sound server\n");
        return 1;
    }
    // Set after the server is up and before PulseHost and the parecord children start, so all of
    // them connect to the private server.
    setenv("PULSE_SERVER", ("unix:" + serverDir + "/native").c_str(), 1);

    PulseHost host;
    CaptureEngine engine(host);
    CaptureDevices devices = engine.discoverDevices();
    int result = 0;
    if (devices.microphone == kNoCaptureDevice || devices.loopback == kNoCaptureDevice) {
        std::fprintf(stderr, "the private server offers no microphone or loopback\n");
        result = 1;
    } else {
        // Both baselines come before any recording starts, so only this run's work is counted.
        double childrenBefore = CpuSeconds(true);
        double selfBefore = CpuSeconds();
        engine.start(SourceMode::Both, devices.loopback, devices.loopbackRate);
        int peers[] = {Spawn({"parecord", "-d", "speakers.monitor", home + "/back.wav"}),
                       Spawn({"parecord", "-d", "microphone", home + "/mic.wav"})};
        sleep(static_cast<unsigned>(seconds));
        for (int pid : peers)
            if (pid > 0) kill(pid, SIGINT);
        engine.stop();
        // Covers every thread of this process, including those of PulseHost.
        double ours = CpuSeconds() - selfBefore;
        for (int pid : peers)
            if (pid > 0) waitpid(pid, nullptr, 0);
        // Read only after the waits, because children count in RUSAGE_CHILDREN only once reaped.
        double peer = CpuSeconds(true) - childrenBefore;
        std::printf(
            "CPU of a %d-second two-source recording: pelicap %.3f s, two parecord "
            "%.3f s, ratio %.2fx (goal <= 1.0x)\n",
            seconds, ours, peer, peer > 0 ? ours / peer : 0.0);
    }
    // Runs whether or not the devices were found, so the server never outlives the benchmark.
    Run({PULSE_SERVER_SCRIPT, "stop", serverDir});
    std::filesystem::remove_all(home);
    return result;
}
