// CMainDlg: the record toggle, start, pause and continue, stop, the export and its end.
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "export/output_path.h"
#include "session/session_texts.h"
#include "settings/data_folders.h"
#include "ui/app/clock_text.h"
#include "ui/app/desktop_shell.h"
#include "ui/app/flownd.h"
#include "ui/app/level_meter.h"
#include "ui/app/main_dlg.h"
#include "ui/app/window_export.h"
#include "ui/app/window_wording.h"
#include "ui/dialogs/s_progress_dlg.h"
#include "ui/dialogs/tip_dlg.h"
#include "ui/toolkit/s_combo_box.h"

namespace {

// How long the function bar tells of a device switch or a reconnection: 4 s of the clock's
// 500 ms ticks.
constexpr int kEventLineTicks = 8;

}  // namespace

// The checks come first and hold in both directions: a missing folder or device stops here,
// and a recording in progress goes on. The devices are those of the last discovery, written
// into the source list's item data (a start discovers them afresh).
bool CMainDlg::CheckFolderAndDevices() {
    const QString route = RouteText();
    if (route.isEmpty() || !QDir(route).exists()) {
        const SessionMessage text = WindowMessageFor({SessionProblem::FolderInvalid, {}});
        if (Tip(QString::fromStdString(text.message)) == IDOK) BrowseForFolder();
        return false;
    }
    const SComboBox* type = Combo("com_type");
    if (!type) return false;
    CaptureDevices listed;
    listed.microphone = static_cast<int>(type->GetItemData(0));
    listed.loopback = static_cast<int>(type->GetItemData(1));
    const SessionReport devices =
        RecordingSession::CheckDevices(static_cast<SourceMode>(type->GetCurSel()), listed);
    if (!devices.ok()) ShowSessionProblem(devices);
    return devices.ok();
}

void CMainDlg::ShowSessionProblem(const SessionReport& report) {
    const SessionMessage text = WindowMessageFor(report);
    Tip(WindowWording(text.message), WindowWording(text.detail1), WindowWording(text.detail2));
}

// The source list's item data follow the devices found (the layout's 100 where none is).
void CMainDlg::ShowDevices(const CaptureDevices& devices) {
    if (SComboBox* type = Combo("com_type")) {
        type->SetItemData(0, devices.microphone);
        type->SetItemData(1, devices.loopback);
    }
}

void CMainDlg::RecordToggle() {
    // A new start would empty the temporary folder the running export reads.
    if (IsExporting() || exitPending_) return;
    if (!recording_) ShowDevices(session_.Discover());  // as they are now, not at the last look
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
    UpdateTrayState();
}

void CMainDlg::UpdateTrayState() {
    if (!recording_) {
        tray_.ShowState(CTrayIcon::State::Idle);
        return;
    }
    const QString clock = FormatClock(SplitClock(engine_->status().elapsedSeconds));
    tray_.ShowState(running_ ? CTrayIcon::State::Recording : CTrayIcon::State::Paused, clock);
}

void CMainDlg::SetPauseLook(bool paused) {
    SetAttr("btn_play", "skin",
            paused ? QStringLiteral("skin.btn.continue") : QStringLiteral("_skin.btn.pause"));
    SetText("txt_pause", paused ? QStringLiteral("继续(F9)") : QStringLiteral("暂停(F9)"));
}

void CMainDlg::Start() {
    SComboBox* type = Combo("com_type");
    const auto source = static_cast<SourceMode>(type->GetCurSel());
    const SComboBox* quality = Combo("com_quality");
    const SComboBox* form = Combo("com_form");
    // The format chosen now is encoded while recording; another one chosen before the stop is
    // encoded after it.
    const SessionReport started = session_.Start(
        source, RouteText().toStdString(),
        QualityKbps(std::max(quality ? quality->GetCurSel() : 0, 0)),
        form ? form->GetLBText(form->GetCurSel()).toStdString() : std::string("mp3"));
    ShowDevices(session_.Devices());
    if (!started.ok()) {
        // Nothing records: say so, instead of a recording that only looks like one.
        ShowSessionProblem(started);
        return;
    }
    SetRecordLook(true);
    type->SetAttribute(QStringLiteral("Enable"), QStringLiteral("0"));
    SetTimer(kClockTimerId, 500);
    SetTimer(kMeterTimerId, 140);
    running_ = true;
    recording_ = true;
    UpdateTrayState();
    writeError_.clear();
    ClearRecordingLine();
    SetAttr("btn_play", "enable", QStringLiteral("1"));
}

void CMainDlg::PauseOrContinue() {
    if (!recording_) return;
    CaptureStatus& status = engine_->status();
    if (running_) {
        session_.Pause();
        SetPauseLook(true);
        SendFlowLook(false);
        SetAttr("img_recording", "visible", QStringLiteral("0"));
        running_ = false;
        status.meterFresh = false;
        UpdateTrayState();
    } else {
        session_.Resume();
        SetPauseLook(false);
        SendFlowLook(true);
        SetAttr("img_recording", "visible", QStringLiteral("1"));
        running_ = true;
        status.meterFresh = true;
        UpdateTrayState();
    }
}

void CMainDlg::Stop() {
    const SessionReport stopped = session_.Stop();
    writeError_ = QString::fromStdString(session_.WriteError());
    ClearRecordingLine();
    SetAttr("com_type", "Enable", QStringLiteral("1"));
    if (!running_) {
        SetPauseLook(false);
        SendFlowLook(false);
    }
    KillTimer(kClockTimerId);
    KillTimer(kMeterTimerId);
    running_ = false;
    recording_ = false;
    UpdateTrayState();

    CaptureStatus& status = engine_->status();
    if (stopped.problem == SessionProblem::NoSound) {
        SetRecordLook(false);
        status.elapsedSeconds = 0;
        status.primaryLevel = 0;
        SetText("tex_1", QStringLiteral("00:00:00"));
        ShowSessionProblem(stopped);
        if (meter_) meter_->Reset();
        if (exitPending_) FinishExit();
        return;
    }
    SetAttr("img_recording", "visible", QStringLiteral("0"));
    gapSeconds_ = engine_->events().gapSeconds;
    StartExport();
}

void CMainDlg::StartExport() {
    const SComboBox* form = Combo("com_form");
    const SComboBox* quality = Combo("com_quality");
    ExportRequest request;
    const SessionReport prepared = session_.PrepareExport(
        RouteText().toStdString(),
        form ? form->GetLBText(form->GetCurSel()).toStdString() : std::string("mp3"),
        QualityKbps(std::max(quality ? quality->GetCurSel() : 0, 0)), request);
    if (!prepared.ok()) {
        ShowExportFailure(QString::fromStdString(prepared.detail), true);
        ResetAfterRecording();
        if (exitPending_) FinishExit();
        return;
    }
    outputPath_ = QString::fromStdString(request.job.outputPath);
    exportRun_ = WindowExport::Start(std::move(request), PostTarget());
    // Nothing can start or pause while the export reads the recording: the buttons say so.
    SetAttr("btn_record", "enable", exportRun_ ? QStringLiteral("0") : QStringLiteral("1"));
    SetAttr("btn_play", "enable", QStringLiteral("0"));
    if (!exportRun_) {
        ShowExportFailure(QStringLiteral("cannot start the export thread"), true);
        ResetAfterRecording();
        if (exitPending_) FinishExit();
    }
}

// Tells the user at once, not after the stop; the recording goes on.
void CMainDlg::ShowRecordingNotices() {
    const SessionNotices notices = session_.NewNotices();
    // The function bar first: a dialog below waits for the user, and the line should not.
    if (notices.noSound != WarningChange::None)
        noSoundShown_ = notices.noSound == WarningChange::Started;
    if (notices.clipping != WarningChange::None)
        clipShown_ = notices.clipping == WarningChange::Started;
    if (notices.deviceSwitched || notices.reconnected) {
        eventText_ =
            QString::fromUtf8(notices.reconnected ? kReconnectedText : kDeviceSwitchedText);
        eventTicksLeft_ = kEventLineTicks;
    } else if (eventTicksLeft_ > 0) {
        --eventTicksLeft_;
    }
    ShowRecordingLine();
    if (!notices.writeFailure.empty())
        Tip(QString::fromUtf8(kWriteFailedText), WindowWording(notices.writeFailure),
            QString::fromUtf8(kExportedAtStopText));
    if (!notices.captureLost.empty())
        Tip(QString::fromUtf8(kCaptureLostText), WindowWording(notices.captureLost),
            QString::fromUtf8(kExportedAtStopText));
}

// The line names what the capture did for a few seconds, and a standing warning after it; the
// floating clock takes the warning colour while a warning stands.
void CMainDlg::ShowRecordingLine() {
    QStringList parts;
    if (eventTicksLeft_ > 0) parts << eventText_;
    if (noSoundShown_) parts << QString::fromUtf8(kNoSoundText);
    SetText("txt_warning", parts.join(QStringLiteral("  ")));
    SetAttr("txt_clip", "visible", clipShown_ ? QStringLiteral("1") : QStringLiteral("0"));
    if (flow_) flow_->SetWarning(noSoundShown_ || clipShown_);
}

void CMainDlg::ClearRecordingLine() {
    noSoundShown_ = clipShown_ = false;
    eventTicksLeft_ = 0;
    ShowRecordingLine();
}

void CMainDlg::OnClockTick() {
    ShowRecordingNotices();
    const double elapsed = engine_->status().elapsedSeconds;
    if (elapsed == 0) return;
    const ClockParts parts = SplitClock(elapsed);
    SetText("tex_1", FormatClock(parts));
    if (flow_) flow_->SetTime(parts.hours, parts.minutes, parts.seconds);
    UpdateTrayState();
}

void CMainDlg::OnExportProgress(int percent) {
    if (!progress_ || !progress_->IsWindow()) return;
    if (!progress_->isVisible()) {
        progress_->CenterWindow();  // over the main window (over the screen when it is hidden)
        progress_->ShowWindow(SW_SHOWNOACTIVATE);
    }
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
    SetAttr("btn_record", "enable", QStringLiteral("1"));
    exportRun_.reset();
    gapSeconds_ = 0;
    session_.Finish();
}

void CMainDlg::ShowExportFailure(const QString& reason, bool recordingKept) {
    lastExportFailed_ = true;
    Tip(QString::fromUtf8(kExportFailedText), WindowWording(reason),
        recordingKept
            ? QStringLiteral("录音仍在临时文件夹：%1").arg(QString::fromStdString(TempFolderPath()))
            : QString());
}

void CMainDlg::OnExportFinished() {
    if (!exportRun_) return;
    const double gapSeconds = gapSeconds_;  // ResetAfterRecording forgets it
    const ExportResult result = exportRun_->Result();
    NoteExportEnded(exportRun_->Request(),
                    result);  // marks it exported, or drops it from recovery/
    ResetAfterRecording();
    // A capture write error means part of the recording is missing from the file: it is
    // reported like a failed export, with the reason first, even when the rest exported.
    if (!writeError_.isEmpty()) {
        lastExportFailed_ = true;
        Tip(QString::fromUtf8(kExportFailedText), WindowWording(writeError_),
            result.success ? QString::fromUtf8(kPartWrittenText) : QString());
        writeError_.clear();
    }
    if (!result.success) {
        ShowExportFailure(QString::fromStdString(result.errorText), true);
        return FinishExitIfPending();
    }
    // The file actually written: its name is the next free one when another took the first.
    outputPath_ = QString::fromStdString(result.outputPath);
    // The desktop's notice too (where a notification service runs): it stays after a quit.
    notice_.Announce(QString::fromUtf8(kRecordingFinishedText), outputPath_, exitPending_);
    if (!exitPending_) {
        TipDlg dlg({}, QString::fromUtf8(kRecordingFinishedText),
                   gapSeconds > 0 ? QString::fromStdString(WindowGapText(gapSeconds)) : QString(),
                   {}, QStringLiteral("前往录音文件位置"), QStringLiteral("取消"),
                   QStringLiteral("提示"));
        dlg.SetSingleButton(true);
        if (dlg.DoModal(this) == IDCANCEL && !RevealInFileManager(outputPath_))
            ShowNoFolderOpener(QFileInfo(outputPath_).absolutePath());
    }
    if (!exitPending_) ExportNextRecovered();
    FinishExitIfPending();
}

void CMainDlg::FinishExitIfPending() {
    if (exitPending_) FinishExit();
}
