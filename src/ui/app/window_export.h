// Exporting a finished recording for the main window: RunExport on a detached worker thread,
// reporting to the window only by posted messages.
//
// The worker posts WM_EXPORT_PROGRESS (lParam = percent: the mixing's 0..30, then 30, the
// encoder's 29..99, then 100) and finally WM_EXPORT_FINISHED. The end result (success, or the
// reason of the failure) waits in the returned WindowExport until the window reads it on
// WM_EXPORT_FINISHED. Everything the worker uses is owned by that shared object, so a window
// that goes away early leaves nothing dangling; posts to a gone window are dropped.
//
// Threads: Start and Result on the user-interface thread; the worker is its own thread.
#pragma once

#include <memory>
#include <mutex>

#include "export/audio_exporter.h"
#include "export/export_run.h"
#include "ui/toolkit/s_host_wnd.h"

inline constexpr unsigned WM_EXPORT_FINISHED = WM_USER + 7;
inline constexpr unsigned WM_EXPORT_PROGRESS = WM_USER + 8;

class WindowExport : public IExportListener {
public:
    // Starts the export of `request`; null when no thread could be started.
    static std::shared_ptr<WindowExport> Start(ExportRequest request, SPostTarget window);

    // The end result; valid once WM_EXPORT_FINISHED has arrived.
    ExportResult Result() const;
    const ExportRequest& Request() const { return request_; }

    void OnExportProgress(int percent) override;
    void OnExportFinished(const ExportResult& result) override;

private:
    WindowExport(ExportRequest request, SPostTarget window);

    const ExportRequest request_;
    const SPostTarget window_;
    AudioExporter exporter_;
    mutable std::mutex mutex_;
    ExportResult result_;
};
