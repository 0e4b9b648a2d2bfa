// CTrayIcon: the notification-area icon of the main window (QSystemTrayIcon).
//
// Its record: identifier 8000, tip "Zarvo电脑录音", icon "ICON:ICON_LOGO". Clicks reach the
// owner as the posted message WM_USER + 1 with wParam 8000 and lParam the mouse message: a left
// click WM_LBUTTONDOWN, a context request (right click) WM_RBUTTONDOWN; the owner decides what
// they do.
//
// While a recording runs the icon carries a red recording dot and the tip adds the elapsed
// time ("正在录音 00:01:05", or "已暂停 …" while paused); idle, both are as above.
//
// Threads: the user-interface thread.
#pragma once

#include <QIcon>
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

    enum class State { Idle, Recording, Paused };
    // The recording state and the clock text to show ("00:01:05"; ignored when idle).
    void ShowState(State state, const QString& elapsed = {});
    bool ShowsRecordingIcon() const { return recordingIcon_; }

private:
    std::unique_ptr<QSystemTrayIcon> icon_;
    QIcon idle_;
    QIcon recording_;
    bool recordingIcon_ = false;
};
