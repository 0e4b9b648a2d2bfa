// Running the export run in tests: a listener that keeps everything it is told.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "export/export_run.h"

struct RecordingListener : IExportListener {
    std::vector<int> percents;
    std::vector<ExportResult> finished;
    void OnExportProgress(int percent) override { percents.push_back(percent); }
    void OnExportFinished(const ExportResult& result) override { finished.push_back(result); }
};

struct ExportOutcome {
    ExportResult result;
    RecordingListener listener;
};

ExportOutcome ExportPcm(const std::string& input, const std::string& output, int rate, int channels,
                        int kbps = 128, const std::atomic<bool>* stopFlag = nullptr);

// The last line of a program's output, without its newline.
std::string LastLine(const std::string& text);
