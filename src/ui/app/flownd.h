// Flownd: the small always-on-top floating window ("LAYOUT:XML_FLOW", 150 × 80, no taskbar
// entry) with the recording clock and start/pause/continue and stop buttons.
//
// It has no recording logic: its buttons, menu and double click call the main window, which
// sets its look (WM_USER: idle or paused, WM_USER + 5: recording; both sent) and its clock.
// Pushed against the left or right edge of the desktop it slides mostly out of view and comes
// back when the pointer enters it (timer 3, every 10 ms, never while the left button is held).
// Where the platform does not let a window place itself (Wayland), docking stays off.
//
// Threads: the user-interface thread.
#pragma once

#include "ui/app/edge_docking.h"
#include "ui/toolkit/s_host_wnd.h"

class CMainDlg;

inline constexpr unsigned WM_FLOW_IDLE_LOOK = WM_USER;           // idle or paused
inline constexpr unsigned WM_FLOW_RECORDING_LOOK = WM_USER + 5;  // recording
inline constexpr unsigned kDockTimerId = 3;

class Flownd : public SHostDialog {
public:
    explicit Flownd(CMainDlg& mainDlg);

    // After Create: the docking bounds from the screens, timer 3, the first position.
    void Init();
    // Shows the window wholly on screen: one parked at an edge (or pushed off the screens)
    // comes back to its first position.
    void ShowUndocked();
    void SetTime(int hours, int minutes, int seconds);
    // The clock in the warning colour while a warning about the sound stands, else white.
    void SetWarning(bool warning);
    const DockBounds& Bounds() const { return bounds_; }
    bool DockingEnabled() const { return dockingEnabled_; }

    // One docking step with the given pointer position (timer 3 passes the cursor's).
    void DockStepAt(const QPoint& pointer);

protected:
    bool OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    bool OnEvent(SEvent& event) override;

private:
    void OnMenuCommand(int id);
    void SetStartLook(const char* skin, const char* tip);

    CMainDlg& main_;
    DockBounds bounds_;
    bool dockingEnabled_ = true;
};
