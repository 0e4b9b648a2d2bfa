// pelicap record: records from the microphone, what the computer plays, or both, until Ctrl-C,
// SIGTERM or --duration, then exports the recording as the window would, and prints the new
// file's full path as the last line of standard output.
//
// Defaults are the window's saved choices: source ("select"), format ("type"), quality ("qual",
// (index + 1) × 64 kbit/s) and folder ("route", else the music folder). The per-user recording
// lock is held from the start to the end of the export, so a recording in the window cannot
// empty the temp folder under this one.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "capture/capture_engine.h"
#include "cli/commands.h"
#include "cli/foreground_export.h"
#include "export/output_path.h"
#include "settings/data_folders.h"
#include "settings/music_folder.h"
#include "settings/output_formats.h"
#include "settings/recording_lock.h"
#include "settings/settings_store.h"

namespace {

struct SourceName {
    std::string_view name;
    SourceMode mode;
};
constexpr SourceName kSources[] = {
    {"mic", SourceMode::Microphone},
    {"playback", SourceMode::Playback},
    {"both", SourceMode::Both},
};

struct RecordOptions {
    SourceMode source = SourceMode::Microphone;
    int formatIndex = 0;
    std::int32_t kbps = 64;
    std::string folder;
    double duration = 0;  // seconds; 0 records until a signal
};

int UsageError(const std::string& message) {
    std::fprintf(stderr, "pelicap record: %s\n", message.c_str());
    PrintUsage(true);
    return 2;
}

int Failure(const std::string& message) {
    std::fprintf(stderr, "pelicap record: %s\n", message.c_str());
    return 1;
}

// The window's saved choices; out-of-range indices fall back to the first entry.
RecordOptions SavedChoices() {
    const SettingsStore store;
    RecordOptions options;
    const std::int32_t select = store.GetSelect();
    if (select >= 0 && select < 3) options.source = static_cast<SourceMode>(select);
    const std::int32_t type = store.GetType();
    if (type >= 0 && type < static_cast<int>(kOutputFormats.size())) options.formatIndex = type;
    options.kbps = QualityKbps(std::max(store.GetQual(), 0));
    options.folder = store.GetRoute();
    if (options.folder.empty()) options.folder = DefaultMusicFolder();
    return options;
}

// 0 when the arguments are good, else the exit code of the usage error already reported.
int ParseOptions(int argc, char** argv, RecordOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc) return UsageError("unexpected argument '" + std::string(option) + "'");
        const std::string value = argv[++i];
        if (option == "--source") {
            const SourceName* found = nullptr;
            for (const SourceName& source : kSources)
                if (source.name == value) found = &source;
            if (!found) return UsageError("--source takes mic, playback or both");
            options.source = found->mode;
        } else if (option == "--format") {
            options.formatIndex = OutputFormatIndex(value);
            if (options.formatIndex < 0)
                return UsageError("--format takes mp3, wav, ogg, flac, mp2, m4a, ac3 or wma");
        } else if (option == "--kbps") {
            long kbps = 0;
            if (!ParseIntOption(value.c_str(), 1, 10'000, kbps))
                return UsageError("--kbps takes a bit rate in kbit/s (1 to 10000)");
            options.kbps = static_cast<std::int32_t>(kbps);
        } else if (option == "--out") {
            if (value.empty()) return UsageError("--out takes a folder");
            options.folder = value;
        } else if (option == "--duration") {
            char* end = nullptr;
            options.duration = std::strtod(value.c_str(), &end);
            if (value.empty() || *end || !std::isfinite(options.duration) ||
                options.duration <= 0 || options.duration > 1e7)
                return UsageError("--duration takes a number of seconds above 0");
        } else {
            return UsageError("unexpected argument '" + std::string(option) + "'");
        }
    }
    return 0;
}

// The window's device checks, with its messages.
bool DevicesPresent(SourceMode source, const CaptureDevices& devices) {
    const bool needsMicrophone = source != SourceMode::Playback;
    if (needsMicrophone && devices.microphone == kNoCaptureDevice) {
        std::fputs("没有找到麦克风！\n", stderr);
        return false;
    }
    if (source != SourceMode::Microphone && devices.loopback == kNoCaptureDevice) {
        std::fputs("没有找到扬声器！\n", stderr);
        return false;
    }
    return true;
}

// Waits for SIGINT or SIGTERM, or until `duration` seconds have passed (0: no limit).
void WaitForStop(double duration) {
    const sigset_t signals = StopSignals();
    if (duration <= 0) {
        while (sigwaitinfo(&signals, nullptr) < 0) {
        }
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double deadline = now.tv_sec + now.tv_nsec / 1e9 + duration;
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double left = deadline - (now.tv_sec + now.tv_nsec / 1e9);
        if (left <= 0) return;
        timespec wait{static_cast<time_t>(left), static_cast<long>(std::fmod(left, 1.0) * 1e9)};
        if (sigtimedwait(&signals, nullptr, &wait) > 0) return;
    }
}

}  // namespace

int RunRecordCommand(int argc, char** argv) {
    RecordOptions options = SavedChoices();
    if (const int usage = ParseOptions(argc, argv, options)) return usage;

    // Before the capture engine starts its threads, so that only this thread takes Ctrl-C.
    BlockStopSignals();

    std::string error;
    const std::string folder = ExportFolderFor(options.folder);
    if (!EnsureExportFolder(folder, error)) return Failure(error);

    RecordingLock lock;
    if (!lock.Acquire())
        return Failure(lock.Busy() ? "another recording is in progress (in the window or another "
                                     "pelicap record); try again when it has finished"
                                   : lock.LastError());

    CaptureEngine& engine = CaptureEngine::instance();
    const CaptureDevices devices = engine.discoverDevices();
    if (!DevicesPresent(options.source, devices)) return 1;

    const std::string baseName = RecordingBaseName(std::time(nullptr));
    const int primaryDevice =
        options.source == SourceMode::Microphone ? devices.microphone : devices.loopback;
    if (!engine.start(options.source, primaryDevice, devices.loopbackRate))
        return Failure("cannot start the recording: " + engine.lastError());
    std::fprintf(stderr, "recording%s; Ctrl-C stops\n",
                 options.duration > 0 ? " for the given duration" : "");

    WaitForStop(options.duration);
    engine.pause();
    const bool written = engine.stop();
    if (!engine.status().soundReceived.load()) {
        std::fputs("请确认系统是否存在声音！\n", stderr);
        return Failure("nothing was received from the device");
    }

    // The folder may have gone while recording; the rule creates it again.
    if (!EnsureExportFolder(folder, error)) return Failure(error);
    ExportRequest request;
    request.job.outputPath =
        OutputPathFor(folder, baseName, std::string(kOutputFormats[options.formatIndex]));
    request.job.inputPath = engine.recordingPath();
    request.job.format.sampleRate =
        options.source == SourceMode::Microphone ? devices.microphoneRate : devices.loopbackRate;
    request.job.format.channels = engine.outputChannels() == 1 ? 1 : 2;
    request.kbps = options.kbps;
    if (options.source == SourceMode::Both) {
        request.mixingEngine = &engine;
        request.loopbackRate = devices.loopbackRate;
    }
    const ExportResult result = RunForegroundExport(request);
    if (!result.success)
        return Failure("export failed: " + result.errorText + "; the recording stays in " +
                       TempFolderPath() + " until the next recording starts");
    std::printf("%s\n", result.outputPath.c_str());
    if (!written)
        return Failure("part of the recording could not be written: " + engine.writeError());
    return 0;
}
