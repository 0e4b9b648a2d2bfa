// TipCloDlg: minimise to the tray or quit ("LAYOUT:XML_CLOSE", 320 x 150).
//
// Radios 10001 "最小化程序" (selected at first) and 10002 "退出程序". Confirming (result 1)
// writes whether 10001 is selected into the owner's minimise-instead-of-quit flag; cancelling
// (2) or closing (8) leaves the flag as it was.
// Threads: the user-interface thread.
#pragma once

#include <QString>

#include "ui/dialogs/dialog_base.h"

inline constexpr int kRadioMinimise = 10001;
inline constexpr int kRadioQuit = 10002;

class TipCloDlg : public CDialogBase {
public:
    // `minimiseInsteadOfQuit` is the owner's flag; it must outlive the dialog.
    TipCloDlg(const QString& okText, const QString& cancelText, const QString& title,
              bool& minimiseInsteadOfQuit);

protected:
    bool OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnConfirm() override;

private:
    QString okText_, cancelText_, title_;
    bool& minimise_;
};
