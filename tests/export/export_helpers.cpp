/*
 * Builds an export request for 16-bit raw PCM and runs it through RunExport with a
 * RecordingListener, so a test gets both the result and every progress and finish call. LastLine
 * picks a program's final output line.
 */
#include "export_helpers.h"

ExportOutcome ExportPcm(const std::string& input, const std::string& output, int rate, int channels,
                        int kbps, const std::atomic<bool>* stopFlag) {
    ExportOutcome outcome;
    ExportRequest request;
    request.job = {output, input, {rate, 16, channels}};
    request.kbps = kbps;
    request.stopFlag = stopFlag;
    AudioExporter exporter;
    outcome.result = RunExport(request, outcome.listener, exporter);
    return outcome;
}

std::string LastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    const size_t newline = trimmed.rfind('\n');
    return newline == std::string::npos ? trimmed : trimmed.substr(newline + 1);
}
