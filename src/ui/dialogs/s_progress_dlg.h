// SProgressDlg: the export progress window ("LAYOUT:XML_PROGRESS", 700 x 202), modeless.
//
// The main window creates it once (Create, then SendMessage(WM_INITDIALOG)), shows it while an
// export reports progress and hides it after 100. SetProgress(p) sets the bar to p, moves the
// marker `ui_wnd_progress` to x = trunc(W * p / M) + 110 (W the bar's width, M its maximum,
// single-precision), y 0, and shows "p%" in `ui_txt_progress`. A percent outside 0..M is
// clamped, so the marker never leaves the bar. A click on the (hidden) `btn_close` ends it
// with 0.
// Threads: the user-interface thread only (progress from a worker arrives as a posted message).
#pragma once

#include "ui/toolkit/s_host_wnd.h"
#include "ui/toolkit/s_progress.h"

class SProgressDlg : public SHostDialog {
public:
    SProgressDlg();

    void SetProgress(int percent);

protected:
    bool OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    bool OnEvent(SEvent& event) override;

private:
    SWindow* btnClose_ = nullptr;
    SWindow* txtTitle_ = nullptr;
    SWindow* wndProgress_ = nullptr;
    SWindow* txtProgress_ = nullptr;
    SProgress* progress_ = nullptr;
    SWindow* txtTip_ = nullptr;
};
