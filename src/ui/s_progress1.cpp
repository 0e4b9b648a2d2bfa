/*
 * Overrides only the vertical form of the level bar; the horizontal form defers to SProgress.
 */
#include "ui/s_progress1.h"

#include <QPainter>

#include "ui/toolkit/s_skin.h"

bool SProgress1::IsClass(const char* className) const {
    return qstrcmp(className, kClassName) == 0 || SProgress::IsClass(className);
}

QRect SProgress1::FilledRect(const QRect& r) const {
    if (!vertical_) return SProgress::FilledRect(r);
    QRect filled = r;
    const std::int64_t span = max_ - min_;
    const std::int64_t done = span > 0 ? value_ - min_ : 0;
    // With range 0..100, value 25 and height 80, 25*80/100 gives 20, so the fill covers the bottom
    // 20 pixels.
    const int fillHeight = span > 0 ? static_cast<int>(done * r.height() / span) : 0;
    filled.setTop(r.top() + r.height() - fillHeight);
    return filled;
}

void SProgress1::DrawContent(QPainter& painter) {
    if (!vertical_) {
        SProgress::DrawContent(painter);
        return;
    }
    if (!PositionSkin() || value_ <= min_) return;
    painter.save();
    // The skin is drawn over the whole rectangle and clipped to the filled part, so its image
    // stays in place while the fill grows.
    painter.setClipRect(FilledRect(rect()));
    PositionSkin()->Draw(painter, rect(), kStateNormal);
    painter.restore();
}
