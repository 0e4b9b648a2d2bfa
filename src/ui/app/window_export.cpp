/*
 * Runs one export on a detached worker thread and reports to the window only by posted messages.
 * The worker's lambda holds a shared pointer, which keeps the request and exporter alive however
 * long the window lives. The result is stored under the mutex before WM_EXPORT_FINISHED is posted,
 * so Result sees it once that message arrives.
 */
#include "ui/app/window_export.h"

#include <system_error>
#include <thread>

WindowExport::WindowExport(ExportRequest request, SPostTarget window)
    : request_(std::move(request)), window_(std::move(window)) {}

std::shared_ptr<WindowExport> WindowExport::Start(ExportRequest request, SPostTarget window) {
    std::shared_ptr<WindowExport> run(new WindowExport(std::move(request), std::move(window)));
    try {
        std::thread([run] { RunExport(run->request_, *run, run->exporter_); }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return run;
}

ExportResult WindowExport::Result() const {
    std::lock_guard lock(mutex_);
    return result_;
}

void WindowExport::OnExportProgress(int percent) {
    window_.PostMessage(WM_EXPORT_PROGRESS, 0, percent);
}

void WindowExport::OnExportFinished(const ExportResult& result) {
    {
        std::lock_guard lock(mutex_);
        result_ = result;
    }
    window_.PostMessage(WM_EXPORT_FINISHED);
}
