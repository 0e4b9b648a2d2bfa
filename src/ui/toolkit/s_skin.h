// SSkin: a named image of the UI definition, drawn into rectangles by state.
//
// An image holds `states` frames side by side (or stacked when vertical). State indices are
// 0 normal, 1 hover, 2 pressed, 3 disabled; a state beyond the image's count draws the last
// frame. With "margin" the frame is drawn as a nine-part image whose corners keep their size.
// SVG sources are rendered once at twice their size, so they stay crisp at 1x and 2x.
//
// Threads: the user-interface thread.
#pragma once

#include <QImage>
#include <QMargins>
#include <QPainter>
#include <QString>

class SSkin {
public:
    // `data` is PNG or SVG. False when it cannot be decoded.
    bool Load(const QByteArray& data, int states, bool vertical, QMargins margin);

    int GetStates() const { return states_; }
    bool IsVertical() const { return vertical_; }
    // Size of one frame in logical pixels.
    QSize GetSkinSize() const { return frame_; }
    void Draw(QPainter& painter, const QRect& rect, int state) const;
    // The colour in the middle of the first frame: the body colour of a frame skin, used to
    // paint the window plainly where its shadow cannot show.
    QColor CenterColor() const;

private:
    QImage image_;  // device pixels; image_.devicePixelRatio() maps to logical pixels
    int states_ = 1;
    bool vertical_ = false;
    QMargins margin_;
    QSize frame_;
};

// Decodes a PNG or SVG image; SVG is rendered at `scale` times its size (with that device pixel
// ratio). A null image when the data is neither.
QImage DecodeImage(const QByteArray& data, int scale = 2);

enum SkinState { kStateNormal = 0, kStateHover = 1, kStatePushDown = 2, kStateDisable = 3 };
