// CMainDlg: the recorder's main window ("LAYOUT:XML_MAINWND") and the controller of a
// recording from start to exported file.
//
// It owns the floating window, the export progress window, the tray icon and the level meter;
// drives the capture engine on start, pause, continue and stop (F7, F9, F8, the record and
// pause buttons, the floating window); runs the export on a worker thread and shows its
// progress; offers to reveal the finished file; and saves the four choices (source, format,
// quality, folder) when the program quits.
//
// Besides the classic behaviour it guards the recording: quitting while a recording runs stops
// and exports it first; nothing starts while an export still reads the temporary files; a
// failed export or a write error during the capture is shown with its reason; one recording per
// user at a time (the recording lock shared with `pelicap record`).
//
// Lifecycle: construct, Create(), SendMessage(WM_INITDIALOG), show; the exit sequence destroys
// the window (which ends SApplication::Run) and, when an update was accepted, starts the
// updater. Threads: the user-interface thread; the export worker only posts messages.
#pragma once

#include <QString>
#include <memory>

#include "capture/capture_engine.h"
#include "session/recording_session.h"
#include "session/recovery.h"
#include "settings/app_profile.h"
#include "ui/app/advertise_ui.h"
#include "ui/app/desktop_notice.h"
#include "ui/app/main_window_modules.h"
#include "ui/app/tray_icon.h"
#include "ui/toolkit/s_host_wnd.h"

class CLevelMeter;
class Flownd;
class SComboBox;
class SProgressDlg;
class WindowExport;

inline constexpr unsigned kClockTimerId = 1;
inline constexpr unsigned kMeterTimerId = 2;

// Menu item identifiers of the main menu and the tray menu.
enum MainMenuId {
    kMenuTutorial = 1,
    kMenuFloating = 2,
    kMenuAbout = 3,
    kMenuUpdate = 4,
    kMenuExit = 5
};

class CMainDlg : public SHostWnd, public IBLLAdvertiseUI {
public:
    // Shows `profile` (which must outlive the window) and records with `engine` (the
    // process-wide engine by default).
    explicit CMainDlg(const AppProfile& profile, CaptureEngine* engine = nullptr);
    ~CMainDlg() override;

    bool IsRecording() const { return recording_; }
    bool IsRunning() const { return running_; }
    bool IsExporting() const { return exportRun_ != nullptr; }
    bool IsInitialised() const { return initialised_; }
    bool UpdatePending() const { return updatePending_; }
    // An export (or part of a recording) failed since the window opened: the process then
    // ends with a failure code, so a quit by signal never reads as success.
    bool ExportFailed() const { return lastExportFailed_; }
    bool ExitPending() const { return exitPending_; }

    // The actions the buttons, accelerators, menus and the floating window reach.
    void RecordToggle();
    void PauseOrContinue();
    void ToggleMainWindow();  // tray left click, floating window double click
    // Quits: saves the choices (unless told not to), removes the tray icon and destroys the
    // window, after stopping and exporting a recording that runs, or waiting for an export.
    void RequestExit(bool saveChoices = true);
    // A second copy of the program asked for the window: restored, in front.
    void RestoreFromSecondInstance();
    // Before an advertising click is handed on: the user identifier (empty on this platform)
    // goes to the advertising manager.
    void PrepareAdClick(CBLLAdvertiseUI* bridge) override;

    QString RouteText() const;
    const QString& OutputPath() const { return outputPath_; }
    Flownd* FloatingWindow() const { return flow_.get(); }
    SProgressDlg* ProgressWindow() const { return progress_.get(); }
    const CTrayIcon& TrayIcon() const { return tray_; }
    const DesktopNotice& Notice() const { return notice_; }
    CaptureEngine& Engine() const { return *engine_; }
    const AppProfile& Profile() const { return profile_; }

protected:
    bool OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    bool OnEvent(SEvent& event) override;

private:
    // main_dlg.cpp: set-up, control events, menus, tray, close and exit.
    void OnInitDialog();
    void FillFormats();
    void RestoreChoices();
    void OnSourceChanged(int selection);
    void OnFormatChanged(int selection);
    void OnMenuCommand(int id);
    void OnTrayNotify(LPARAM mouseMessage);
    void ShowMainMenu();
    void ShowAddressButtons();
    void BrowseForFolder();
    void OpenOutputFolder();
    void OpenWebSite();
    void OpenCustomerService();
    void OnUpdateButton();
    void CloseFlow();
    void SaveChoices();
    void FinishExit();
    int Tip(const QString& message, const QString& detail1 = {}, const QString& detail2 = {});

    // main_dlg_record.cpp: recording, export, clock.
    bool CheckFolderAndDevices();
    void Start();
    void Stop();
    void StartExport();
    void OnClockTick();
    void ShowRecordingNotices();
    void ShowRecordingLine();
    void ClearRecordingLine();
    void OnExportProgress(int percent);
    void OnExportFinished();
    void ShowExportFailure(const QString& reason, bool recordingKept);
    void ShowSessionProblem(const SessionReport& report);
    void ShowDevices(const CaptureDevices& devices);
    void FinishExitIfPending();
    void ResetAfterRecording();
    void SetRecordLook(bool recording);
    void SetPauseLook(bool paused);
    void SendFlowLook(bool recording);

    // recovery_offer.cpp: the recordings a crash, a kill or a failed export left behind,
    // offered once the window runs; saved ones are exported one after another.
    void OfferRecoveredRecordings();
    void ExportNextRecovered();

    // The tray icon's recording look and elapsed-time tip, after every change and clock tick.
    void UpdateTrayState();
    // Says in a dialog that nothing could open `folder` (no file manager, no folder opener).
    void ShowNoFolderOpener(const QString& folder);

    void SetText(const char* name, const QString& text);
    void SetAttr(const char* name, const char* attribute, const QString& value);
    SComboBox* Combo(const char* name) const;

    const AppProfile& profile_;
    CaptureEngine* engine_;
    MainWindowModules modules_;
    CTrayIcon tray_;
    DesktopNotice notice_;
    std::unique_ptr<CLevelMeter> meter_;
    std::unique_ptr<Flownd> flow_;
    std::unique_ptr<SProgressDlg> progress_;
    std::shared_ptr<WindowExport> exportRun_;
    RecordingSession session_;

    bool recording_ = false;
    bool running_ = false;
    bool initialised_ = false;
    bool closeChoiceMinimise_ = true;
    bool updatePending_ = false;
    bool exitPending_ = false;
    bool saveOnExit_ = true;
    bool lastExportFailed_ = false;
    QString baseName_;
    QString outputPath_;
    QString writeError_;  // a write failure of the capture, shown when its export ends
    // The function bar's line and clip light while recording, and the floating clock's colour.
    bool noSoundShown_ = false;
    bool clipShown_ = false;
    QString eventText_;       // what the capture did to keep going, for a few clock ticks
    int eventTicksLeft_ = 0;  // clock ticks the event text still shows
    double gapSeconds_ = 0;   // silence put into the stopped recording, told when it is exported
    std::vector<RecoveredRecording> recoveredToExport_;  // saved, waiting for the export
};
