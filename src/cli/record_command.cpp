// pelicap record: records from the microphone, what the computer plays, or both, until Ctrl-C,
// SIGTERM, SIGHUP or --duration, then exports the recording as the window would, and prints the new
// file's full path as the last line of standard output.
//
// Defaults are the window's saved choices: source ("select"), format ("type"), quality ("qual",
// (index + 1) × 64 kbit/s) and folder ("route", else the music folder). The per-user recording
// lock is held from the start to the end of the export, so a recording in the window cannot
// empty the temp folder under this one.
//
// --source app:NAME records only the program NAME's sound (as `pelicap devices` lists it) where
// playback would record everything played; only the PipeWire host can, elsewhere it fails.
//
// With --toggle it first asks this user's running `pelicap record` to stop (record_control.h);
// when one took the request, it waits until that one has exported, prints its file and exits
// with its outcome. Otherwise it records as without the option.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "capture/capture_engine.h"
#include "capture/pipewire/pipewire_host.h"
#include "cli/commands.h"
#include "cli/foreground_export.h"
#include "cli/record_control.h"
#include "export/output_path.h"
#include "session/recording_session.h"
#include "session/recovery.h"
#include "session/saved_choices.h"
#include "session/session_texts.h"
#include "settings/data_folders.h"
#include "settings/local_socket.h"  // MonotonicMs
#include "settings/output_formats.h"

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
constexpr std::string_view kApplicationSource = "app:";

// The window's saved choices, changed by the options, and what only the command has.
struct RecordOptions : SavedChoices {
    std::string application;  // app:NAME: the program whose sound alone is recorded
    double duration = 0;      // seconds; 0 records until a signal
    bool toggle = false;      // stop the running recording instead, if there is one
};

int UsageError(const std::string& message) {
    std::fprintf(stderr, "pelicap record: %s\n", message.c_str());
    PrintUsage("record");
    return 2;
}

int Failure(const std::string& message) {
    std::fprintf(stderr, "pelicap record: %s\n", message.c_str());
    return 1;
}

// 0 when the arguments are good, else the exit code of the usage error already reported.
int ParseOptions(int argc, char** argv, RecordOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--toggle") {
            options.toggle = true;
            continue;
        }
        if (i + 1 >= argc) return UsageError("unexpected argument '" + std::string(option) + "'");
        const std::string value = argv[++i];
        if (option == "--source" && value.rfind(kApplicationSource, 0) == 0) {
            options.application = value.substr(kApplicationSource.size());
            if (options.application.empty())
                return UsageError(
                    "--source app: takes a program's name, as `pelicap devices` "
                    "lists it");
            options.source = SourceMode::Playback;
        } else if (option == "--source") {
            const SourceName* found = nullptr;
            for (const SourceName& source : kSources)
                if (source.name == value) found = &source;
            if (!found) return UsageError("--source takes mic, playback, both or app:NAME");
            options.source = found->mode;
            options.application.clear();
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
    // What the capture did to keep going, and the warnings as they start and clear.
    const char* lines[] = {
        notices.deviceSwitched ? kDeviceSwitchedLine : nullptr,
        notices.reconnected ? kReconnectedLine : nullptr,
        notices.noSound == WarningChange::Started   ? kNoSoundLine
        : notices.noSound == WarningChange::Cleared ? kSoundAgainLine
                                                    : nullptr,
        notices.clipping == WarningChange::Started   ? kClippingLine
        : notices.clipping == WarningChange::Cleared ? kClippingEndedLine
                                                     : nullptr,
    };
    for (const char* line : lines)
        if (line) std::fprintf(stderr, "pelicap record: %s\n", line);
}

// Waits for SIGINT, SIGTERM or SIGHUP, a stop request of `record --toggle`, or until `duration`
// seconds have passed (0: no limit), looking at the recording's health and the requests ten
// times a second.
void WaitForStop(double duration, RecordingSession& session, RecordStopListener& listener) {
    constexpr double kLookSeconds = 0.1;
    const sigset_t signals = StopSignals();
    const double deadline = MonotonicMs() / 1000.0 + duration;
    for (;;) {
        PrintNotices(session);
        if (listener.StopAsked()) return;
        double wait = kLookSeconds;
        if (duration > 0) {
            const double left = deadline - MonotonicMs() / 1000.0;
            if (left <= 0) return;
            wait = std::min(wait, left);
        }
        const timespec tick{static_cast<time_t>(wait),
                            static_cast<long>(std::fmod(wait, 1.0) * 1e9)};
        if (sigtimedwait(&signals, nullptr, &tick) > 0) return;
    }
}

// Records and exports; `outputPath` gets the file written. The listener takes stop requests
// while the recording runs.
int Record(const RecordOptions& options, RecordStopListener& listener, std::string& outputPath) {
    // Before the capture engine starts its threads, so that only this thread takes Ctrl-C.
    BlockStopSignals();

    RecordingSession session(CaptureEngine::instance());
    // One program's sound: the PipeWire host lists it as the default output's loopback, so the
    // session and the engine record it as they would the computer's sound.
    PipeWireHost* pipewire = dynamic_cast<PipeWireHost*>(&session.Engine().host());
    if (!options.application.empty()) {
        if (!pipewire)
            return Failure("--source app:" + options.application +
                           " records one program's sound only on the PipeWire sound host, not on " +
                           session.Engine().host().name());
        pipewire->captureApplication(options.application);
    }
    const std::string extension(kOutputFormats[options.formatIndex]);
    // The command creates the folder it is given (the window insists on an existing one).
    std::string error;
    if (!EnsureExportFolder(ExportFolderFor(options.folder), error)) return Failure(error);
    // Encoded while recording, so the file is ready soon after the stop.
    if (const SessionReport started =
            session.Start(options.source, options.folder, options.kbps, extension);
        !started.ok())
        return Failure(CommandLineTextFor(started));
    // Only now, holding the recording lock: see record_control.h.
    if (std::string why; !listener.Listen(why))
        std::fprintf(stderr, "pelicap record: %s; record --toggle cannot stop this recording\n",
                     why.c_str());
    if (!options.application.empty()) {
        const auto& playing = pipewire->playingApplications();
        const bool plays = std::any_of(playing.begin(), playing.end(), [&](const auto& app) {
            return app.name == options.application || app.binary == options.application;
        });
        if (!plays)
            std::fprintf(stderr,
                         "pelicap record: no program named %s plays now; silence is recorded "
                         "until it does\n",
                         options.application.c_str());
    }
    std::fprintf(stderr, "recording%s; Ctrl-C stops\n",
                 options.duration > 0 ? " for the given duration" : "");

    WaitForStop(options.duration, session, listener);
    listener.StopListening();  // before the lock goes with Finish()
    PrintNotices(session);
    if (const SessionReport stopped = session.Stop(); !stopped.ok()) {
        std::fprintf(stderr, "%s\n", CommandLineTextFor(stopped).c_str());
        return Failure("nothing was received from the device");
    }
    if (const double gap = session.Engine().events().gapSeconds; gap > 0)
        std::fprintf(stderr, "pelicap record: %s\n", CommandLineGapText(gap).c_str());

    ExportRequest request;
    if (const SessionReport prepared =
            session.PrepareExport(options.folder, extension, options.kbps, request);
        !prepared.ok()) {
        session.Finish();
        return Failure(CommandLineTextFor(prepared) + "; the recording stays in " +
                       TempFolderPath() + "; `pelicap recover` exports it");
    }
    const ExportResult result = RunForegroundExport(request);
    NoteExportEnded(request, result);
    session.Finish();
    if (!result.success)
        return Failure("export failed: " + result.errorText + "; the recording stays in " +
                       TempFolderPath() + "; `pelicap recover` exports it");
    std::printf("%s\n", result.outputPath.c_str());
    outputPath = result.outputPath;
    if (!session.WriteError().empty())
        return Failure("part of the recording could not be written: " + session.WriteError());
    if (!session.CaptureLost().empty())
        return Failure(session.CaptureLost() + "; the file holds what came before");
    return 0;
}

}  // namespace

int RunRecordCommand(const AppProfile& /*profile*/, int argc, char** argv) {
    RecordOptions options;
    static_cast<SavedChoices&>(options) = ReadSavedChoices();
    if (const int usage = ParseOptions(argc, argv, options)) return usage;
    if (options.toggle) {
        const RecordStopResult stopped = StopRunningRecording();
        if (!stopped.error.empty()) return Failure(stopped.error);
        if (stopped.found) {
            if (!stopped.outputPath.empty()) std::printf("%s\n", stopped.outputPath.c_str());
            if (stopped.exitCode != 0)
                return Failure("the running recording was stopped and ended with exit code " +
                               std::to_string(stopped.exitCode) + " (its own output says why)");
            return 0;
        }
    }
    RecordStopListener listener;
    std::string outputPath;
    const int code = Record(options, listener, outputPath);
    listener.Finish(code, outputPath);
    return code;
}
