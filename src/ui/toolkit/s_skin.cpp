/*
 * Decodes a skin image and draws one of its frames into a rectangle, either whole or as nine
 * parts. Load stores the frame count, the direction and the margins, decodes the data through
 * DecodeImage and derives the logical size of one frame. Draw and CenterColor multiply that
 * logical size by the image's device pixel ratio to find the frame inside the image.
 */
#include "ui/toolkit/s_skin.h"

#include <QSvgRenderer>

// SVG is drawn into a transparent ARGB image of defaultSize times scale, which is then tagged with
// that ratio so its logical size stays the SVG's own. Data that is not valid SVG goes to
// QImage::fromData, and a null result from it means failure.
QImage DecodeImage(const QByteArray& data, int scale) {
    QSvgRenderer svg(data);
    if (!svg.isValid()) return QImage::fromData(data);
    QImage image(svg.defaultSize() * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    painter.end();
    image.setDevicePixelRatio(scale);
    return image;
}

bool SSkin::Load(const QByteArray& data, int states, bool vertical, QMargins margin) {
    states_ = std::max(1, states);
    vertical_ = vertical;
    margin_ = margin;
    image_ = DecodeImage(data);
    if (image_.isNull()) return false;
    // Example: an SVG of 64x32 rendered at scale 2 is 128x64 device pixels and 64x32 logical; with
    // 2 horizontal states each frame is 32x32. The fields above are set even when decoding fails.
    const QSize logical = image_.deviceIndependentSize().toSize();
    frame_ = vertical_ ? QSize(logical.width(), logical.height() / states_)
                       : QSize(logical.width() / states_, logical.height());
    return !logical.isEmpty();
}

void SSkin::Draw(QPainter& painter, const QRect& rect, int state) const {
    if (image_.isNull() || rect.isEmpty()) return;
    // A state past the last frame, or below 0, draws the nearest end frame.
    const int frame = std::clamp(state, 0, states_ - 1);
    const double scale = image_.devicePixelRatio();
    // Example: frame 1 of 32-wide frames at ratio 2 starts at device x 64.
    const QRectF source(vertical_ ? 0 : frame * frame_.width() * scale,
                        vertical_ ? frame * frame_.height() * scale : 0, frame_.width() * scale,
                        frame_.height() * scale);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (margin_.isNull()) {
        painter.drawImage(QRectF(rect), image_, source);
    } else {
        // Nine parts: corners keep their size, edges stretch along one axis, the middle both.
        const double sx[4] = {source.left(), source.left() + margin_.left() * scale,
                              source.right() - margin_.right() * scale, source.right()};
        const double sy[4] = {source.top(), source.top() + margin_.top() * scale,
                              source.bottom() - margin_.bottom() * scale, source.bottom()};
        // Example: source x 64..128, margin 4, ratio 2, rect x 0..100 give sx 64, 72, 120, 128 and
        // dx 0, 4, 96, 100. The corners map 8 device pixels to 4 logical ones, and the middle
        // stretches 48 to 92.
        const double dx[4] = {double(rect.left()), double(rect.left() + margin_.left()),
                              double(rect.left() + rect.width() - margin_.right()),
                              double(rect.left() + rect.width())};
        const double dy[4] = {double(rect.top()), double(rect.top() + margin_.top()),
                              double(rect.top() + rect.height() - margin_.bottom()),
                              double(rect.top() + rect.height())};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) {
                const QRectF dst(QPointF(dx[col], dy[row]), QPointF(dx[col + 1], dy[row + 1]));
                const QRectF src(QPointF(sx[col], sy[row]), QPointF(sx[col + 1], sy[row + 1]));
                // Pieces of zero or negative size are skipped, as when the rectangle is smaller
                // than its margins.
                if (dst.width() > 0 && dst.height() > 0 && src.width() > 0 && src.height() > 0)
                    painter.drawImage(dst, image_, src);
            }
    }
    painter.restore();
}

// Converts half the logical frame size to device pixels, so the pixel is read from frame 0; an
// invalid colour when no image is loaded.
QColor SSkin::CenterColor() const {
    if (image_.isNull()) return {};
    const double scale = image_.devicePixelRatio();
    return image_.pixelColor(static_cast<int>(frame_.width() * scale / 2),
                             static_cast<int>(frame_.height() * scale / 2));
}
