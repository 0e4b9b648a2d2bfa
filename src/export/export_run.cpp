#include "export/export_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "capture/capture_engine.h"
#include "export/path_helpers.h"
#include "export/unique_path.h"
#include "settings/debug_trace.h"

namespace {

std::string PartialPathFor(const std::string& outputPath) {
    const std::string extension = ExtensionOf(outputPath);
    return DirectoryOf(outputPath) + "." + StemOf(outputPath) + "-partial" +
           (extension.empty() ? std::string() : "." + extension);
}

// Mixes the two sides of a two-source recording into the job's input file.
bool MixSides(const ExportRequest& request, IExportListener& listener, std::string& error) {
    CaptureEngine& engine = *request.mixingEngine;
    if (!engine.alignChannels(request.loopbackRate, &error)) return false;
    return engine.mixSides([&listener](int percent) { listener.OnExportProgress(percent); },
                           &error);
}

ExportResult Encode(const ExportRequest& request, IExportListener& listener,
                    AudioExporter& exporter) {
    const ExportJob& job = request.job;
    ExportResult result;
    result.outputPath = job.outputPath;
    if (request.mixingEngine && !MixSides(request, listener, result.errorText)) return result;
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
    } else if (std::rename(partialPath.c_str(), job.outputPath.c_str()) != 0) {
        result.errorText = "cannot write " + job.outputPath + ": " + std::strerror(errno);
    } else {
        result.success = true;
    }
    if (!result.success && !partialPath.empty()) std::remove(partialPath.c_str());
    exporter.progressHandler = nullptr;
    exporter.stopFlag = nullptr;
    return result;
}

}  // namespace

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
