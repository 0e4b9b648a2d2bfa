// Cost of one 480-frame stereo callback of the capture engine (copy, level, elapsed time and,
// once per buffer of kStereoCapacityFrames, the hand-over of a full buffer to the writer),
// beside the plain copy of the same 1,920 bytes. Goal: under 2 us per callback.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "capture/capture_engine.h"
#include "scripted_host.h"

namespace {

std::vector<std::int16_t> Input() {
    std::vector<std::int16_t> input(480 * 2);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::int16_t>(i * 37);
    return input;
}

void EngineCallback(benchmark::State& state) {
    ScriptedHost host({InputDevice("Microphone", 2, 48000)}, 0, kNoDevice);
    CaptureEngine engine(host);
    std::vector<std::int16_t> input = Input();
    engine.start(SourceMode::Microphone, 0, 48000);
    // The blocks go to /dev/null: the hand-over is measured, not the disk.
    symlink("/dev/null", engine.recordingPath().c_str());
    for (auto _ : state) host.invoke(host.streamOn(0), input.data(), nullptr);
    engine.stop();
}

// The peer: the same copy into a rolling position of a buffer as large as the engine's.
void PlainCopy(benchmark::State& state) {
    std::vector<std::int16_t> input = Input();
    auto block = std::make_unique<std::int16_t[]>(kBlockSamples);
    std::size_t position = 0;
    for (auto _ : state) {
        std::memcpy(block.get() + position, input.data(), input.size() * 2);
        position = (position + input.size()) % kBlockSamples;
        benchmark::ClobberMemory();
    }
}

// Keeps the CPU time per iteration of every run, to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) cpuNanoseconds[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> cpuNanoseconds;
};

}  // namespace

BENCHMARK(EngineCallback);
BENCHMARK(PlainCopy);

int main(int argc, char** argv) {
    std::string home = UsePrivateHome();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double engine = reporter.cpuNanoseconds["EngineCallback"];
    double copy = reporter.cpuNanoseconds["PlainCopy"];
    if (engine > 0 && copy > 0)
        std::printf(
            "one 480-frame callback: pelicap %.0f ns, plain copy %.0f ns, ratio %.1fx "
            "(goal under 2000 ns)\n",
            engine, copy, engine / copy);
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}
