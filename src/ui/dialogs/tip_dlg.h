// TipDlg: the message and confirmation dialog ("LAYOUT:XML_TIP", 320 x 220).
//
//   TipDlg dlg(message, detail1, detail2, detail3, okText, cancelText, title);
//   dlg.SetSingleButton(true);   // optional: one centred button with the OK text
//   int result = dlg.DoModal(owner);  // 1 OK, 2 cancel (or the single button), 8 closed,
//                                     // -1 when the layout could not be loaded
//
// Empty detail lines take no room, so the texts stay centred as a block.
// Threads: the user-interface thread.
#pragma once

#include <QString>

#include "ui/dialogs/dialog_base.h"

class TipDlg : public CDialogBase {
public:
    TipDlg(const QString& message, const QString& detail1, const QString& detail2,
           const QString& detail3, const QString& okText, const QString& cancelText,
           const QString& title);

    void SetSingleButton(bool single) { singleButton_ = single; }
    bool IsSingleButton() const { return singleButton_; }

protected:
    bool OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void OnInitDialog();

    QString message_, detail1_, detail2_, detail3_, okText_, cancelText_, title_;
    bool singleButton_ = false;
};
