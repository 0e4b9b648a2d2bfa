/*
 * Shows the about dialog's two links, hiding each link and its label when its address cannot be
 * opened, and opens an address when its link is clicked.
 */
#include "ui/dialogs/about_dlg.h"

#include "ui/open_web_address.h"

AboutDlg::AboutDlg(const QString& webSiteAddress, const QString& customerServiceAddress)
    : CDialogBase(QStringLiteral("LAYOUT:XML_ABOUT")),
      webSite_(webSiteAddress),
      customerService_(customerServiceAddress) {}

bool AboutDlg::OnMessage(unsigned msg, WPARAM, LPARAM, LRESULT& result) {
    if (msg != WM_INITDIALOG) return false;
    struct Row {
        const char* label;
        const char* link;
        bool known;
    };
    // Each row pairs a label and a link with whether its address passes CanOpenWebAddress; both
    // controls are shown or hidden by that flag.
    const Row rows[] = {{"lbl_weburl", "ui_weburl", CanOpenWebAddress(webSite_)},
                        {"lbl_weburlkf", "ui_weburlkf", CanOpenWebAddress(customerService_)}};
    for (const Row& row : rows)
        for (const char* name : {row.label, row.link})
            if (SWindow* window = FindChildByName(QString::fromLatin1(name)))
                window->SetVisible(row.known);
    // Only the web site link shows its address as text; the customer-service link keeps the text
    // from its layout.
    if (SWindow* site = FindChildByName(QStringLiteral("ui_weburl")); site && rows[0].known)
        site->SetWindowText(webSite_.trimmed());
    result = 1;
    return true;
}

bool AboutDlg::OnEvent(SEvent& event) {
    if (event.id == EVT_CMD && event.nameFrom == u"ui_weburl") {
        OpenWebAddress(webSite_);
        return true;
    }
    if (event.id == EVT_CMD && event.nameFrom == u"ui_weburlkf") {
        OpenWebAddress(customerService_);
        return true;
    }
    // Other commands, such as btn_close or the OK button, fall through to CDialogBase's result
    // rule.
    return CDialogBase::OnEvent(event);
}
