// CMainDlg: the record toggle, start, pause and continue, stop, the export and its end.
#include <QDir>
#include <ctime>

#include "export/output_path.h"
#include "settings/data_folders.h"
#include "ui/app/clock_text.h"
#include "ui/app/desktop_shell.h"
#include "ui/app/flownd.h"
#include "ui/app/level_meter.h"
#include "ui/app/main_dlg.h"
#include "ui/app/window_export.h"
#include "ui/dialogs/s_progress_dlg.h"
#include "ui/dialogs/tip_dlg.h"
#include "ui/toolkit/s_combo_box.h"

// The checks come first and hold in both directions: a missing folder or device stops here,
// and a recording in progress goes on.
bool CMainDlg::CheckFolderAndDevices() {
    const QString route = RouteText();
    if (route.isEmpty() || !QDir(route).exists()) {
        if (Tip(QStringLiteral("无效目录，请选择输出到文件夹位置")) == IDOK) BrowseForFolder();
        return false;
    }
    const SComboBox* type = Combo("com_type");
    if (!type) return false;
    const auto source = static_cast<SourceMode>(type->GetCurSel());
    const bool noMicrophone = type->GetItemData(0) == kNoCaptureDevice;
    const bool noLoopback = type->GetItemData(1) == kNoCaptureDevice;
    if (source != SourceMode::Playback && noMicrophone) {
        Tip(QStringLiteral("没有找到麦克风！"));
        return false;
    }
    if (source != SourceMode::Microphone && noLoopback) {
        Tip(QStringLiteral("没有找到扬声器！"));
        return false;
    }
    return true;
}

void CMainDlg::RecordToggle() {
    // A new start would empty the temporary folder the running export reads.
    if (IsExporting() || exitPending_) return;
    if (!CheckFolderAndDevices()) return;
    if (recording_)
        Stop();
    else
        Start();
}

void CMainDlg::SendFlowLook(bool recording) {
    if (flow_) flow_->SendMessage(recording ? WM_FLOW_RECORDING_LOOK : WM_FLOW_IDLE_LOOK);
}

void CMainDlg::SetRecordLook(bool recording) {
    SetAttr("btn_record", "skin",
            recording ? QStringLiteral("skin.btn.stop") : QStringLiteral("skin.btn.start"));
    SetText("txt_play", recording ? QStringLiteral("停止(F8)") : QStringLiteral("开始(F7)"));
    SetAttr("img_recording", "visible", recording ? QStringLiteral("1") : QStringLiteral("0"));
    SendFlowLook(recording);
}

void CMainDlg::SetPauseLook(bool paused) {
    SetAttr("btn_play", "skin",
            paused ? QStringLiteral("skin.btn.continue") : QStringLiteral("_skin.btn.pause"));
    SetText("txt_pause", paused ? QStringLiteral("继续(F9)") : QStringLiteral("暂停(F9)"));
}

void CMainDlg::Start() {
    if (!recordingLock_.Acquire()) {
        Tip(recordingLock_.Busy() ? QStringLiteral("另一个录音正在进行！")
                                  : QStringLiteral("无法开始录音！"),
            recordingLock_.Busy() ? QStringLiteral("请等它结束后再开始。")
                                  : QString::fromStdString(recordingLock_.LastError()));
        return;
    }
    SComboBox* type = Combo("com_type");
    const auto source = static_cast<SourceMode>(type->GetCurSel());
    SetRecordLook(true);
    type->SetAttribute(QStringLiteral("Enable"), QStringLiteral("0"));
    const int primary =
        static_cast<int>(type->GetItemData(source == SourceMode::Both ? 1 : type->GetCurSel()));
    if (!engine_->start(source, primary, devices_.loopbackRate)) {
        // Nothing records: say so, instead of a recording that only looks like one.
        const QString reason = QString::fromStdString(engine_->lastError());
        engine_->stop();
        SetRecordLook(false);
        type->SetAttribute(QStringLiteral("Enable"), QStringLiteral("1"));
        recordingLock_.Release();
        Tip(QStringLiteral("无法开始录音！"), reason);
        return;
    }
    SetTimer(kClockTimerId, 500);
    SetTimer(kMeterTimerId, 140);
    running_ = true;
    recording_ = true;
    writeError_.clear();
    baseName_ = QString::fromStdString(RecordingBaseName(std::time(nullptr)));
    SetAttr("btn_play", "enable", QStringLiteral("1"));
}

void CMainDlg::PauseOrContinue() {
    if (!recording_) return;
    CaptureStatus& status = engine_->status();
    if (running_) {
        engine_->pause();
        SetPauseLook(true);
        SendFlowLook(false);
        SetAttr("img_recording", "visible", QStringLiteral("0"));
        running_ = false;
        status.meterFresh = false;
    } else {
        engine_->resume();
        SetPauseLook(false);
        SendFlowLook(true);
        SetAttr("img_recording", "visible", QStringLiteral("1"));
        running_ = true;
        status.meterFresh = true;
    }
}

void CMainDlg::Stop() {
    engine_->pause();
    if (!engine_->stop()) writeError_ = QString::fromStdString(engine_->writeError());
    SetAttr("com_type", "Enable", QStringLiteral("1"));
    if (!running_) {
        SetPauseLook(false);
        SendFlowLook(false);
    }
    KillTimer(kClockTimerId);
    KillTimer(kMeterTimerId);
    running_ = false;
    recording_ = false;

    CaptureStatus& status = engine_->status();
    if (!status.soundReceived) {
        SetRecordLook(false);
        status.elapsedSeconds = 0;
        status.primaryLevel = 0;
        SetText("tex_1", QStringLiteral("00:00:00"));
        recordingLock_.Release();
        Tip(QStringLiteral("请确认系统是否存在声音！"));
        if (meter_) meter_->Reset();
        if (exitPending_) FinishExit();
        return;
    }
    SetAttr("img_recording", "visible", QStringLiteral("0"));
    StartExport();
}

void CMainDlg::StartExport() {
    const SComboBox* type = Combo("com_type");
    const SComboBox* form = Combo("com_form");
    const SComboBox* quality = Combo("com_quality");
    const auto source = static_cast<SourceMode>(type ? type->GetCurSel() : 0);

    std::string error;
    const std::string folder = ExportFolderFor(RouteText().toStdString());
    if (!EnsureExportFolder(folder, error)) {
        ShowExportFailure(QString::fromStdString(error), true);
        ResetAfterRecording();
        if (exitPending_) FinishExit();
        return;
    }
    ExportRequest request;
    request.job.outputPath =
        OutputPathFor(folder, baseName_.toStdString(),
                      form ? form->GetLBText(form->GetCurSel()).toStdString() : std::string("mp3"));
    request.job.inputPath = engine_->recordingPath();
    request.job.format.sampleRate =
        source == SourceMode::Microphone ? devices_.microphoneRate : devices_.loopbackRate;
    request.job.format.channels = engine_->outputChannels() == 1 ? 1 : 2;
    request.kbps = QualityKbps(std::max(quality ? quality->GetCurSel() : 0, 0));
    if (source == SourceMode::Both) {
        request.mixingEngine = engine_;
        request.loopbackRate = devices_.loopbackRate;
    }
    outputPath_ = QString::fromStdString(request.job.outputPath);
    exportRun_ = WindowExport::Start(std::move(request), PostTarget());
    if (!exportRun_) {
        ShowExportFailure(QStringLiteral("cannot start the export thread"), true);
        ResetAfterRecording();
        if (exitPending_) FinishExit();
    }
}

void CMainDlg::OnClockTick() {
    const double elapsed = engine_->status().elapsedSeconds;
    if (elapsed == 0) return;
    const ClockParts parts = SplitClock(elapsed);
    SetText("tex_1", FormatClock(parts));
    if (flow_) flow_->SetTime(parts.hours, parts.minutes, parts.seconds);
}

void CMainDlg::OnExportProgress(int percent) {
    if (!progress_ || !progress_->IsWindow()) return;
    if (!progress_->isVisible()) progress_->ShowWindow(SW_SHOWNOACTIVATE);
    progress_->SetProgress(percent);
    if (percent > 99) progress_->ShowWindow(SW_HIDE);
}

void CMainDlg::ResetAfterRecording() {
    SetRecordLook(false);
    CaptureStatus& status = engine_->status();
    status.elapsedSeconds = 0;
    status.primaryLevel = 0;
    status.secondaryLevel = 0;
    SetText("tex_1", QStringLiteral("00:00:00"));
    if (flow_) flow_->SetTime(0, 0, 0);
    if (meter_) meter_->Reset();
    SetAttr("btn_play", "enable", QStringLiteral("0"));
    exportRun_.reset();
    recordingLock_.Release();
}

void CMainDlg::ShowExportFailure(const QString& reason, bool recordingKept) {
    Tip(QStringLiteral("导出失败！"), reason,
        recordingKept
            ? QStringLiteral("录音仍在临时文件夹：%1").arg(QString::fromStdString(TempFolderPath()))
            : QString());
}

void CMainDlg::OnExportFinished() {
    if (!exportRun_) return;
    const ExportResult result = exportRun_->Result();
    ResetAfterRecording();
    // A capture write error means part of the recording is missing from the file: it is
    // reported like a failed export, with the reason first, even when the rest exported.
    if (!writeError_.isEmpty()) {
        Tip(QStringLiteral("导出失败！"), writeError_,
            result.success ? QStringLiteral("已写入的部分已经导出。") : QString());
        writeError_.clear();
    }
    if (!result.success) {
        ShowExportFailure(QString::fromStdString(result.errorText), true);
    } else if (!exitPending_) {
        TipDlg dlg({}, QStringLiteral("录音已经完成！"), {}, {}, QStringLiteral("前往录音文件位置"),
                   QStringLiteral("取消"), QStringLiteral("提示"));
        dlg.SetSingleButton(true);
        if (dlg.DoModal(this) == IDCANCEL) RevealInFileManager(outputPath_);
    }
    if (exitPending_) FinishExit();
}
