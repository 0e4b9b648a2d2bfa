// pelicap recover: exports the recordings that a crash, a kill or a failed export left behind,
// and prints each new file's full path on standard output; with --list it only lists them.
//
// First it takes an unfinished recording still in the temp folder into recovery/ (see
// session/recovery.h), unless a recording holds the recording lock (then temp/ is that
// recording's). Each recording is exported as its own export would have been: named after its
// start time, into the export folder below the chosen one, a two-source recording mixed first.
// A recovered recording is deleted only once its file is written; a failed one stays.
//
// Defaults are the window's saved format ("type"), quality ("qual") and folder ("route", else
// the music folder).
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/foreground_export.h"
#include "export/output_path.h"
#include "session/recovery.h"
#include "session/saved_choices.h"
#include "settings/output_formats.h"

namespace {

// The window's saved choices (its source is not used), changed by the options.
struct RecoverOptions : SavedChoices {
    bool list = false;
};

int UsageError(const std::string& message) {
    std::fprintf(stderr, "pelicap recover: %s\n", message.c_str());
    PrintUsage("recover");
    return 2;
}

// 0 when the arguments are good, else the exit code of the usage error already reported.
int ParseOptions(int argc, char** argv, RecoverOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--list") {
            options.list = true;
            continue;
        }
        if (i + 1 >= argc || (option != "--format" && option != "--out"))
            return UsageError("unexpected argument '" + std::string(option) + "'");
        const std::string value = argv[++i];
        if (option == "--format") {
            options.formatIndex = OutputFormatIndex(value);
            if (options.formatIndex < 0)
                return UsageError("--format takes mp3, wav, ogg, flac, mp2, m4a, ac3 or wma");
        } else {
            if (value.empty()) return UsageError("--out takes a folder");
            options.folder = value;
        }
    }
    return 0;
}

}  // namespace

int RunRecoverCommand(const AppProfile& /*profile*/, int argc, char** argv) {
    RecoverOptions options;
    static_cast<SavedChoices&>(options) = ReadSavedChoices();
    if (const int usage = ParseOptions(argc, argv, options)) return usage;
    // Before the export's worker thread starts, so that only this thread takes Ctrl-C.
    BlockStopSignals();

    int code = 0;
    if (std::string error; !TakeUnfinishedRecordingFromTemp(error)) {
        std::fprintf(stderr, "pelicap recover: %s\n", error.c_str());
        code = 1;
    }
    const std::vector<RecoveredRecording> recordings = FindRecoveredRecordings();
    if (recordings.empty()) {
        std::fprintf(stderr, "pelicap recover: no interrupted recording to recover\n");
        return code;
    }
    if (options.list) {
        for (const RecoveredRecording& recording : recordings)
            std::printf("%s  %s  %s\n", RecordingStartText(recording.startTime).c_str(),
                        RecordingLengthText(recording.seconds).c_str(), recording.folder.c_str());
        return code;
    }

    const std::string extension(kOutputFormats[options.formatIndex]);
    for (const RecoveredRecording& recording : recordings) {
        ExportRequest request;
        std::string error;
        if (!PrepareRecoveredExport(recording, options.folder, extension, options.kbps, request,
                                    error)) {
            std::fprintf(stderr, "pelicap recover: %s; it stays in %s\n", error.c_str(),
                         recording.folder.c_str());
            code = 1;
            continue;
        }
        const ExportResult result = RunForegroundExport(request);
        NoteExportEnded(request, result);
        if (!result.success) {
            std::fprintf(stderr, "pelicap recover: export failed: %s; the recording stays in %s\n",
                         result.errorText.c_str(), recording.folder.c_str());
            code = 1;
            continue;
        }
        std::printf("%s\n", result.outputPath.c_str());
        std::fflush(stdout);
    }
    return code;
}
