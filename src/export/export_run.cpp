#include "export/export_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "export/path_helpers.h"
#include "export/unique_path.h"
#include "settings/debug_trace.h"

namespace {

constexpr int kMaxNameAttempts = 9999;

// rename() that fails with EEXIST instead of replacing `to`. Where the file system cannot
// rename without replacing, a hard link claims the name (it fails when the name exists); where
// it has no hard links either (FAT), an exclusively created placeholder does, which the
// rename then replaces.
bool MoveWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    const int error = errno;
    ::unlink(to.c_str());
    errno = error;
    return false;
}

// Moves the finished partial file to the output name. With `keepExisting` an existing file is
// never replaced: the first free name of "<stem>", "<stem>-2", "<stem>-3", ... is claimed
// atomically. Returns the name taken, or the empty text with `error` set.
std::string ClaimOutputName(const std::string& partialPath, const std::string& outputPath,
                            bool keepExisting, std::string& error) {
    if (!keepExisting) {
        if (std::rename(partialPath.c_str(), outputPath.c_str()) == 0) return outputPath;
        error = "cannot write " + outputPath + ": " + std::strerror(errno);
        return {};
    }
    const std::string extension = ExtensionOf(outputPath);
    const std::string stem = DirectoryOf(outputPath) + StemOf(outputPath);
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const std::string candidate = attempt == 1 ? outputPath
                                                   : stem + "-" + std::to_string(attempt) +
                                                         (extension.empty() ? "" : "." + extension);
        if (MoveWithoutReplacing(partialPath, candidate)) return candidate;
        if (errno != EEXIST) {
            error = "cannot write " + candidate + ": " + std::strerror(errno);
            return {};
        }
    }
    error = "cannot write " + outputPath + ": every name up to -" +
            std::to_string(kMaxNameAttempts) + " is taken";
    return {};
}

// The file encoded while recording, finished and under its final name. False when it cannot be
// used and the export must encode the recording itself; true when `result` is the outcome.
bool FinishLive(const ExportRequest& request, IExportListener& listener, ExportResult& result) {
    listener.OnExportProgress(30);
    std::string why;
    const std::string partialPath =
        request.finishLive([&listener](int percent) { listener.OnExportProgress(percent); }, why);
    if (partialPath.empty()) {
        DebugTrace("export: the file encoded while recording is not used (%s); encoding afresh\n",
                   why.c_str());
        return false;
    }
    const std::string claimed = ClaimOutputName(partialPath, request.job.outputPath,
                                                request.keepExisting, result.errorText);
    if (claimed.empty()) {
        std::remove(partialPath.c_str());
        return true;
    }
    result.outputPath = claimed;
    result.success = result.live = true;
    return true;
}

ExportResult Encode(const ExportRequest& request, IExportListener& listener,
                    AudioExporter& exporter) {
    const ExportJob& job = request.job;
    ExportResult result;
    result.outputPath = job.outputPath;
    // Refused before anything is mixed or written, with the same reason an encoder gives.
    result.errorText = PcmFormatProblem(job.format);
    if (!result.errorText.empty()) return result;
    if (request.finishLive && FinishLive(request, listener, result)) return result;
    if (request.stopFlag && request.stopFlag->load()) {
        result.errorText = "export interrupted";
        return result;
    }
    if (request.prepare &&
        !request.prepare([&listener](int percent) { listener.OnExportProgress(percent); },
                         result.errorText))
        return result;
    listener.OnExportProgress(30);

    ExportProgressRelay relay(listener);
    exporter.progressHandler = &relay;
    exporter.stopFlag = request.stopFlag;
    const EncoderChoice encoder = EncoderFor(job.outputPath, request.kbps);

    const std::string partialPath = MakeUniquePath(PartialPathFor(job.outputPath), false);
    if (partialPath.empty()) {
        result.errorText =
            "cannot create a file in " + DirectoryOf(job.outputPath) + ": " + std::strerror(errno);
    } else if (!(exporter.*encoder.encode)(job.inputPath, partialPath, encoder.rateParameter, true,
                                           job)) {
        result.errorText = exporter.LastError();
    } else if (const std::string claimed = ClaimOutputName(partialPath, job.outputPath,
                                                           request.keepExisting, result.errorText);
               !claimed.empty()) {
        result.outputPath = claimed;
        result.success = true;
    }
    if (!result.success && !partialPath.empty()) std::remove(partialPath.c_str());
    exporter.progressHandler = nullptr;
    exporter.stopFlag = nullptr;
    return result;
}

}  // namespace

std::string PartialPathFor(const std::string& outputPath) {
    const std::string extension = ExtensionOf(outputPath);
    return DirectoryOf(outputPath) + "." + StemOf(outputPath) + "-partial" +
           (extension.empty() ? std::string() : "." + extension);
}

bool ExportProgressRelay::OnWriteProgress(const std::string&, std::int64_t done,
                                          std::int64_t total) {
    if (total > 0) listener_.OnExportProgress(WritePercent(done, total));
    return true;
}

ExportResult RunExport(const ExportRequest& request, IExportListener& listener,
                       AudioExporter& exporter) {
    ExportResult result = Encode(request, listener, exporter);
    if (!result.success) DebugTrace("export failed: %s\n", result.errorText.c_str());
    listener.OnExportProgress(100);
    listener.OnExportFinished(result);
    return result;
}
