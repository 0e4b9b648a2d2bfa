// live_export_bench: the time from the stop to the finished file, for a 10-minute recording of
// 48 kHz stereo in each format, with the file encoded while recording against the export after
// the stop (the same recording, exported again as without the live encoder). Goal: live at most
// 0.5 s for every format.
//
// The recording is made over the scripted sound host, delivered faster than real time but never
// faster than the live encoder keeps up with; at the stop the encoder has everything but the
// last half second, which the capture writer had not appended yet, as after a real recording.
//
//   live_export_bench [FORMAT...]     (default: all eight)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "export/output_path.h"
#include "scripted_host.h"
#include "session/recording_session.h"
#include "session/recovery.h"

namespace {

constexpr int kRate = 48000;
constexpr int kCallbackFrames = 480;
constexpr double kSeconds = 600;
// The recording is delivered in slices of this length, each once the encoder has taken the one
// before (well inside its backlog bound).
constexpr double kSliceSeconds = 10;
// What a real recording leaves for after the stop: what the capture writer has not appended yet
// (it appends every half second). Delivered after the encoder has caught up, right before the
// stop.
constexpr double kUnflushedSeconds = 0.5;

class SilentListener : public IExportListener {
public:
    void OnExportProgress(int) override {}
    void OnExportFinished(const ExportResult&) override {}
};

// Music-like content: two tones under a hiss, different on the two channels.
void Fill(std::int16_t* samples, std::size_t count, std::uint64_t first) {
    for (std::size_t i = 0; i < count; i += 2) {
        const double t = static_cast<double>((first + i) / 2) / kRate;
        const auto hiss = static_cast<int>(((first + i) * 2654435761u) >> 22 & 1023) - 512;
        samples[i] = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 440 * t) + hiss);
        samples[i + 1] = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 660 * t) - hiss);
    }
}

struct Times {
    double live = -1, afterStop = -1;
};

Times Measure(const std::string& extension, const std::string& route) {
    Times times;
    ScriptedHost host({InputDevice("Microphone", 2, kRate), OutputDevice("Speakers", 2, kRate)}, 0,
                      1);
    CaptureEngine engine(host);
    RecordingSession session(engine);
    if (!session.Start(SourceMode::Microphone, route, 128, extension).ok() || !session.Live()) {
        std::fprintf(stderr, "%s: the recording did not start\n", extension.c_str());
        return times;
    }
    auto waitUntilEncoded = [&](double seconds) {
        while (!session.Live()->GaveUp() && session.Live()->EncodedSeconds() < seconds)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    const int sliceCallbacks = static_cast<int>(kSliceSeconds * kRate / kCallbackFrames);
    const int tailCallbacks = static_cast<int>(kUnflushedSeconds * kRate / kCallbackFrames);
    const int body = static_cast<int>(kSeconds * kRate / kCallbackFrames) - tailCallbacks;
    for (int done = 0; done < body;) {
        const int slice = std::min(body - done, sliceCallbacks);
        host.deliver(host.streamOn(0), slice, Fill);
        waitUntilEncoded(static_cast<double>(done) * kCallbackFrames / kRate);
        done += slice;
    }
    waitUntilEncoded(static_cast<double>(body) * kCallbackFrames / kRate);
    host.deliver(host.streamOn(0), tailCallbacks, Fill);
    if (session.Live()->GaveUp())
        std::fprintf(stderr, "%s: the live encoder gave up\n", extension.c_str());

    SilentListener listener;
    AudioExporter exporter;
    ExportRequest request;
    const double stopped = WallSeconds();
    session.Stop();
    session.PrepareExport(route, extension, 128, request);
    const ExportResult live = RunExport(request, listener, exporter);
    times.live = WallSeconds() - stopped;
    if (!live.success || !live.live)
        std::fprintf(stderr, "%s: the live file was not used (%s)\n", extension.c_str(),
                     live.errorText.c_str());

    request.finishLive = {};
    request.job.outputPath = route + "/after." + extension;
    const double started = WallSeconds();
    const ExportResult after = RunExport(request, listener, exporter);
    times.afterStop = WallSeconds() - started;
    if (!after.success)
        std::fprintf(stderr, "%s: %s\n", extension.c_str(), after.errorText.c_str());
    NoteExportEnded(request, after);
    session.Finish();
    std::filesystem::remove(live.outputPath);
    std::filesystem::remove(after.outputPath);
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string home = UsePrivateHome();
    const std::string route = home + "/music";
    std::filesystem::create_directories(route);
    std::vector<std::string> formats(argv + 1, argv + argc);
    if (formats.empty()) formats = {"mp3", "wav", "ogg", "flac", "mp2", "m4a", "ac3", "wma"};

    std::printf("stop to finished file, 10-minute 48 kHz stereo recording, 128 kbit/s\n");
    std::printf("%-5s %10s %12s %8s\n", "format", "live_s", "after_stop_s", "goal");
    bool met = true;
    for (const std::string& format : formats) {
        const Times times = Measure(format, route);
        const bool ok = times.live >= 0 && times.live <= 0.5;
        met = met && ok;
        std::printf("%-6s %10.3f %12.3f %8s\n", format.c_str(), times.live, times.afterStop,
                    ok ? "<=0.5" : "MISSED");
        std::fflush(stdout);
    }
    std::filesystem::remove_all(home);
    return met ? 0 : 1;
}
