/*
 * Implements the main window's set-up, its message and control dispatch, the menus and tray, the
 * folder and web actions, and the close and exit path. OnMessage routes window messages, and
 * OnEvent routes named-control events, mostly through static maps from control name to member
 * function or system command. OnInitDialog resets the engine's published status, then creates the
 * tray icon, level meter, floating window and progress window, fills the combo boxes and restores
 * saved choices. It sets initialised_ last, and that flag gates WM_SIZE layout and the device
 * check on source changes. Every quit goes through RequestExit, where exitPending_ makes the
 * sequence start once and a running recording is stopped first. FinishExit then saves choices,
 * removes the tray icon, destroys the windows and starts the updater when one was accepted.
 */
#include "ui/app/main_dlg.h"

#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeView>
#include <map>
#include <span>

#include "export/output_path.h"
#include "online/updater_launch.h"
#include "settings/app_profile.h"
#include "settings/debug_trace.h"
#include "settings/ini_file.h"
#include "settings/music_folder.h"
#include "settings/output_formats.h"
#include "settings/settings_store.h"
#include "settings/text_helpers.h"
#include "ui/app/desktop_shell.h"
#include "ui/app/flownd.h"
#include "ui/app/level_meter.h"
#include "ui/app/quality_list.h"
#include "ui/app/update_commands.h"
#include "ui/app/window_export.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/s_progress_dlg.h"
#include "ui/dialogs/tip_clo_dlg.h"
#include "ui/dialogs/tip_dlg.h"
#include "ui/open_web_address.h"
#include "ui/toolkit/s_combo_box.h"
#include "ui/toolkit/s_edit.h"
#include "ui/toolkit/s_menu.h"

namespace {

using ClickHandler = void (CMainDlg::*)();

// The main menu: the resource "menu" with these items appended, in this order.
struct MenuItem {
    int id;
    const char* text;
    // ShowMainMenu replaces the flags with MF_GRAYED for an entry that has nowhere to lead.
    unsigned flags = MF_STRING;
};
// OnMenuCommand handles these ids from the low word of WM_COMMAND.
constexpr MenuItem kMainMenu[] = {{kMenuTutorial, "使用教程"},
                                  {kMenuFloating, "打开悬浮窗"},
                                  {kMenuUpdate, "检查更新"},
                                  {kMenuAbout, "关于我们"}};
constexpr MenuItem kTrayMenu[] = {{kMenuFloating, "打开悬浮窗"}, {kMenuExit, "退出"}};

void TrackMenu(std::span<const MenuItem> items, SHostWnd* owner) {
    SMenu menu;
    // The resource menu is loaded fresh on each call, so appended items and greyed flags never
    // carry over from an earlier popup.
    menu.LoadMenuW(QStringLiteral("SMENU:menu"));
    for (const MenuItem& item : items)
        menu.AppendMenuW(item.flags, item.id, QString::fromUtf8(item.text));
    const QPoint at = QCursor::pos();
    menu.TrackPopupMenu(0, at.x(), at.y(), owner);
}

}  // namespace

// session_ is built from *engine_, which works because engine_ is declared, and so initialised,
// before session_.
CMainDlg::CMainDlg(const AppProfile& profile, CaptureEngine* engine)
    : SHostWnd(QStringLiteral("LAYOUT:XML_MAINWND")),
      profile_(profile),
      engine_(engine ? engine : &CaptureEngine::instance()),
      modules_(LoadMainWindowModules(profile)),
      session_(*engine_) {}

CMainDlg::~CMainDlg() {
    // The child windows are destroyed here as well, for the case where FinishExit never ran.
    if (flow_) flow_->DestroyWindow();
    if (progress_) progress_->DestroyWindow();
}

SComboBox* CMainDlg::Combo(const char* name) const {
    // Returns null when the control is missing, and every caller checks for that.
    return FindChildByName2<SComboBox>(QString::fromLatin1(name));
}

void CMainDlg::SetText(const char* name, const QString& text) {
    if (SWindow* window = FindChildByName(QString::fromLatin1(name))) window->SetWindowText(text);
}

void CMainDlg::SetAttr(const char* name, const char* attribute, const QString& value) {
    if (SWindow* window = FindChildByName(QString::fromLatin1(name)))
        window->SetAttribute(QString::fromLatin1(attribute), value);
}

QString CMainDlg::RouteText() const {
    const auto* edit = FindChildByName2<SEdit>(QStringLiteral("text_route"));
    // An empty route comes back when the edit control is absent.
    return edit ? edit->GetText() : QString();
}

int CMainDlg::Tip(const QString& message, const QString& detail1, const QString& detail2) {
    // Escaped: a detail may hold a folder's name or the service's text.
    DebugTrace("tip: %s\n",
               EscapeForTerminal((message + u' ' + detail1 + u' ' + detail2).toStdString()).c_str());
    TipDlg dlg(message, detail1, detail2, {}, QStringLiteral("确定"), QStringLiteral("取消"),
               QStringLiteral("提示"));
    // Returns the dialog's result; OnSourceChanged compares it with IDOK.
    return dlg.DoModal(this);
}

// ---------------------------------------------------------------------------------------------
// Initialisation

void CMainDlg::OnInitDialog() {
    if (modules_.crashCatcher) modules_.crashCatcher->RegisterUploader();

    CaptureStatus& status = engine_->status();
    status.soundReceived = false;
    // These are the shared status values before any capture; with them LevelCeiling gives a
    // ceiling of 5.
    status.primaryLevel = 10;
    status.secondaryLevel = 0;
    status.elapsedSeconds = 0;

    tray_.Add(*this);
    // The meter is created once the layout exists, because its constructor looks the bars up only
    // once.
    meter_ = std::make_unique<CLevelMeter>(*this);

    ShowDevices(session_.Discover());
    FillFormats();

    flow_ = std::make_unique<Flownd>(*this);
    // The floating window is initialised and shown only when creation succeeded.
    if (flow_->Create()) {
        flow_->SendMessage(WM_INITDIALOG);
        flow_->Init();
        flow_->ShowWindow(SW_SHOWNOACTIVATE);
    }
    progress_ = std::make_unique<SProgressDlg>();
    if (progress_->Create(this)) {
        progress_->SendMessage(WM_INITDIALOG);
        progress_->ShowWindow(SW_HIDE);
    }

    const std::string route = SettingsStore().GetRoute();
    // An empty saved route falls back to the default music folder.
    SetText("text_route", QString::fromStdString(route.empty() ? DefaultMusicFolder() : route));
    // This runs after FillFormats, so the saved choices override the first-format defaults set
    // there.
    RestoreChoices();

    if (profile_.updateAvailable) SetAttr("btn_update", "visible", QStringLiteral("1"));
    ShowAddressButtons();
    if (modules_.advertising)
        modules_.advertising->Attach(FindChildByName(QStringLiteral("ui_ad")), this, this);
    // initialised_ is set only now, so WM_SIZE and source changes arriving during set-up do
    // nothing.
    initialised_ = true;
    OfferRecoveredRecordings();
}

void CMainDlg::PrepareAdClick(CBLLAdvertiseUI* bridge) {
    // The advertising manager receives an empty user identifier.
    if (bridge && bridge->Manager()) bridge->Manager()->setUser("");
}

void CMainDlg::FillFormats() {
    SComboBox* form = Combo("com_form");
    if (!form) return;
    form->ResetContent();
    for (const std::string_view format : kOutputFormats)
        form->InsertItem(-1, QString::fromLatin1(format.data(), static_cast<int>(format.size())));
    form->SetCurSel(0);
    // The quality list is built directly here, so it exists before RestoreChoices selects a saved
    // quality in it.
    OnFormatChanged(0);
}

// Source first, then the format (which rebuilds the quality list), then the quality, so the
// saved quality is the one that stays selected; before any quality was saved, the format's
// default stays. Indices out of range keep the defaults.
void CMainDlg::RestoreChoices() {
    const SettingsStore store;
    if (SComboBox* type = Combo("com_type")) {
        if (type->GetCurSel() < 0) type->SetCurSel(0);  // the layout's items start unselected
        type->SetCurSel(store.GetSelect());
    }
    // The quality list is rebuilt only when the saved format index was accepted.
    if (SComboBox* form = Combo("com_form"); form && form->SetCurSel(store.GetType()))
        OnFormatChanged(form->GetCurSel());
    // Read raw: a value out of range keeps the format's default, not the store's first entry.
    const std::int32_t savedQuality =
        IniFile::ReadInt(SettingsStore::kSection, SettingsStore::kQualKey, -1, store.ConfigPath());
    // A missing key reads as -1 and counts as not saved, as does any value at or above
    // kQualityCount.
    const bool qualitySaved = savedQuality >= 0 && savedQuality < SettingsStore::kQualityCount;
    if (SComboBox* quality = Combo("com_quality"); quality && qualitySaved)
        quality->SetCurSel(savedQuality);
}

// ---------------------------------------------------------------------------------------------
// Messages and events

bool CMainDlg::OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (msg) {
        case WM_INITDIALOG:
            OnInitDialog();
            // Returning 1 for WM_INITDIALOG tells the host the message was handled.
            result = 1;
            return true;
        case WM_SIZE:
            // For WM_SIZE the low word of lParam is the client width, which sets the meter's
            // scale.
            if (initialised_ && meter_) meter_->OnSize(wParam, GET_X_LPARAM(lParam));
            return true;
        case WM_CLOSE:
            // Closing goes through the close dialog, so the window is never destroyed directly.
            CloseFlow();
            return true;
        case WM_COMMAND:
            OnMenuCommand(LOWORD(wParam));
            return true;
        case WM_TIMER:
            // Timer 1 drives the clock and timer 2 drives the meter.
            if (wParam == kClockTimerId) OnClockTick();
            if (wParam == kMeterTimerId && meter_) meter_->Tick(*engine_);
            return true;
        case WM_COPYDATA:
            // The advertising page's script, as text (lParam points to a QString).
            if (modules_.advertising && lParam)
                modules_.advertising->RunScript(*reinterpret_cast<const QString*>(lParam));
            result = 1;
            return true;
        case WM_TRAY_NOTIFY:
            OnTrayNotify(lParam);
            return true;
        case WM_EXPORT_PROGRESS:
            OnExportProgress(static_cast<int>(lParam));
            return true;
        case WM_EXPORT_FINISHED:
            OnExportFinished();
            return true;
        default:
            // Returning false hands unhandled messages on to the host's default processing.
            return false;
    }
}

bool CMainDlg::OnEvent(SEvent& event) {
    if (event.id == EVT_CB_SELCHANGE) {
        if (event.nameFrom == u"com_type") OnSourceChanged(event.newSel);
        if (event.nameFrom == u"com_form") OnFormatChanged(event.newSel);
        return true;
    }
    if (event.id != EVT_CMD) return false;
    // The maps are built once, on first use. Each click entry is a pointer to a member function,
    // called on this window.
    static const std::map<QString, ClickHandler> kClicks = {
        {QStringLiteral("btn_close"), &CMainDlg::CloseFlow},
        {QStringLiteral("btn_menu"), &CMainDlg::ShowMainMenu},
        {QStringLiteral("btn_record"), &CMainDlg::RecordToggle},
        {QStringLiteral("btn_play"), &CMainDlg::PauseOrContinue},
        {QStringLiteral("btn_choice"), &CMainDlg::BrowseForFolder},
        {QStringLiteral("btn_mulu"), &CMainDlg::OpenOutputFolder},
        {QStringLiteral("btn_web"), &CMainDlg::OpenWebSite},
        {QStringLiteral("btn_qq"), &CMainDlg::OpenCustomerService},
        {QStringLiteral("btn_update"), &CMainDlg::OnUpdateButton},
    };
    static const std::map<QString, WPARAM> kSystemCommands = {
        {QStringLiteral("btn_min"), SC_MINIMIZE},
        {QStringLiteral("btn_max"), SC_MAXIMIZE},
        {QStringLiteral("btn_restore"), SC_RESTORE},
    };
    if (const auto click = kClicks.find(event.nameFrom); click != kClicks.end()) {
        (this->*click->second)();
        return true;
    }
    if (const auto command = kSystemCommands.find(event.nameFrom);
        command != kSystemCommands.end()) {
        // Maximise and restore produce WM_SIZE, which in turn lays the meter out.
        SendMessage(WM_SYSCOMMAND, command->second);
        return true;
    }
    if (event.nameFrom == u"keys_play") {
        // keys_play only starts and keys_stop only stops, so a repeated key never toggles a
        // recording off by mistake.
        if (!recording_) RecordToggle();
        return true;
    }
    if (event.nameFrom == u"keys_stop") {
        if (recording_) RecordToggle();
        return true;
    }
    return false;
}

// Runs only for the user's choices: the selections made while the window initialises are
// not checked (the record toggle checks the devices in any case).
void CMainDlg::OnSourceChanged(int selection) {
    SComboBox* type = Combo("com_type");
    if (!initialised_ || !type) return;
    const auto source = static_cast<SourceMode>(selection);
    // For the combined source no single device is checked.
    if (source == SourceMode::Both) return;
    ShowDevices(session_.Discover());  // a device may have come or gone since the last look
    // The combo item's data marks whether a device was found: item 1 for playback capture, item 0
    // otherwise. ShowDevices refreshes that data just above.
    const int item = source == SourceMode::Playback ? 1 : 0;
    if (type->GetItemData(item) != kNoCaptureDevice) return;
    // OK leads to the web site; without one the dialog only tells.
    if (!CanOpenWebAddress(profile_.webSiteAddress))
        Tip(QStringLiteral("没有找到设备"));
    else if (Tip(QStringLiteral("没有找到设备"), QStringLiteral("点击确定查看教程")) == IDOK)
        OpenWebSite();
    // After the message the source falls back to the first item.
    type->SetCurSel(0);
}

void CMainDlg::OnFormatChanged(int selection) {
    SComboBox* quality = Combo("com_quality");
    // A selection of -1 (nothing selected) leaves the quality list unchanged.
    if (!quality || selection < 0) return;
    quality->ResetContent();
    if (SComboBox* form = Combo("com_form")) form->clearFocus();
    const QualityList list = QualityListFor(selection);
    for (const QString& item : list.items) quality->InsertItem(-1, item);
    // Each format brings its own default quality, selected here.
    quality->SetCurSel(list.selected);
}

// ---------------------------------------------------------------------------------------------
// Menus, tray, shell

void CMainDlg::ShowMainMenu() {
    // The table is copied so the greying applies only to this popup.
    MenuItem items[std::size(kMainMenu)];
    std::copy(std::begin(kMainMenu), std::end(kMainMenu), items);
    // Without a tutorial address the entry would lead nowhere.
    for (MenuItem& item : items)
        if (item.id == kMenuTutorial && !CanOpenWebAddress(profile_.tutorialAddress))
            item.flags = MF_GRAYED;
    TrackMenu(items, this);
}

// The bottom bar's "官方网站" and "在线客服" only where they have an address to open;
// "在线客服" takes the place of a hidden "官方网站".
void CMainDlg::ShowAddressButtons() {
    const bool web = CanOpenWebAddress(profile_.webSiteAddress);
    const bool service = CanOpenWebAddress(profile_.customerServiceAddress);
    SetAttr("btn_web", "visible", web ? QStringLiteral("1") : QStringLiteral("0"));
    SetAttr("btn_qq", "visible", service ? QStringLiteral("1") : QStringLiteral("0"));
    // The service button moves into the place the hidden web button would hold.
    if (service && !web) SetAttr("btn_qq", "pos", QStringLiteral("20,|-14"));
}

void CMainDlg::OnMenuCommand(int id) {
    switch (id) {
        case kMenuTutorial:
            OpenWebAddress(QString::fromStdString(profile_.tutorialAddress));
            break;
        case kMenuFloating:
            if (flow_) flow_->ShowUndocked();
            break;
        case kMenuAbout: {
            AboutDlg about(QString::fromStdString(profile_.webSiteAddress),
                           QString::fromStdString(profile_.customerServiceAddress));
            // The about dialog has no owner window.
            about.DoModal(nullptr);
            break;
        }
        case kMenuUpdate:
            // The update exit does not save choices. FinishExit starts the updater after the
            // window is destroyed.
            if (CheckUpdateCommand(profile_, this)) {
                updatePending_ = true;
                RequestExit(false);
            }
            break;
        case kMenuExit:
            // A quit from the tray menu saves the choices.
            RequestExit(true);
            break;
        default:
            break;
    }
}

void CMainDlg::OnTrayNotify(LPARAM mouseMessage) {
    if (mouseMessage == WM_LBUTTONDOWN) {
        ToggleMainWindow();
    } else if (mouseMessage == WM_RBUTTONDOWN) {
        if (IsWindowVisible()) ShowWindow(SW_SHOW);
        TrackMenu(kTrayMenu, this);
    }
}

void CMainDlg::ToggleMainWindow() {
    if (IsWindowVisible())
        ShowWindow(SW_HIDE);
    else
        ShowWindow(SW_SHOW);
}

void CMainDlg::RestoreFromSecondInstance() {
    if (!IsWindow()) return;
    ShowWindow(SW_SHOWNORMAL);
}

void CMainDlg::BrowseForFolder() {
    // Qt's own chooser (its texts come in the user's language), wide enough for every column:
    // the name stretches, size, kind and date take the room their contents need.
    QFileDialog dialog(isVisible() ? this : nullptr, QStringLiteral("请选择输出目录"), RouteText());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(780, 480);
    // Qt's own dialog names its list "treeView". If no such view is found, the columns keep their
    // default widths.
    if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = tree->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        // This comes after the resize-to-contents setting for all columns, so the name column
        // alone stretches.
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    // Cancelling, or accepting with nothing chosen, leaves the route unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString chosen = dialog.selectedFiles().constFirst();
    if (!chosen.isEmpty()) SetText("text_route", chosen);
}

void CMainDlg::OpenOutputFolder() {
    const QString route = RouteText();
    const QString folder = QString::fromStdString(ExportFolderFor(route.toStdString()));
    // The export folder for the route is preferred. When it is not a directory, the route itself
    // is tried; when neither is a directory, nothing opens.
    const QString target = QFileInfo(folder).isDir() ? folder : route;
    if (QFileInfo(target).isDir() && !OpenLocalFolder(target)) ShowNoFolderOpener(target);
}

void CMainDlg::ShowNoFolderOpener(const QString& folder) {
    Tip(QStringLiteral("没有找到可以打开文件夹的程序"),
        QStringLiteral("文件位置：%1").arg(QDir::toNativeSeparators(folder)));
}

void CMainDlg::OpenWebSite() {
    OpenWebAddress(QString::fromStdString(profile_.webSiteAddress));
}

void CMainDlg::OpenCustomerService() {
    OpenWebAddress(QString::fromStdString(profile_.customerServiceAddress));
}

void CMainDlg::OnUpdateButton() {
    if (!UpdateButtonCommand(profile_, this)) return;
    updatePending_ = true;
    RequestExit(false);
}

// ---------------------------------------------------------------------------------------------
// Closing and quitting

void CMainDlg::CloseFlow() {
    // Once a quit has started, the close dialog no longer appears.
    if (exitPending_) return;
    TipCloDlg dlg(QStringLiteral("确定"), QStringLiteral("取消"), QStringLiteral("Zarvo录音"),
                  closeChoiceMinimise_);
    // closeChoiceMinimise_ is read only after the dialog closes with OK.
    if (dlg.DoModal(this) != IDOK) return;
    if (!closeChoiceMinimise_)
        RequestExit(true);
    else if (tray_.IsShown())
        ShowWindow(SW_HIDE);
    else
        ShowWindow(SW_MINIMIZE);  // no notification area: keep it reachable from the taskbar
}

void CMainDlg::RequestExit(bool saveChoices) {
    if (!IsWindow()) return;
    // Saving needs every request to agree. An update exit (false) followed by a tray exit (true)
    // still quits without saving.
    saveOnExit_ = saveOnExit_ && saveChoices;
    // A repeated request can only turn saving off; it never restarts the sequence.
    if (exitPending_) return;
    exitPending_ = true;
    if (recording_) {
        Stop();  // the export's end finishes the exit (or, without sound, Stop already did)
        return;
    }
    // While an export runs, FinishExit is left for the export's end.
    if (!IsExporting()) FinishExit();
}

void CMainDlg::SaveChoices() {
    const SettingsStore store;
    const SComboBox* type = Combo("com_type");
    const SComboBox* form = Combo("com_form");
    const SComboBox* quality = Combo("com_quality");
    // A missing combo box is saved as index 0.
    store.SetSelect(type ? type->GetCurSel() : 0);
    store.SetType(form ? form->GetCurSel() : 0);
    store.SetQual(quality ? quality->GetCurSel() : 0);
    store.SetRoute(RouteText().toStdString());
}

void CMainDlg::FinishExit() {
    // This guard keeps a second call from acting on a window that is already gone.
    if (!IsWindow()) return;
    if (saveOnExit_) SaveChoices();
    tray_.Remove();
    if (flow_) flow_->DestroyWindow();
    if (progress_) progress_->DestroyWindow();
    DestroyWindow();
    // The updater starts only after the window is destroyed and the choices are written.
    if (updatePending_) LaunchUpdater(profile_);
}
