#include "ui/app/tray_icon.h"

#include <QPixmap>
#include <QSystemTrayIcon>

#include "ui/toolkit/s_application.h"

CTrayIcon::CTrayIcon() = default;

CTrayIcon::~CTrayIcon() {
    Remove();
}

bool CTrayIcon::Add(SHostWnd& owner) {
    if (!icon_) {
        icon_ = std::make_unique<QSystemTrayIcon>();
        QByteArray image;
        QPixmap pixmap;
        if (SApplication* app = SApplication::getSingletonPtr();
            app && app->LoadResource(QStringLiteral("ICON:ICON_LOGO"), image) &&
            pixmap.loadFromData(image))
            icon_->setIcon(QIcon(pixmap));
        icon_->setToolTip(QStringLiteral("Zarvo电脑录音"));
        const SPostTarget target = owner.PostTarget();
        QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                         [target](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger)
                                 target.PostMessage(WM_TRAY_NOTIFY, kTrayIconId, WM_LBUTTONDOWN);
                             else if (reason == QSystemTrayIcon::Context)
                                 target.PostMessage(WM_TRAY_NOTIFY, kTrayIconId, WM_RBUTTONDOWN);
                         });
    }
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
