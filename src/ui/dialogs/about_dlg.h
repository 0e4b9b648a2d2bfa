// AboutDlg: version, web site and customer service ("LAYOUT:XML_ABOUT", 420 x 225).
//
// `ui_weburl` shows and opens the profile's web site address and `ui_weburlkf` opens its
// customer-service address in the desktop's browser; the dialog stays open. A link whose
// address is unknown is hidden with its row's label. Results: 1 (确定) or 8 (closed).
// Threads: the user-interface thread.
#pragma once

#include <QString>

#include "ui/dialogs/dialog_base.h"

class AboutDlg : public CDialogBase {
public:
    // The two addresses the links open (the window gives its profile's).
    AboutDlg(const QString& webSiteAddress, const QString& customerServiceAddress);

protected:
    bool OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    bool OnEvent(SEvent& event) override;

private:
    QString webSite_, customerService_;
};
