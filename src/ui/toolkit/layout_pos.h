// Geometry of the layout XML: the position syntax, sizes and the two linear boxes.
//
// Pure functions over rectangles, so the rules can be read (and tested) apart from any widget.
//
// Position ("pos"): two numbers x,y or four numbers left,top,right,bottom, each one of
//   n    n pixels from the parent's left (top) content edge
//   -n   n pixels in from the parent's right (bottom) content edge; "-0" is the edge itself
//   [n   n pixels beyond the previous sibling's right (bottom) edge
//   {n   n pixels from the previous sibling's left (top) edge
//   |n   n pixels from the parent's centre
// With two numbers the size comes from "size": n pixels, -1 the content's natural size, -2 up
// to the parent's far content edge. "offset" (fractions of the own size, e.g. -0.5,-0.5) then
// shifts the rectangle, which centres it around a "|0" position.
//
// Threads: any (no shared state).
#pragma once

#include <QMargins>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QStringView>
#include <array>
#include <optional>
#include <vector>

struct PosItem {
    enum class Ref { Near, Far, PrevFar, PrevNear, Center };
    Ref ref = Ref::Near;
    int value = 0;
};

struct PosSpec {
    int count = 0;  // 0 (no "pos"), 2 or 4
    std::array<PosItem, 4> items{};
};

inline constexpr int kSizeNatural = -1;
inline constexpr int kSizeFill = -2;

// Parses "pos"; nullopt when the text is not two or four well-formed items.
std::optional<PosSpec> ParsePos(QStringView text);
// Parses "size" ("w,h"; each n >= 0, -1 or -2); nullopt when malformed.
std::optional<QSize> ParseSize(QStringView text);
// Parses "l,t,r,b" (or one number for all four sides); nullopt when malformed.
std::optional<QMargins> ParseMargins(QStringView text);
// Parses two decimal numbers "a,b"; nullopt when malformed.
std::optional<QPointF> ParsePointF(QStringView text);

// The rectangle of a window placed by "pos" inside `parent` (the parent's content area, in the
// parent's coordinates). `prev` is the previous sibling's rectangle (empty when there is none).
// `natural(width)` gives the content's natural size for a width limit (-1 for none).
template <class NaturalFn>
QRect PlaceAbsolute(const PosSpec& pos, QSize size, QPointF offset, const QRect& parent,
                    const QRect& prev, NaturalFn natural);

// One child of a box ("layout" = "hbox" or "vbox").
struct BoxItem {
    QSize size{kSizeNatural, kSizeNatural};
    QSize naturalSize;  // used where size is -1 (height for the width the box gives)
    int weight = 0;
    QMargins extend;  // space around the child
};

enum class BoxAlign { Start, Center, End };

// Lays the visible children of a box out along its main axis; `cross` aligns them across it.
std::vector<QRect> PlaceBox(bool vertical, const QRect& area, BoxAlign cross,
                            const std::vector<BoxItem>& items);

// Natural size of a box: sum along the main axis, maximum across it.
QSize BoxNaturalSize(bool vertical, const std::vector<BoxItem>& items);

// --- implementation of the template ---------------------------------------------------------
int ResolvePosCoordinate(const PosItem& item, int nearEdge, int farEdge, int prevNear, int prevFar);

template <class NaturalFn>
QRect PlaceAbsolute(const PosSpec& pos, QSize size, QPointF offset, const QRect& parent,
                    const QRect& prev, NaturalFn natural) {
    const int pl = parent.left(), pt = parent.top();
    const int pr = parent.left() + parent.width(), pb = parent.top() + parent.height();
    const int vl = prev.left(), vt = prev.top();
    const int vr = prev.left() + prev.width(), vb = prev.top() + prev.height();
    if (pos.count == 4) {
        const int l = ResolvePosCoordinate(pos.items[0], pl, pr, vl, vr);
        const int t = ResolvePosCoordinate(pos.items[1], pt, pb, vt, vb);
        const int r = ResolvePosCoordinate(pos.items[2], pl, pr, vl, vr);
        const int b = ResolvePosCoordinate(pos.items[3], pt, pb, vt, vb);
        return QRect(l, t, std::max(0, r - l), std::max(0, b - t));
    }
    int x = pl, y = pt;
    if (pos.count == 2) {
        x = ResolvePosCoordinate(pos.items[0], pl, pr, vl, vr);
        y = ResolvePosCoordinate(pos.items[1], pt, pb, vt, vb);
    }
    int w = size.width() >= 0 ? size.width() : (size.width() == kSizeFill ? pr - x : -1);
    if (w < 0) w = natural(-1).width();
    int h = size.height() >= 0 ? size.height() : (size.height() == kSizeFill ? pb - y : -1);
    if (h < 0) h = natural(w).height();
    w = std::max(0, w);
    h = std::max(0, h);
    x += static_cast<int>(offset.x() * w);
    y += static_cast<int>(offset.y() * h);
    return QRect(x, y, w, h);
}
