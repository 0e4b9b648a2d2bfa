// CMainDlg: the offer of interrupted recordings at start, and their export.
//
// Once the window runs, an unfinished recording still in the temp folder (the window or
// `pelicap record` was killed) is moved to recovery/ unless a recording holds the lock; then,
// when recovery/ holds recordings, one dialog lists them (start time and length) with "恢复"
// and "放弃". Saving exports them one after another with the chosen format, quality and folder,
// through the same export and progress window as a recording's; each is deleted from recovery/
// only once its file is written. Discarding deletes them. Closing the dialog keeps them for the
// next start.
#include <QTimer>

#include "export/output_path.h"
#include "session/session_texts.h"
#include "ui/app/main_dlg.h"
#include "ui/app/window_export.h"
#include "ui/dialogs/tip_dlg.h"
#include "ui/toolkit/s_combo_box.h"

namespace {

constexpr const char* kFoundText = "发现未完成的录音";
constexpr int kListedLines = 3;  // the dialog's detail lines

QString DescribeLine(const RecoveredRecording& recording) {
    return QStringLiteral("%1 开始，时长 %2")
        .arg(QString::fromStdString(RecordingStartText(recording.startTime)),
             QString::fromStdString(RecordingLengthText(recording.seconds)));
}

}  // namespace

void CMainDlg::OfferRecoveredRecordings() {
    // After the window shows: the offer is a modal dialog over it.
    QTimer::singleShot(0, this, [this] {
        if (recording_ || IsExporting() || exitPending_) return;
        if (std::string error; !TakeUnfinishedRecordingFromTemp(error))
            Tip(QString::fromUtf8(kFoundText), QString::fromStdString(error));
        std::vector<RecoveredRecording> found = FindRecoveredRecordings();
        if (found.empty()) return;

        QString lines[kListedLines];
        const int shown = static_cast<int>(found.size()) > kListedLines ? kListedLines - 1
                                                                        : static_cast<int>(found.size());
        for (int i = 0; i < shown; ++i) lines[i] = DescribeLine(found[static_cast<std::size_t>(i)]);
        if (shown < static_cast<int>(found.size()))
            lines[shown] = QStringLiteral("另有 %1 段").arg(found.size() - static_cast<std::size_t>(shown));
        TipDlg dlg(QString::fromUtf8(kFoundText), lines[0], lines[1], lines[2],
                   QStringLiteral("恢复"), QStringLiteral("放弃"), QStringLiteral("提示"));
        const int answer = dlg.DoModal(this);
        if (answer == IDOK) {
            recoveredToExport_ = std::move(found);
            ExportNextRecovered();
        } else if (answer == IDCANCEL) {
            for (const RecoveredRecording& recording : found)
                if (std::string error; !DiscardRecoveredRecording(recording, error))
                    Tip(QStringLiteral("无法删除未完成的录音"), QString::fromStdString(error));
        }
        // Closed: they stay for the next start.
    });
}

void CMainDlg::ExportNextRecovered() {
    while (!recoveredToExport_.empty() && !IsExporting() && !recording_) {
        const RecoveredRecording recording = recoveredToExport_.front();
        recoveredToExport_.erase(recoveredToExport_.begin());
        const SComboBox* form = Combo("com_form");
        const SComboBox* quality = Combo("com_quality");
        ExportRequest request;
        std::string error;
        if (!PrepareRecoveredExport(
                recording, RouteText().toStdString(),
                form ? form->GetLBText(form->GetCurSel()).toStdString() : std::string("mp3"),
                QualityKbps(std::max(quality ? quality->GetCurSel() : 0, 0)), request, error)) {
            lastExportFailed_ = true;
            Tip(QString::fromUtf8(kExportFailedText), QString::fromStdString(error),
                QStringLiteral("录音仍在：%1").arg(QString::fromStdString(recording.folder)));
            continue;
        }
        outputPath_ = QString::fromStdString(request.job.outputPath);
        exportRun_ = WindowExport::Start(std::move(request), PostTarget());
        if (!exportRun_) {
            lastExportFailed_ = true;
            Tip(QString::fromUtf8(kExportFailedText), QStringLiteral("cannot start the export thread"),
                QStringLiteral("录音仍在：%1").arg(QString::fromStdString(recording.folder)));
            recoveredToExport_.clear();
        }
        return;
    }
}
