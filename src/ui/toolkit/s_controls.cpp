/*
 * Implements the small built-in controls on top of SWindow. Class-name checks are chained from
 * each class to its base, and constructors switch on clickability and the hand cursor. Links
 * underline their text while hovered. The radio box draws its own ring and dot, sizes itself as
 * mark, gap and text, and keeps one radio checked per parent. Every change of a radio's state goes
 * through SetCheck, which unchecks the sibling radios before setting its own flag and repainting.
 */
#include "ui/toolkit/s_controls.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/toolkit/s_skin.h"

namespace {
// Each class answers for its own name and passes the question to its base.
template <class Base>
bool IsClassOrBase(const char* className, const char* own, const Base* self) {
    // The qualified Base::IsClass call is not virtual, so it reaches the base's version without
    // recursing into the derived override. Asked for "button", an SImageButton fails on "imgbtn"
    // and then matches in SButton.
    return qstrcmp(className, own) == 0 || self->Base::IsClass(className);
}
}  // namespace

bool SStatic::IsClass(const char* c) const {
    return IsClassOrBase<SWindow>(c, kClassName, this);
}

SLink::SLink() {
    SetClickable(true);
    setCursor(Qt::PointingHandCursor);
}
bool SLink::IsClass(const char* c) const {
    return IsClassOrBase<SStatic>(c, kClassName, this);
}

void SLink::DrawContent(QPainter& painter) {
    // Only the hover state underlines. A copy of the control's font is put on the painter before
    // the base draws, so the control's own font stays unchanged.
    if (DrawState() == kStateHover) {
        QFont underlined = font();
        underlined.setUnderline(true);
        painter.setFont(underlined);
    }
    SStatic::DrawContent(painter);
}

SButton::SButton() {
    SetClickable(true);
}
bool SButton::IsClass(const char* c) const {
    return IsClassOrBase<SWindow>(c, kClassName, this);
}
int SButton::DefaultAlign() const {
    return Qt::AlignCenter;
}

bool SImageButton::IsClass(const char* c) const {
    return IsClassOrBase<SButton>(c, kClassName, this);
}
bool SImageWnd::IsClass(const char* c) const {
    return IsClassOrBase<SWindow>(c, kClassName, this);
}
bool SCaption::IsClass(const char* c) const {
    return IsClassOrBase<SWindow>(c, kClassName, this);
}

SRadioBox::SRadioBox() {
    SetClickable(true);
}
bool SRadioBox::IsClass(const char* c) const {
    return IsClassOrBase<SWindow>(c, kClassName, this);
}

void SRadioBox::SetCheck(bool checked) {
    if (checked) {
        // A group is all the radios under the same parent. Because siblings are found by class
        // test, subclasses of radio count too. Unchecking a sibling does not recurse, since it
        // passes false. A radio without a parent just sets itself.
        if (SWindow* parent = GetParent())
            for (SWindow* sibling : parent->GetChildren())
                if (sibling != this && sibling->IsClass(kClassName))
                    static_cast<SRadioBox*>(sibling)->SetCheck(false);
    }
    checked_ = checked;
    Invalidate();
}

bool SRadioBox::OnAttribute(const QString& name, const QString& value, bool& relayout) {
    if (name == u"checked") {
        // Only "0" or "1" is accepted; anything else reports a bad attribute.
        if (value != u"0" && value != u"1") return false;
        SetCheck(value == u"1");
        return true;
    }
    return SWindow::OnAttribute(name, value, relayout);
}

namespace {
constexpr int kRadioMark = 14;
constexpr int kRadioGap = 6;
}  // namespace

QSize SRadioBox::GetDesiredSize(int widthLimit) const {
    const QSize text = SWindow::GetDesiredSize(widthLimit);
    // Width is mark, gap and text. A 40×18 text gives 60×18, and a 10-pixel-high text still gives
    // a height of 14.
    return QSize(kRadioMark + kRadioGap + text.width(), std::max(kRadioMark, text.height()));
}

void SRadioBox::DrawContent(QPainter& painter) {
    // The mark: a ring, filled in the middle when checked; its colour follows the text's.
    painter.setRenderHint(QPainter::Antialiasing);
    // A 12×12 ring, 1.5 pixels from the left and centred vertically. For a height of 20 its top is
    // at 3.5.
    const QRectF mark(1.5, (height() - kRadioMark) / 2.0 + 0.5, kRadioMark - 2, kRadioMark - 2);
    const QColor accent = DrawState() == kStateDisable ? QColor(0xbb, 0xbb, 0xbb)
                          : checked_                   ? QColor(0x2f, 0x6f, 0xde)
                                                       : QColor(0x99, 0x99, 0x99);
    painter.setPen(QPen(accent, 1.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(mark);
    if (checked_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        // The dot is the ring inset by 3 on each side, which makes it 6×6.
        painter.drawEllipse(mark.adjusted(3, 3, -3, -3));
    }
    // The text starts right after the mark and the gap, 20 pixels in.
    DrawText(painter, rect().adjusted(kRadioMark + kRadioGap, 0, 0, 0), text_);
}

void SRadioBox::OnClick() {
    // The check happens before the base's click handling, so anything that click triggers already
    // sees this radio checked.
    SetCheck(true);
    SWindow::OnClick();
}
