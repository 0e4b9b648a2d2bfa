// pelicap export: encodes a raw signed 16-bit little-endian PCM file with the recorder's
// encoders. The format comes from --format or the extension of --out; the bit rate from --kbps
// or the saved quality.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/foreground_export.h"
#include "export/export_job.h"
#include "export/output_path.h"
#include "export/path_helpers.h"
#include "export/unique_path.h"
#include "settings/output_formats.h"
#include "settings/settings_store.h"
#include "settings/text_helpers.h"

namespace {

// Prints the message and the usage line of export on standard error and returns 2, the usage-error
// exit code, so a caller can return its result directly.
int UsageError(const char* message) {
    std::fprintf(stderr, "pelicap export: %s\n", message);
    PrintUsage("export");
    return 2;
}

// The encoders' limits (export/export_job.h): a rate no encoder takes is a usage error here
// rather than a failed (or endless) export.
std::string RateUsage() {
    // The range is built from kMinSampleRate and kMaxSampleRate themselves, so the message always
    // states the limits that ParseIntOption checks.
    return "--rate takes a sample rate in Hz (" + std::to_string(kMinSampleRate) + " to " +
           std::to_string(kMaxSampleRate) + ")";
}

}  // namespace

int RunExportCommand(const AppProfile& /*profile*/, int argc, char** argv) {
    long rate = 0, channels = 0, kbps = 0;
    std::string format, out, input;
    // Each option takes the following argument as its value; an option given last, without a
    // value, fails hasValue and ends in the unexpected-argument error. The first argument not
    // starting with "--" is the input; a second one is an error.
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--rate" && hasValue) {
            if (!ParseIntOption(argv[++i], kMinSampleRate, kMaxSampleRate, rate))
                return UsageError(RateUsage().c_str());
        } else if (option == "--channels" && hasValue) {
            if (!ParseIntOption(argv[++i], kMinChannels, kMaxChannels, channels))
                return UsageError("--channels takes 1 or 2");
        } else if (option == "--kbps" && hasValue) {
            if (!ParseIntOption(argv[++i], 1, 10'000, kbps))
                return UsageError("--kbps takes a bit rate in kbit/s (1 to 10000)");
        } else if (option == "--format" && hasValue) {
            // Lowercased here so that "--format MP3" is accepted and can later be compared with
            // the lowercased extension of --out.
            format = AsciiLowercase(argv[++i]);
            if (OutputFormatIndex(format) < 0)
                return UsageError("--format takes mp3, wav, ogg, flac, mp2, m4a, ac3 or wma");
        } else if (option == "--out" && hasValue) {
            out = argv[++i];
        } else if (!option.starts_with("--") && input.empty()) {
            input = argv[i];
        } else {
            return UsageError(("unexpected argument '" + std::string(option) + "'").c_str());
        }
    }
    // rate, channels and kbps stay 0 unless their option was parsed, so 0 here means the option
    // was not given.
    if (!rate || !channels || out.empty() || input.empty())
        return UsageError("--rate, --channels, --out and an input file are required");

    const SettingsStore store;
    const std::string extension = AsciiLowercase(ExtensionOf(out));
    if (extension.empty()) {
        // A bare name takes the format's extension: --format, else the saved format.
        if (format.empty()) {
            // A saved type outside kOutputFormats falls back to the first format rather than
            // indexing out of range.
            const std::int32_t saved = store.GetType();
            format = std::string(
                kOutputFormats[saved >= 0 && saved < int(kOutputFormats.size()) ? saved : 0]);
        }
        // For example, --out talk with --format wav becomes talk.wav; the extension check below is
        // skipped for such a name.
        out += "." + format;
    } else if (!format.empty() && format != extension) {
        return UsageError("the extension of --out does not match --format");
    }
    // A negative saved quality is raised to 0 before its bit rate is looked up.
    if (!kbps) kbps = QualityKbps(std::max(store.GetQual(), 0));

    const std::int64_t size = QueryFileSize(input);
    if (size < 0) {
        std::fprintf(stderr, "pelicap export: cannot read %s\n", input.c_str());
        return 1;
    }
    // Each sample takes 2 bytes, so a stereo frame is 4 bytes: a 10-byte stereo file holds 2
    // frames and leaves its last 2 bytes out.
    const std::int64_t frameBytes = 2 * channels;
    if (size % frameBytes)
        std::fprintf(stderr,
                     "pelicap export: warning: the last %lld bytes of %s are not a whole "
                     "frame and are left out\n",
                     static_cast<long long>(size % frameBytes), input.c_str());

    std::error_code ec;
    // When absolute() fails, ec is set and the path is kept as the user gave it.
    const std::string outputPath = std::filesystem::absolute(out, ec).lexically_normal().string();
    ExportRequest request;
    request.job.outputPath = ec ? out : outputPath;
    request.job.inputPath = input;
    request.job.format = {static_cast<std::int32_t>(rate), 16, static_cast<std::int32_t>(channels)};
    request.kbps = static_cast<std::int32_t>(kbps);

    // Blocked before the worker thread exists, so the thread inherits the mask and the stop
    // signals wait for sigtimedwait instead of ending the process mid-export.
    BlockStopSignals();
    const ExportResult result = RunForegroundExport(request);
    if (!result.success) {
        std::fprintf(stderr, "pelicap export: %s\n", result.errorText.c_str());
        return 1;
    }
    // Only the final path goes to standard output, so a script can capture it.
    std::printf("%s\n", result.outputPath.c_str());
    return 0;
}
