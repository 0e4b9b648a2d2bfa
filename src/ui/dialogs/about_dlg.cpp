#include "ui/dialogs/about_dlg.h"

#include "ui/open_web_address.h"

AboutDlg::AboutDlg(const QString& webSiteAddress, const QString& customerServiceAddress)
    : CDialogBase(QStringLiteral("LAYOUT:XML_ABOUT")),
      webSite_(webSiteAddress),
      customerService_(customerServiceAddress) {}

bool AboutDlg::OnEvent(SEvent& event) {
    if (event.id == EVT_CMD && event.nameFrom == u"ui_weburl") {
        OpenWebAddress(webSite_);
        return true;
    }
    if (event.id == EVT_CMD && event.nameFrom == u"ui_weburlkf") {
        OpenWebAddress(customerService_);
        return true;
    }
    return CDialogBase::OnEvent(event);
}
