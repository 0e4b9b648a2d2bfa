/*
 * Drives the floating control window. Init turns the screen geometry into docking bounds, starts a
 * 10 ms timer and places the window. Each timer tick passes the cursor to DockStepAt, which
 * applies one DockStep move. Button events, the context menu and double clicks forward to the main
 * dialog, whose messages in turn switch the start button's skin and tip. bounds_ is set in Init
 * and read by both ShowUndocked and the timer path.
 */
#include "ui/app/flownd.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "settings/app_profile.h"
#include "ui/app/clock_text.h"
#include "ui/app/desktop_shell.h"
#include "ui/app/main_dlg.h"
#include "ui/open_web_address.h"
#include "ui/toolkit/s_menu.h"

namespace {

// The popup menu sends these ids back through WM_COMMAND; kCustomerService is also the item greyed
// out on right click.
enum FlowMenuId { kShowMain = 1, kOpenFolder = 2, kCustomerService = 3, kHideFlow = 4 };

}  // namespace

Flownd::Flownd(CMainDlg& mainDlg)
    : SHostDialog(QStringLiteral("LAYOUT:XML_FLOW")), main_(mainDlg) {}

void Flownd::Init() {
    std::vector<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->geometry());
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Without a primary screen the fallback width is 0, so a single screen then gives bounds of 0
    // to 0.
    bounds_ = DockingBounds(screens, primary ? primary->geometry().width() : 0);
    // A Wayland window cannot place itself; it stays where the compositor puts it.
    dockingEnabled_ = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    // With docking off no timer is set, so DockStepAt is never reached from WM_TIMER.
    if (dockingEnabled_) SetTimer(kDockTimerId, 10);
    if (!screens.empty()) {
        const QPoint at = InitialFloatingPosition(screens.front(), width());
        SetWindowPos(ZOrder::Unchanged, at.x(), at.y(), 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

void Flownd::ShowUndocked() {
    const QRect rect = GetWindowRect();
    // Qt's right() is inclusive, hence the + 1 to compare against the exclusive right bound. A
    // value from DockStep with the pointer outside means the window sits in either edge's docking
    // zone.
    const bool parked = rect.left() < bounds_.left || rect.right() + 1 > bounds_.right ||
                        DockStep(rect, bounds_, false).has_value();
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (parked && !screens.isEmpty()) {
        const QPoint at = InitialFloatingPosition(screens.front()->geometry(), rect.width());
        SetWindowPos(ZOrder::Unchanged, at.x(), at.y(), 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    }
    ShowWindow(SW_SHOWNOACTIVATE);
}

void Flownd::SetTime(int hours, int minutes, int seconds) {
    if (SWindow* clock = FindChildByName(QStringLiteral("flow_time")))
        clock->SetWindowText(FormatClock({hours, minutes, seconds}));
}

void Flownd::SetWarning(bool warning) {
    if (SWindow* clock = FindChildByName(QStringLiteral("flow_time")))
        clock->SetAttribute(QStringLiteral("colorText"), warning ? QStringLiteral("@color/warning")
                                                                 : QStringLiteral("@color/white"));
}

void Flownd::DockStepAt(const QPoint& pointer) {
    const QRect rect = GetWindowRect();
    const std::optional<int> left = DockStep(rect, bounds_, rect.contains(pointer));
    // Skips the move when the step keeps the window where it is, for example a parked window
    // already at its hidden position.
    if (left && *left != rect.x()) {
        SetWindowPos(ZOrder::Unchanged, *left, rect.y(), 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
        update();
    }
}

void Flownd::SetStartLook(const char* skin, const char* tip) {
    if (SWindow* start = FindChildByName(QStringLiteral("flow_start"))) {
        start->SetAttribute(QStringLiteral("skin"), QString::fromLatin1(skin));
        start->SetAttribute(QStringLiteral("tip"), QString::fromUtf8(tip));
    }
}

bool Flownd::OnMessage(unsigned msg, WPARAM wParam, LPARAM, LRESULT& result) {
    switch (msg) {
        case WM_INITDIALOG:
            result = 1;
            return true;
        case WM_COMMAND:
            OnMenuCommand(LOWORD(wParam));
            return true;
        case WM_LBUTTONDBLCLK:
            main_.ToggleMainWindow();
            return true;
        case WM_RBUTTONUP: {
            SMenu menu;
            if (menu.LoadMenuW(QStringLiteral("SMENU:menuex_test"))) {
                // Without a customer-service address the entry would lead nowhere.
                if (!CanOpenWebAddress(main_.Profile().customerServiceAddress))
                    menu.EnableMenuItem(kCustomerService, MF_GRAYED);
                const QPoint at = QCursor::pos();
                menu.TrackPopupMenu(0, at.x(), at.y(), this);
            }
            return true;
        }
        case WM_TIMER:
            if (wParam != kDockTimerId) return false;
            // While the left button is held the step is skipped, so a drag is not fought by the
            // slide; the tick is still reported as handled.
            if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) DockStepAt(QCursor::pos());
            return true;
        case WM_FLOW_IDLE_LOOK:
            SetStartLook("_skin.flow.start", "开始");
            return true;
        case WM_FLOW_RECORDING_LOOK:
            SetStartLook("_skin.flow.pause", "暂停");
            return true;
        default:
            return false;
    }
}

bool Flownd::OnEvent(SEvent& event) {
    if (event.id != EVT_CMD) return false;
    // The start button pauses or continues a running recording, or else starts one; the main
    // window is shown without activation first.
    if (event.nameFrom == u"flow_start") {
        main_.ShowWindow(SW_SHOWNOACTIVATE);
        if (main_.IsRecording())
            main_.PauseOrContinue();
        else
            main_.RecordToggle();
        return true;
    }
    if (event.nameFrom == u"flow_stop") {
        main_.ShowWindow(SW_SHOWNOACTIVATE);
        // Stop toggles only while recording, so pressing it while idle cannot start a recording.
        if (main_.IsRecording()) main_.RecordToggle();
        return true;
    }
    return false;
}

void Flownd::OnMenuCommand(int id) {
    switch (id) {
        case kShowMain:
            main_.ShowWindow(SW_SHOWNORMAL);
            break;
        case kOpenFolder:
            OpenLocalFolder(main_.RouteText());
            break;
        case kCustomerService:
            OpenWebAddress(QString::fromStdString(main_.Profile().customerServiceAddress));
            break;
        case kHideFlow:
            ShowWindow(SW_HIDE);
            break;
        default:
            break;
    }
}
