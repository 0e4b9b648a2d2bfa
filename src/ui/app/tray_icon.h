// CTrayIcon: the notification-area icon of the main window (QSystemTrayIcon).
//
// Its record: identifier 8000, tip "Zarvo电脑录音", icon "ICON:ICON_LOGO". Clicks reach the
// owner as the posted message WM_USER + 1 with wParam 8000 and lParam the mouse message: a left
// click WM_LBUTTONDOWN, a context request (right click) WM_RBUTTONDOWN; the owner decides what
// they do.
//
// Threads: the user-interface thread.
#pragma once

#include <QString>
#include <memory>

#include "ui/toolkit/s_host_wnd.h"

class QSystemTrayIcon;

inline constexpr unsigned kTrayIconId = 8000;
inline constexpr unsigned WM_TRAY_NOTIFY = WM_USER + 1;

class CTrayIcon {
public:
    CTrayIcon();
    ~CTrayIcon();

    // Shows the icon; false when the desktop has no notification area (the icon then waits
    // there unseen, and the floating window still reaches the main window).
    bool Add(SHostWnd& owner);
    void Remove();
    bool IsShown() const;
    QString ToolTip() const;

private:
    std::unique_ptr<QSystemTrayIcon> icon_;
};
