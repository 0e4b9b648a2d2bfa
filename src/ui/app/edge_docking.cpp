/*
 * Turns screen rectangles into one horizontal docking range, then computes single slide steps of
 * the window's left edge within that range. Each function is a pure calculation on rectangles, and
 * the caller applies the returned positions one timer tick at a time.
 */
#include "ui/app/edge_docking.h"

#include <algorithm>

namespace {

// Right edges are exclusive: a window at x 0 and 150 wide ends at 150.
int RightOf(const QRect& r) {
    return r.x() + r.width();
}

}  // namespace

DockBounds DockingBounds(const std::vector<QRect>& screens, int primaryWidth) {
    const bool sideBySide =
        screens.size() > 1 &&
        std::any_of(screens.begin() + 1, screens.end(), [](const QRect& r) { return r.x() != 0; });
    if (!sideBySide) return {0, primaryWidth};
    // Only the last two screens count. Screens at x 0 (1920 wide) and x 1920 (1280 wide) give the
    // range 0 to 3200.
    const QRect& a = screens[screens.size() - 2];
    const QRect& b = screens.back();
    return {std::min(a.x(), b.x()), std::max(RightOf(a), RightOf(b))};
}

std::optional<int> DockStep(const QRect& window, const DockBounds& bounds, bool pointerInside) {
    const int left = window.x();
    const int width = window.width();
    const int right = left + width;
    if (left < bounds.left + 20) {
        if (pointerInside) return left < bounds.left ? left + 3 : bounds.left;
        const int hidden = bounds.left - width + 5;
        return hidden < left ? left - 3 : hidden;
    }
    // With a right bound of 1920 and a width of 150, this triggers once L reaches 1761.
    if (bounds.right - right <= 9) {
        if (pointerInside) {
            const int shown = bounds.right - width;
            return shown < left ? left - 5 : shown;
        }
        const int hidden = bounds.right - 10;
        return left < hidden ? left + 5 : hidden;
    }
    return std::nullopt;
}

QPoint InitialFloatingPosition(const QRect& firstScreen, int windowWidth) {
    return {RightOf(firstScreen) - windowWidth - 30, firstScreen.y() + 60};
}
