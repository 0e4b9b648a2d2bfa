#include "ui/toolkit/s_edit.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>

SEdit::SEdit() : edit_(new QLineEdit(this)) {
    edit_->setFrame(false);
    QObject::connect(edit_, &QLineEdit::textChanged, this,
                     [this](const QString& text) { text_ = text; });
    edit_->installEventFilter(this);
    UpdateStyle();
}

// The field's frame is our skin: repaint it when the line edit gains or loses the focus, so
// the focus mark follows.
bool SEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return SWindow::eventFilter(watched, event);
}

bool SEdit::IsClass(const char* className) const {
    return qstrcmp(className, kClassName) == 0 || SWindow::IsClass(className);
}

void SEdit::SetWindowText(const QString& text) {
    text_ = text;
    if (edit_->text() != text) edit_->setText(text);
}

QString SEdit::GetText() const {
    return edit_->text();
}

bool SEdit::OnAttribute(const QString& name, const QString& value, bool& relayout) {
    if (name == u"readOnly") {
        if (value != u"0" && value != u"1") return false;
        edit_->setReadOnly(value == u"1");
        return true;
    }
    const bool known = SWindow::OnAttribute(name, value, relayout);
    if (known && name == u"tip") edit_->setAccessibleName(value);
    if (known && (name == u"colorText" || name == u"font" || name.startsWith(u"margin"))) {
        UpdateStyle();
        OnLayout();
    }
    return known;
}

// The skin draws the field's frame; the line edit only holds the text. While it has the
// focus, a blue ring marks the field.
void SEdit::DrawContent(QPainter& painter) {
    if (!edit_->hasFocus()) return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x2f, 0x6f, 0xde), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
}

void SEdit::OnLayout() {
    edit_->setGeometry(GetContentRect().adjusted(4, 0, -4, 0));
}

void SEdit::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        UpdateStyle();
    SWindow::changeEvent(event);
}

void SEdit::UpdateStyle() {
    edit_->setFont(font());
    const QColor color = GetTextColor().isValid() ? GetTextColor() : QColor(0x33, 0x33, 0x33);
    edit_->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
            .arg(color.name()));
}
