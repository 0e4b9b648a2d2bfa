/*
 * Finds the progress dialog's controls once, on WM_INITDIALOG, and keeps them for SetProgress.
 * SetProgress updates the bar, the marker position and the percent text together, and skips any
 * control that was not found.
 */
#include "ui/dialogs/s_progress_dlg.h"

#include <cmath>

SProgressDlg::SProgressDlg() : SHostDialog(QStringLiteral("LAYOUT:XML_PROGRESS")) {}

bool SProgressDlg::OnMessage(unsigned msg, WPARAM, LPARAM, LRESULT& result) {
    if (msg != WM_INITDIALOG) return false;
    btnClose_ = FindChildByName(QStringLiteral("btn_close"));
    txtTitle_ = FindChildByName(QStringLiteral("ui_txt_title"));
    wndProgress_ = FindChildByName(QStringLiteral("ui_wnd_progress"));
    txtProgress_ = FindChildByName(QStringLiteral("ui_txt_progress"));
    progress_ = FindChildByName2<SProgress>(QStringLiteral("ui_progress"));
    txtTip_ = FindChildByName(QStringLiteral("ui_txt_tip"));
    // Starts at 0, so the marker and the text are placed before the first progress message
    // arrives.
    SetProgress(0);
    if (btnClose_) btnClose_->EnableWindow(true);
    if (txtTip_) {
        txtTip_->SetWindowText(QStringLiteral("程序正在处理中.............请勿关闭程序！"));
        txtTip_->SetVisible(true);
    }
    result = 1;
    return true;
}

void SProgressDlg::SetProgress(int percent) {
    if (!progress_) return;
    int minimum = 0, maximum = 0;
    progress_->GetRange(&minimum, &maximum);
    // With range 0..100, 120 becomes 100; an empty range (max <= min) leaves the value unclamped.
    if (maximum > minimum) percent = std::clamp(percent, minimum, maximum);
    progress_->SetValue(percent);
    const float width = static_cast<float>(progress_->GetWindowRect().width());
    // With a bar width of 400, percent 42 and max 100, trunc(400*42/100) gives 168, plus 110 gives
    // x = 278; a max of 0 or less puts the marker at 110.
    const int x = maximum > 0 ? static_cast<int>(std::trunc(width * percent / maximum)) + 110 : 110;
    if (wndProgress_)
        wndProgress_->SetAttribute(QStringLiteral("pos"), QString::asprintf("%d,%d", x, 0));
    if (txtProgress_) txtProgress_->SetWindowText(QString::asprintf("%d%%", percent));
}

bool SProgressDlg::OnEvent(SEvent& event) {
    if (event.id == EVT_CMD && event.nameFrom == u"btn_close") {
        EndDialog(0);
        return true;
    }
    return SHostDialog::OnEvent(event);
}
