/*
 * Implements a progress bar that keeps its value within [min_, max_], turns that value into a
 * filled rectangle and a percent string, and paints the background skin over the whole area, then
 * the position skin over the filled part. Layout attributes reach the same SetValue and SetRange
 * paths, so values from a layout are clamped in exactly the same way as values set in code.
 */
#include "ui/toolkit/s_progress.h"

#include <QPainter>

#include "ui/toolkit/s_application.h"
#include "ui/toolkit/s_skin.h"

bool SProgress::IsClass(const char* className) const {
    return qstrcmp(className, kClassName) == 0 || SWindow::IsClass(className);
}

bool SProgress::SetValue(int value) {
    // With an empty range the value is forced to min_. With range 0..100, SetValue(150) stores 100
    // and returns false.
    const int clamped = max_ > min_ ? std::clamp(value, min_, max_) : min_;
    if (clamped != value_) {
        value_ = clamped;
        Invalidate();
    }
    return clamped == value;
}

void SProgress::GetRange(int* minimum, int* maximum) const {
    if (minimum) *minimum = min_;
    if (maximum) *maximum = max_;
}

void SProgress::SetRange(int minimum, int maximum) {
    min_ = minimum;
    max_ = maximum;
    // The current value is clamped again into the new range, and the result of that clamping is
    // not reported to the caller.
    SetValue(value_);
    Invalidate();
}

QRect SProgress::FilledRect(const QRect& client) const {
    QRect filled = client;
    // With an empty range or no progress, the rectangle keeps its top-left corner but has zero
    // width or height.
    if (max_ <= min_ || value_ <= min_)
        return vertical_ ? filled.adjusted(0, 0, 0, -filled.height())
                         : filled.adjusted(0, 0, -filled.width(), 0);
    // Uses 64-bit arithmetic so that done times the extent cannot overflow. For example, range
    // 0..200, value 50 and width 120 give a width of 50*120/200 = 30.
    const std::int64_t span = max_ - min_, done = value_ - min_;
    if (vertical_)
        filled.setHeight(static_cast<int>(done * client.height() / span));
    else
        filled.setWidth(static_cast<int>(done * client.width() / span));
    return filled;
}

QString SProgress::PercentText() const {
    // A span of 1 avoids division by zero. For example, value 25 in range 0..50 gives 25*100/50,
    // shown as "50%".
    const std::int64_t span = max_ > min_ ? max_ - min_ : 1;
    return QString::asprintf("%d%%", static_cast<int>((value_ - min_) * std::int64_t{100} / span));
}

bool SProgress::OnAttribute(const QString& name, const QString& value, bool& relayout) {
    SApplication* app = SApplication::getSingletonPtr();
    if (name == u"bkgndSkin" || name == u"posSkin") {
        const SSkin* skin = app ? app->GetSkin(value) : nullptr;
        if (!skin) return false;
        (name == u"bkgndSkin" ? bkgndSkin_ : posSkin_) = skin;
        Invalidate();
        return true;
    }
    if (name == u"showPercent" || name == u"vertical") {
        // Only "0" and "1" are accepted; anything else is rejected.
        if (value != u"0" && value != u"1") return false;
        (name == u"vertical" ? vertical_ : showPercent_) = value == u"1";
        Invalidate();
        return true;
    }
    // Attribute order matters because each one clamps immediately. With the default maximum of
    // 100, value="150" becomes 100 even if max="200" comes later.
    if (name == u"min" || name == u"max" || name == u"value") {
        bool ok = false;
        const int n = value.toInt(&ok);
        if (!ok) return false;
        if (name == u"value")
            SetValue(n);
        else if (name == u"min")
            SetRange(n, max_);
        else
            SetRange(min_, n);
        return true;
    }
    return SWindow::OnAttribute(name, value, relayout);
}

void SProgress::DrawBackground(QPainter& painter) {
    SWindow::DrawBackground(painter);
    if (bkgndSkin_) bkgndSkin_->Draw(painter, rect(), kStateNormal);
}

void SProgress::DrawContent(QPainter& painter) {
    // The position skin is drawn only when the value is above min_, so an empty bar shows just its
    // background.
    if (posSkin_ && value_ > min_) posSkin_->Draw(painter, FilledRect(rect()), kStateNormal);
    if (showPercent_ && !vertical_) {
        painter.setFont(font());
        // An invalid text colour falls back to the palette's window-text colour.
        painter.setPen(GetTextColor().isValid() ? GetTextColor()
                                                : palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, PercentText());
    }
}
