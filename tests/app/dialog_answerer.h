// DialogAnswerer: answers the program's modal dialogs and popup menus as a user would.
//
// While it lives, a timer looks every 20 ms for a modal toolkit dialog (or an open popup menu)
// and answers it with the next queued answer, clicking the real button. Every dialog seen is
// logged with its texts. A dialog with no answer queued is closed with its caption button
// (result 8) and logged, so an unexpected dialog shows up in the log instead of hanging a test.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <vector>

struct SeenDialog {
    QString title;
    QString message;
    QString detail1;
    QString detail2;
    QString answer;  // the button clicked
    QStringList visibleButtons;
};

class DialogAnswerer : public QObject {
public:
    DialogAnswerer();

    // Button names ("btn_dir_ok", "btn_dir_cancel", "btn_close"); "custom_folder" or
    // "original_folder" picks that radio and then confirms; "menu:N" chooses item N of a popup;
    // "folder:PATH" chooses PATH in the folder browser (which is cancelled without one).
    void Queue(const QString& answer);
    const std::vector<SeenDialog>& Seen() const { return seen_; }
    // Spins the event loop until `count` dialogs were answered or `timeoutMs` passed.
    bool WaitForDialogs(std::size_t count, int timeoutMs = 15000);
    void Clear() { seen_.clear(); }

private:
    void Poll();

    QTimer timer_;
    std::deque<QString> answers_;
    std::vector<SeenDialog> seen_;
    // Dialogs already answered: one can stay visible for a poll or two while its click is
    // processed, and must not be logged (or answered) twice.
    std::vector<QPointer<QWidget>> answered_;
};

// Spins the event loop for `ms` milliseconds (dialogs are answered meanwhile).
void Spin(int ms);
// Spins until `done()` holds or `timeoutMs` passed; returns done().
template <class Predicate>
bool SpinUntil(Predicate done, int timeoutMs = 15000);

// --- implementation ---
#include <QElapsedTimer>
template <class Predicate>
bool SpinUntil(Predicate done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) Spin(10);
    return done();
}
