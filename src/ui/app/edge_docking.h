// Edge docking of the floating window: the horizontal bounds from the screens, and one step
// of the slide that parks the window at the left or right edge and brings it back when the
// pointer enters it.
//
// Left edge (window's left L < left bound + 20): with the pointer inside, L moves right by 3
// until it reaches the bound, then sits on it; with the pointer outside, L moves left by 3
// until only 5 pixels stay visible (L = left bound - W + 5). Right edge (right bound - R <= 9):
// inside, L moves left by 5 until R meets the bound; outside, it moves right by 5 until only
// 10 pixels stay visible (L = right bound - 10). Anywhere else nothing moves.
//
// Threads: stateless; any thread.
#pragma once

#include <QRect>
#include <optional>
#include <vector>

struct DockBounds {
    int left = 0;
    int right = 0;
};

// `screens` in enumeration order. One screen, or no screen after the first with a non-zero
// left edge: 0 and the primary screen's width. Otherwise the outer edges of the last two.
DockBounds DockingBounds(const std::vector<QRect>& screens, int primaryWidth);

// The window's new left edge after one step, or nothing when it is away from both edges.
std::optional<int> DockStep(const QRect& window, const DockBounds& bounds, bool pointerInside);

// Where the window first appears (and where "打开悬浮窗" brings a parked one back): wholly on
// the first screen, its right edge 30 pixels in from the screen's (out of the docking distance,
// so it is not slid away at once), 60 below the screen's top.
QPoint InitialFloatingPosition(const QRect& firstScreen, int windowWidth);
