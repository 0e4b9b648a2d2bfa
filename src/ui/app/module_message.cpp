/*
 * Shows a module's message in a modal OK box, or prints it to standard error where no box can
 * appear.
 */
#include "ui/app/module_message.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>

namespace {

bool CanShowBox() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // A QCoreApplication-only program or any other thread cannot own a box.
    if (!app || QThread::currentThread() != app->thread()) return false;
    const QString platform = QGuiApplication::platformName();
    // These platforms give no display on which a user could close it.
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace

void ShowModuleMessage(const std::string& caption, const std::string& text) {
    if (!CanShowBox()) {
        std::fprintf(stderr, "pelicap: %s: %s\n", caption.c_str(), text.c_str());
        std::fflush(stderr);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok);
    // Blocks until the user closes the box.
    box.exec();
}
