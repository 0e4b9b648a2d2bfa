/*
 * Turns the text attributes of the layout XML into values and the values into rectangles. ParsePos
 * splits on commas and hands each part to ParseItem, which reads an optional lead character as the
 * reference and the rest as an integer. ResolvePosCoordinate later adds that integer to the
 * matching edge. PlaceBox and BoxNaturalSize apply the same per-item length rule (BaseMain)
 * through small axis helpers, so horizontal and vertical boxes share one loop. No call keeps state
 * for the next.
 */
#include "ui/toolkit/layout_pos.h"

#include <QList>
#include <QString>
#include <algorithm>

namespace {

// Trims first, so " 12 " parses; text that is not a whole integer, including an empty part, gives
// nullopt.
std::optional<int> ParseInt(QStringView text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

std::optional<PosItem> ParseItem(QStringView text) {
    text = text.trimmed();
    // An empty part, as in "10,,20,30", rejects the whole specification.
    if (text.isEmpty()) return std::nullopt;
    PosItem item;
    const QChar lead = text.front();
    if (lead == u'[' || lead == u'{' || lead == u'|') {
        item.ref = lead == u'['   ? PosItem::Ref::PrevFar
                   : lead == u'{' ? PosItem::Ref::PrevNear
                                  : PosItem::Ref::Center;
        // Only the bracket, brace or bar is dropped: "[5" leaves "5", and "|-3" leaves "-3", three
        // pixels before the centre.
        text = text.mid(1);
    } else if (lead == u'-') {
        // The minus stays in the text, so the value is negative and is added to the far edge:
        // "-10" resolves to the far edge minus 10.
        item.ref = PosItem::Ref::Far;  // "-0" is the far edge itself
    }
    const auto value = ParseInt(text);
    if (!value) return std::nullopt;
    item.value = *value;
    return item;
}

}  // namespace

// Only the part count is checked here: "1,2,3" and "1,2," both give three parts and fail. A bad
// item returns nullopt, so a half-filled spec never escapes.
std::optional<PosSpec> ParsePos(QStringView text) {
    const auto parts = text.split(u',');
    if (parts.size() != 2 && parts.size() != 4) return std::nullopt;
    PosSpec parsed;
    parsed.count = static_cast<int>(parts.size());
    for (int i = 0; i < parsed.count; ++i) {
        const auto item = ParseItem(parts[i]);
        if (!item) return std::nullopt;
        parsed.items[i] = *item;
    }
    return parsed;
}

// Each component must be at least kSizeFill, so -1 and -2 are the only negatives accepted; "-3,10"
// fails.
std::optional<QSize> ParseSize(QStringView text) {
    const auto parts = text.split(u',');
    if (parts.size() != 2) return std::nullopt;
    const auto w = ParseInt(parts[0]), h = ParseInt(parts[1]);
    if (!w || !h || *w < kSizeFill || *h < kSizeFill) return std::nullopt;
    return QSize(*w, *h);
}

// Negative margins are rejected. One value sets all sides; two are horizontal then vertical ("4,2"
// gives left = right = 4, top = bottom = 2); three or five values fail.
std::optional<QMargins> ParseMargins(QStringView text) {
    const auto parts = text.split(u',');
    std::vector<int> v;
    for (const auto& part : parts) {
        const auto n = ParseInt(part);
        if (!n || *n < 0) return std::nullopt;
        v.push_back(*n);
    }
    if (v.size() == 1) return QMargins(v[0], v[0], v[0], v[0]);
    if (v.size() == 2) return QMargins(v[0], v[1], v[0], v[1]);
    if (v.size() == 4) return QMargins(v[0], v[1], v[2], v[3]);
    return std::nullopt;
}

std::optional<QPointF> ParsePointF(QStringView text) {
    const auto parts = text.split(u',');
    if (parts.size() != 2) return std::nullopt;
    bool okX = false, okY = false;
    const double x = parts[0].trimmed().toDouble(&okX), y = parts[1].trimmed().toDouble(&okY);
    if (!okX || !okY) return std::nullopt;
    return QPointF(x, y);
}

// Each case adds the value to one reference. With near 0 and far 100, a Center item of -10 gives
// 50 - 10 = 40; the halving rounds toward zero, so near 0, far 101 also centres at 50.
int ResolvePosCoordinate(const PosItem& item, int nearEdge, int farEdge, int prevNear,
                         int prevFar) {
    switch (item.ref) {
        case PosItem::Ref::Near:
            return nearEdge + item.value;
        case PosItem::Ref::Far:
            return farEdge + item.value;
        case PosItem::Ref::PrevFar:
            return prevFar + item.value;
        case PosItem::Ref::PrevNear:
            return prevNear + item.value;
        case PosItem::Ref::Center:
            return (nearEdge + farEdge) / 2 + item.value;
    }
    // Reached only when ref holds a value outside the enum; the near edge is returned.
    return nearEdge;
}

namespace {

// Main-axis and cross-axis views of sizes and margins, so one loop serves both boxes.
int Main(bool vertical, QSize s) {
    return vertical ? s.height() : s.width();
}
int Cross(bool vertical, QSize s) {
    return vertical ? s.width() : s.height();
}
int MainBefore(bool v, const QMargins& m) {
    return v ? m.top() : m.left();
}
int MainAfter(bool v, const QMargins& m) {
    return v ? m.bottom() : m.right();
}
int CrossBefore(bool v, const QMargins& m) {
    return v ? m.left() : m.top();
}
int CrossAfter(bool v, const QMargins& m) {
    return v ? m.right() : m.bottom();
}

// Any other negative request (a fill size) starts from 0 and gets its length from the share
// PlaceBox hands out.
int BaseMain(bool vertical, const BoxItem& item) {
    const int requested = Main(vertical, item.size);
    if (requested >= 0) return requested;
    return requested == kSizeNatural ? Main(vertical, item.naturalSize) : 0;
}

}  // namespace

// Two passes: the first sums the base lengths, main-axis margins and weights; the second places
// children one after another along the main axis.
std::vector<QRect> PlaceBox(bool vertical, const QRect& area, BoxAlign cross,
                            const std::vector<BoxItem>& items) {
    const int areaMain = Main(vertical, area.size()), areaCross = Cross(vertical, area.size());
    int used = 0, totalWeight = 0;
    for (const BoxItem& item : items) {
        used += BaseMain(vertical, item) + MainBefore(vertical, item.extend) +
                MainAfter(vertical, item.extend);
        // A fill size along the main axis shares the rest like a weight of 1.
        totalWeight += item.weight > 0                          ? item.weight
                       : Main(vertical, item.size) == kSizeFill ? 1
                                                                : 0;
    }
    // Clamped at zero, so when the children are too long they keep their base lengths and run past
    // the area instead of shrinking.
    int rest = std::max(0, areaMain - used);
    std::vector<QRect> rects;
    int cursor = vertical ? area.top() : area.left();
    for (const BoxItem& item : items) {
        int length = BaseMain(vertical, item);
        const int weight = item.weight > 0                          ? item.weight
                           : Main(vertical, item.size) == kSizeFill ? 1
                                                                    : 0;
        if (weight > 0 && totalWeight > 0) {
            // Each weighted child takes its share of what is still left, and the totals shrink
            // with it, so the last one takes the remainder and no pixel is lost to rounding. Rest
            // 10 with three weights of 1: 10*1/3 = 3, then 7*1/2 = 3, then 4*1/1 = 4.
            const int share = rest * weight / totalWeight;
            length += share;
            rest -= share;
            totalWeight -= weight;
        }
        cursor += MainBefore(vertical, item.extend);
        // The space across the box left after this child's own cross margins; fill breadths take
        // all of it.
        const int room =
            areaCross - CrossBefore(vertical, item.extend) - CrossAfter(vertical, item.extend);
        const int crossSpec = Cross(vertical, item.size);
        int breadth = crossSpec >= 0           ? crossSpec
                      : crossSpec == kSizeFill ? room
                                               : Cross(vertical, item.naturalSize);
        breadth = std::max(0, breadth);
        int crossPos = (vertical ? area.left() : area.top()) + CrossBefore(vertical, item.extend);
        // With room 30 and breadth 20, Center shifts by 5 and End by 10; a breadth larger than the
        // room gives a negative shift.
        if (cross == BoxAlign::Center) crossPos += (room - breadth) / 2;
        if (cross == BoxAlign::End) crossPos += room - breadth;
        rects.push_back(vertical ? QRect(crossPos, cursor, breadth, length)
                                 : QRect(cursor, crossPos, length, breadth));
        // The cursor advances past the child and its trailing margin, so the next child's leading
        // margin adds to this one.
        cursor += length + MainAfter(vertical, item.extend);
    }
    return rects;
}

// Fill lengths count as 0 along the main axis, while across it both -1 and -2 fall back to the
// natural size. Vertical, children 50x20 and 80x30 with no margins: 80x50.
QSize BoxNaturalSize(bool vertical, const std::vector<BoxItem>& items) {
    int main = 0, cross = 0;
    for (const BoxItem& item : items) {
        main += BaseMain(vertical, item) + MainBefore(vertical, item.extend) +
                MainAfter(vertical, item.extend);
        const int requested = Cross(vertical, item.size);
        const int breadth = requested >= 0 ? requested : Cross(vertical, item.naturalSize);
        cross = std::max(cross, breadth + CrossBefore(vertical, item.extend) +
                                    CrossAfter(vertical, item.extend));
    }
    return vertical ? QSize(cross, main) : QSize(main, cross);
}
