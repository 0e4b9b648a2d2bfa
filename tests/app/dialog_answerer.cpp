/*
 * Implements the answerer. A 20 ms timer calls Poll, which handles at most one thing per tick,
 * checking in this order: an open popup menu, a visible folder browser, a modal toolkit dialog,
 * then any other Qt modal dialog. Each one is logged in seen_ and answered from the front of the
 * queue. The click or close is deferred through Later, so Poll has returned before any nested
 * event loop starts. Spin and WaitForDialogs run the event loop so that the timer can fire.
 */
#include "dialog_answerer.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "ui/toolkit/s_controls.h"
#include "ui/toolkit/s_host_wnd.h"

namespace {

// A missing child gives an empty string, so a dialog without that field logs an empty text.
QString TextOf(SHostWnd* dialog, const char* name) {
    SWindow* window = dialog->FindChildByName(QString::fromLatin1(name));
    return window ? window->GetWindowText() : QString();
}

// Hidden or modeless toolkit dialogs are skipped; only the first visible modal one is returned.
SHostDialog* OpenModalDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = dynamic_cast<SHostDialog*>(widget);
            dialog && dialog->IsModal() && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Runs `action` from the event loop once Poll has returned, so that a dialog the action opens
// is answered by the next Poll (a timer never fires inside its own slot).
template <class Action>
void Later(Action action) {
    QTimer::singleShot(0, qApp, action);
}

// Any visible file dialog counts, modal or not.
QFileDialog* OpenFolderBrowser() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* browser = qobject_cast<QFileDialog*>(widget); browser && browser->isVisible())
            return browser;
    return nullptr;
}

}  // namespace

DialogAnswerer::DialogAnswerer() {
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start(20);
}

void DialogAnswerer::Queue(const QString& answer) {
    answers_.push_back(answer);
}

void DialogAnswerer::Poll() {
    // Destroyed or hidden dialogs are dropped, so answered_ only blocks dialogs still on screen.
    std::erase_if(answered_,
                  [](const QPointer<QWidget>& w) { return w.isNull() || !w->isVisible(); });
    auto isAnswered = [this](QWidget* w) {
        return std::find(answered_.begin(), answered_.end(), w) != answered_.end();
    };
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        QAction* chosen = nullptr;
        // Only a front answer starting with "menu:" is used here; any other answer stays queued
        // for the dialog it is meant for. For example, "menu:3" gives mid(5) = "3" and id 3, which
        // is matched against each action's data(); if several actions match, the last one wins.
        if (!answers_.empty() && answers_.front().startsWith(u"menu:")) {
            const int id = answers_.front().mid(5).toInt();
            answers_.pop_front();
            for (QAction* action : menu->actions())
                if (action->data().toInt() == id) chosen = action;
        }
        // A menu is logged even when nothing is chosen, with an empty answer.
        seen_.push_back(
            {QStringLiteral("menu"), {}, {}, {}, chosen ? chosen->text() : QString(), {}});
        if (chosen) {
            // As the keyboard chooses: the menu then returns the item from its loop.
            menu->setActiveAction(chosen);
            Later([menu] { QTest::keyClick(menu, Qt::Key_Return); });
        } else {
            Later([menu] { menu->close(); });
        }
    } else if (QFileDialog* browser = OpenFolderBrowser()) {
        QString folder;
        // For example, "folder:/tmp/out" gives mid(7) = "/tmp/out".
        if (!answers_.empty() && answers_.front().startsWith(u"folder:")) {
            folder = answers_.front().mid(7);
            answers_.pop_front();
        }
        seen_.push_back({browser->windowTitle(), {}, {}, {}, folder, {}});
        if (folder.isEmpty()) {
            Later([browser] { browser->reject(); });
        } else {
            // Typed into the name field, then "Choose".
            browser->setDirectory(folder);
            if (auto* name = browser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(folder);
            Later([browser] { static_cast<QDialog*>(browser)->accept(); });
        }
    } else if (SHostDialog* dialog = OpenModalDialog()) {
        // A dialog still visible after its click has been queued is neither logged nor answered a
        // second time.
        if (isAnswered(dialog)) return;
        answered_.push_back(dialog);
        SeenDialog seen{TextOf(dialog, "title_name"),
                        TextOf(dialog, "pro_text"),
                        TextOf(dialog, "flush_str1"),
                        TextOf(dialog, "flush_str2"),
                        {},
                        {}};
        // A button's text is listed only when both the toolkit's visibility and the widget's own
        // visibility hold.
        for (const char* name : {"btn_dir_ok", "btn_dir_cancel"})
            if (SWindow* button = dialog->FindChildByName(QString::fromLatin1(name));
                button && button->IsVisible() && button->isVisible())
                seen.visibleButtons << button->GetWindowText();
        // With nothing queued the dialog is closed, so an unexpected dialog is logged instead of
        // blocking the test.
        QString answer = QStringLiteral("btn_close");
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        }
        seen.answer = answer;
        seen_.push_back(seen);
        // The log keeps the radio's name, while the click goes to btn_dir_ok.
        if (answer == u"custom_folder" || answer == u"original_folder") {
            if (auto* radio = dialog->FindChildByName2<SRadioBox>(answer)) radio->SetCheck(true);
            answer = QStringLiteral("btn_dir_ok");
        }
        // If no child has the answer's name, nothing is clicked; the dialog stays in answered_ and
        // is not tried again.
        if (SWindow* button = dialog->FindChildByName(answer)) Later([button] { button->Click(); });
    } else if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        // Anything else (a message box of Qt's own) is logged and dismissed.
        seen_.push_back({other->windowTitle(), {}, {}, {}, QStringLiteral("dismissed"), {}});
        Later([other] { other->reject(); });
    }
}

// Counts every logged entry, including menus, folder browsers and dismissed message boxes.
bool DialogAnswerer::WaitForDialogs(std::size_t count, int timeoutMs) {
    return SpinUntil([&] { return seen_.size() >= count; }, timeoutMs);
}

void Spin(int ms) {
    QTest::qWait(ms);
}
