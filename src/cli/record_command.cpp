// pelicap record: records from the microphone, what the computer plays, or both, until Ctrl-C,
// SIGTERM, SIGHUP or --duration, then exports the recording as the window would, and prints the new
// file's full path as the last line of standard output.
//
// Defaults are the window's saved choices: source ("select"), format ("type"), quality ("qual",
// (index + 1) × 64 kbit/s) and folder ("route", else the music folder). The per-user recording
// lock is held from the start to the end of the export, so a recording in the window cannot
// empty the temp folder under this one.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "capture/capture_engine.h"
#include "cli/commands.h"
#include "cli/foreground_export.h"
#include "export/output_path.h"
#include "session/recording_session.h"
#include "session/session_texts.h"
#include "settings/data_folders.h"
#include "settings/music_folder.h"
#include "settings/output_formats.h"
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

// Says what went wrong while recording, as it happens; the recording goes on.
void PrintNotices(RecordingSession& session) {
    const SessionNotices notices = session.NewNotices();
    if (!notices.writeFailure.empty())
        std::fprintf(stderr, "pelicap record: %s; what was written will be exported at the stop\n",
                     notices.writeFailure.c_str());
    if (!notices.captureLost.empty())
        std::fprintf(stderr, "pelicap record: %s; it will be exported at the stop\n",
                     notices.captureLost.c_str());
}

double MonotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Waits for SIGINT, SIGTERM or SIGHUP, or until `duration` seconds have passed (0: no limit),
// looking at the recording's health twice a second.
void WaitForStop(double duration, RecordingSession& session) {
    constexpr double kLookSeconds = 0.5;
    const sigset_t signals = StopSignals();
    const double deadline = MonotonicSeconds() + duration;
    for (;;) {
        PrintNotices(session);
        double wait = kLookSeconds;
        if (duration > 0) {
            const double left = deadline - MonotonicSeconds();
            if (left <= 0) return;
            wait = std::min(wait, left);
        }
        const timespec tick{static_cast<time_t>(wait),
                            static_cast<long>(std::fmod(wait, 1.0) * 1e9)};
        if (sigtimedwait(&signals, nullptr, &tick) > 0) return;
    }
}

}  // namespace

int RunRecordCommand(int argc, char** argv) {
    RecordOptions options = SavedChoices();
    if (const int usage = ParseOptions(argc, argv, options)) return usage;

    // Before the capture engine starts its threads, so that only this thread takes Ctrl-C.
    BlockStopSignals();

    RecordingSession session(CaptureEngine::instance());
    const std::string extension(kOutputFormats[options.formatIndex]);
    // The command creates the folder it is given (the window insists on an existing one).
    std::string error;
    if (!EnsureExportFolder(ExportFolderFor(options.folder), error)) return Failure(error);
    if (const SessionReport started = session.Start(options.source, options.folder, options.kbps);
        !started.ok())
        return Failure(CommandLineTextFor(started));
    std::fprintf(stderr, "recording%s; Ctrl-C stops\n",
                 options.duration > 0 ? " for the given duration" : "");

    WaitForStop(options.duration, session);
    PrintNotices(session);
    if (const SessionReport stopped = session.Stop(); !stopped.ok()) {
        std::fprintf(stderr, "%s\n", CommandLineTextFor(stopped).c_str());
        return Failure("nothing was received from the device");
    }

    ExportRequest request;
    if (const SessionReport prepared =
            session.PrepareExport(options.folder, extension, options.kbps, request);
        !prepared.ok()) {
        session.Finish();
        return Failure(CommandLineTextFor(prepared) + "; the recording stays in " +
                       TempFolderPath() + " until the next recording starts");
    }
    const ExportResult result = RunForegroundExport(request);
    session.Finish();
    if (!result.success)
        return Failure("export failed: " + result.errorText + "; the recording stays in " +
                       TempFolderPath() + " until the next recording starts");
    std::printf("%s\n", result.outputPath.c_str());
    if (!session.WriteError().empty())
        return Failure("part of the recording could not be written: " + session.WriteError());
    if (!session.CaptureLost().empty())
        return Failure(session.CaptureLost() + "; the file holds what came before");
    return 0;
}
