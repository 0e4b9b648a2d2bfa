/*
 * Fills the close dialog's title and button texts on WM_INITDIALOG. On confirm, it copies the
 * minimise radio's state into the owner's flag through the stored reference.
 */
#include "ui/dialogs/tip_clo_dlg.h"

#include "ui/toolkit/s_controls.h"

TipCloDlg::TipCloDlg(const QString& okText, const QString& cancelText, const QString& title,
                     bool& minimiseInsteadOfQuit)
    : CDialogBase(QStringLiteral("LAYOUT:XML_CLOSE")),
      okText_(okText),
      cancelText_(cancelText),
      title_(title),
      minimise_(minimiseInsteadOfQuit) {}

bool TipCloDlg::OnMessage(unsigned msg, WPARAM, LPARAM, LRESULT& result) {
    if (msg != WM_INITDIALOG) return false;
    const std::pair<const char*, const QString*> texts[] = {
        {"title_name", &title_}, {"btn_dir_ok", &okText_}, {"btn_dir_cancel", &cancelText_}};
    for (const auto& [name, text] : texts)
        if (SWindow* window = FindChildByName(QString::fromLatin1(name)))
            window->SetWindowText(*text);
    setWindowTitle(title_);
    result = 1;
    return true;
}

void TipCloDlg::OnConfirm() {
    SWindow* radio = FindChildByID(kRadioMinimise);
    // The class check guards the cast: if the control with id 10001 is not a radio box, the flag
    // stays unchanged.
    if (radio && radio->IsClass(SRadioBox::kClassName))
        minimise_ = static_cast<SRadioBox*>(radio)->IsChecked();
}
