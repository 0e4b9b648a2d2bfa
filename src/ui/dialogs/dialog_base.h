// CDialogBase: the event rule the three modal dialogs share.
//
// A click from `btn_close` ends the dialog with 8, from `btn_dir_cancel` with 2, from any
// control whose identifier is 1 with 1 (after OnConfirm, where a dialog records its answer);
// everything else goes to the toolkit's default handling.
//
// Threads: the user-interface thread.
#pragma once

#include "ui/toolkit/s_host_wnd.h"

inline constexpr int kResultConfirmed = IDOK;      // 1
inline constexpr int kResultCancelled = IDCANCEL;  // 2
inline constexpr int kResultClosed = IDCLOSE;      // 8

class CDialogBase : public SHostDialog {
public:
    using SHostDialog::SHostDialog;

protected:
    bool OnEvent(SEvent& event) override;
    virtual void OnConfirm() {}
};
