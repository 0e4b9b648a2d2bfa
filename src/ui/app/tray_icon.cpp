/*
 * Builds the notification-area icon lazily on the first Add, loading the logo resource once and
 * deriving a second icon with a dot painted in its corner, so later state changes only swap
 * ready-made icons. Clicks never run code here: they become messages posted to the owner's post
 * target, left click and context request mapped to two mouse-message values. ShowState swaps the
 * icon only when the recording flag flips and rewrites the tip only when its text changes. Remove
 * only hides the icon; the object lives until destruction.
 */
#include "ui/app/tray_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "ui/toolkit/s_application.h"

CTrayIcon::CTrayIcon() = default;

CTrayIcon::~CTrayIcon() {
    Remove();
}

bool CTrayIcon::Add(SHostWnd& owner) {
    // The icon is made once; later Add calls skip all of this and only show it again.
    if (!icon_) {
        icon_ = std::make_unique<QSystemTrayIcon>();
        QByteArray image;
        QPixmap pixmap;
        // If the resource cannot be loaded, idle_ and recording_ stay empty icons and the tray
        // shows no image.
        if (SApplication* app = SApplication::getSingletonPtr();
            app && app->LoadResource(QStringLiteral("ICON:ICON_LOGO"), image)) {
            pixmap = QPixmap::fromImage(DecodeImage(image, 4));
            idle_ = QIcon(pixmap);
            // The recording variant: the logo with a red dot in its lower right corner.
            QPixmap dotted = pixmap;
            QPainter painter(&dotted);
            painter.setRenderHint(QPainter::Antialiasing);
            const QSizeF size = dotted.deviceIndependentSize();
            // Worked example: a pixmap 32 wide gives a dot 14.72 across, placed at x = 16.28 and
            // drawn with a pen about 2.06 wide.
            const double d = size.width() * 0.46;
            painter.setPen(QPen(Qt::white, d * 0.14));
            painter.setBrush(QColor(0xe5, 0x48, 0x4d));
            painter.drawEllipse(QRectF(size.width() - d - 1, size.height() - d - 1, d, d));
            painter.end();
            recording_ = QIcon(dotted);
            icon_->setIcon(idle_);
        }
        icon_->setToolTip(QStringLiteral("Zarvo电脑录音"));
        // The post target is captured by value, so the lambda holds no reference to `owner`
        // itself.
        const SPostTarget target = owner.PostTarget();
        QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                         [target](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger)
                                 target.PostMessage(WM_TRAY_NOTIFY, kTrayIconId, WM_LBUTTONDOWN);
                             else if (reason == QSystemTrayIcon::Context)
                                 target.PostMessage(WM_TRAY_NOTIFY, kTrayIconId, WM_RBUTTONDOWN);
                         });
    }
    // Checked after the icon exists, so a later Add on a desktop that gains a notification area
    // only needs to show it.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    icon_->show();
    return true;
}

void CTrayIcon::Remove() {
    if (icon_) icon_->hide();
}

bool CTrayIcon::IsShown() const {
    return icon_ && icon_->isVisible();
}

QString CTrayIcon::ToolTip() const {
    return icon_ ? icon_->toolTip() : QString();
}

void CTrayIcon::ShowState(State state, const QString& elapsed) {
    if (!icon_) return;
    const bool recording = state != State::Idle;
    // The icon is set only on a change of the recording flag, not on each call.
    if (recording != recordingIcon_) {
        icon_->setIcon(recording ? recording_ : idle_);
        recordingIcon_ = recording;
    }
    QString tip = QStringLiteral("Zarvo电脑录音");
    if (state == State::Recording) tip += QStringLiteral("\n正在录音 ") + elapsed;
    if (state == State::Paused) tip += QStringLiteral("\n已暂停 ") + elapsed;
    // ShowState can run with every clock update; the tip is reset only when the elapsed text or
    // state changed.
    if (icon_->toolTip() != tip) icon_->setToolTip(tip);
}
