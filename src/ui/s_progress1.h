// SProgress1 ("progress1"): the level bar, a progress bar whose vertical form fills upwards.
//
// Painting: the background skin over the client rectangle R, then the foreground skin over the
// filled part F: vertically F.top = R.bottom - (value - min) * height / (max - min), the fill
// growing from the bottom edge; horizontally F.right = R.left + (value - min) * width /
// (max - min); 64-bit products, integer division. The horizontal form can draw "%d%%"
// centred; the vertical form never draws text. Values outside the range are clamped, and an
// empty range (max <= min) draws only the background.
//
// The foreground image is laid out over the whole bar and shows through F only, so a
// gradient from green (bottom) to red (top) keeps its colours where they are: a short bar
// stays green, only a tall one reaches red.
//
// Threads: the user-interface thread.
#pragma once

#include "ui/toolkit/s_progress.h"

class SProgress1 : public SProgress {
public:
    static constexpr const char* kClassName = "progress1";
    const char* GetObjectClass() const override { return kClassName; }
    bool IsClass(const char* className) const override;

    QRect FilledRect(const QRect& client) const override;

protected:
    void DrawContent(QPainter& painter) override;
};
