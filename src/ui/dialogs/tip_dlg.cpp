/*
 * Builds the message dialog's texts on WM_INITDIALOG. In single-button mode the OK button is
 * hidden and shrunk to nothing, and the cancel button takes the strong skin, white text and the OK
 * text, so clicking it still ends the dialog with 2. The message and detail lines are centred.
 */
#include "ui/dialogs/tip_dlg.h"

TipDlg::TipDlg(const QString& message, const QString& detail1, const QString& detail2,
               const QString& detail3, const QString& okText, const QString& cancelText,
               const QString& title)
    : CDialogBase(QStringLiteral("LAYOUT:XML_TIP")),
      message_(message),
      detail1_(detail1),
      detail2_(detail2),
      detail3_(detail3),
      okText_(okText),
      cancelText_(cancelText),
      title_(title) {}

bool TipDlg::OnMessage(unsigned msg, WPARAM, LPARAM, LRESULT& result) {
    if (msg != WM_INITDIALOG) return false;
    OnInitDialog();
    result = 1;
    return true;
}

void TipDlg::OnInitDialog() {
    SWindow* ok = FindChildByName(QStringLiteral("btn_dir_ok"));
    SWindow* cancel = FindChildByName(QStringLiteral("btn_dir_cancel"));
    QString cancelText = cancelText_;
    // The single-button layout needs both buttons; if either one is missing, the dialog keeps the
    // normal two-button texts.
    if (singleButton_ && ok && cancel) {
        ok->SetAttribute(QStringLiteral("show"), QStringLiteral("0"));
        ok->SetAttribute(QStringLiteral("weight"), QStringLiteral("0"));
        ok->SetAttribute(QStringLiteral("size"), QStringLiteral("0,0"));
        cancel->SetAttribute(QStringLiteral("skin"), QStringLiteral("_skin.btn.strong"));
        cancel->SetAttribute(QStringLiteral("colorText"), QStringLiteral("#FFFFFF"));
        // These margins pull the button row in so that the lone button sits near the middle.
        if (SWindow* row = FindChildByName(QStringLiteral("btn_anniu")))
            row->SetAttribute(QStringLiteral("margin"), QStringLiteral("82,0,88,0"));
        // Only the local copy takes the OK text, so cancelText_ itself stays unchanged.
        cancelText = okText_;
    }
    const std::pair<const char*, const QString*> texts[] = {
        {"title_name", &title_},         {"pro_text", &message_},   {"flush_str1", &detail1_},
        {"flush_str2", &detail2_},       {"flush_str3", &detail3_}, {"btn_dir_ok", &okText_},
        {"btn_dir_cancel", &cancelText},
    };
    for (const auto& [name, text] : texts) {
        SWindow* window = FindChildByName(QString::fromLatin1(name));
        if (!window) continue;
        // Only the message and detail lines are centred; the title and buttons keep the alignment
        // from their layout.
        if (QLatin1String(name).startsWith(QLatin1String("pro_text")) ||
            QLatin1String(name).startsWith(QLatin1String("flush_str")))
            window->SetAttribute(QStringLiteral("align"), QStringLiteral("center"));
        window->SetWindowText(*text);
    }
    setWindowTitle(title_);
}
