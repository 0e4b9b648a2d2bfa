#include "ui/app/window_control.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>

#include "settings/debug_trace.h"
#include "settings/text_helpers.h"
#include "ui/app/main_dlg.h"
#include "ui/app/window_control_protocol.h"

namespace {

enum class Action { Toggle, Stop, PauseOrContinue };

struct NamedAction {
    const char* request;
    Action action;
};
constexpr NamedAction kActions[] = {
    {window_control::kToggle, Action::Toggle},
    {window_control::kStop, Action::Stop},
    {window_control::kPause, Action::PauseOrContinue},
};

QByteArray Answer(bool ok, const char* message, const QByteArray& body = {}) {
    return QByteArray(ok ? "ok " : "no ") + message + '\n' + body + '\n';
}

QByteArray StatusAnswer(const CMainDlg* window) {
    char elapsed[32] = "0";
    QByteArray file;
    if (window) {
        // Whole seconds, as the window's clock shows them.
        const double seconds = window->Engine().status().elapsedSeconds.load();
        std::snprintf(elapsed, sizeof elapsed, "%lld", static_cast<long long>(seconds));
        // One line whatever the folder's name holds.
        file = QByteArray::fromStdString(EscapeForTerminal(window->OutputPath().toStdString()));
    }
    return Answer(true, WindowStateName(window),
                  QByteArray("state: ") + WindowStateName(window) + "\nelapsed: " + elapsed +
                      "\nfile: " + file + '\n');
}

// What the action did, judged by the window's state before and after it.
QByteArray Outcome(Action action, const CMainDlg& window, bool wasRecording, bool wasRunning) {
    if (action == Action::PauseOrContinue) {
        if (window.IsRunning() != wasRunning)
            return Answer(true, window.IsRunning() ? "continued" : "paused");
        return Answer(false, "the recording was neither paused nor continued");
    }
    if (window.IsRecording() != wasRecording) {
        if (window.IsRecording()) return Answer(true, "recording");
        return Answer(true, window.IsExporting() ? "stopped; exporting" : "stopped");
    }
    if (window.IsExporting()) return Answer(false, "the last recording is still being exported");
    if (window.ExitPending()) return Answer(false, "the window is quitting");
    return Answer(false, "the window did not start a recording");
}

void RunAction(CMainDlg* const* window, Action action, const SingleInstance::Reply& reply) {
    CMainDlg* dlg = *window;
    if (!dlg) return reply(Answer(false, "the window is not ready (starting or quitting)"));
    // Its keys cannot reach the window while one of its dialogs waits either.
    if (QGuiApplication::modalWindow())
        return reply(Answer(false, "a dialog of the window waits for an answer"));
    const bool wasRecording = dlg->IsRecording();
    const bool wasRunning = dlg->IsRunning();
    if (action != Action::Toggle && !wasRecording)
        return reply(Answer(false, "nothing is recording"));

    // A dialog the action opens runs its own event loop; this timer runs in it and answers
    // for the action, so the client does not wait for the user.
    auto answered = std::make_shared<bool>(false);
    const auto answerOnce = [&reply, answered](const QByteArray& answer) {
        if (*answered) return;
        *answered = true;
        reply(answer);
    };
    QTimer dialogWatch;
    dialogWatch.setInterval(50);
    QObject::connect(&dialogWatch, &QTimer::timeout, [&] {
        if (!QGuiApplication::modalWindow()) return;
        answerOnce(Answer(false, "the window shows a dialog about it; answer it there"));
        dialogWatch.stop();
    });
    dialogWatch.start();
    if (action == Action::PauseOrContinue)
        dlg->PauseOrContinue();
    else
        dlg->RecordToggle();  // "stop" only comes here while recording, as F8 does
    dialogWatch.stop();
    // The window may have gone while a dialog ran.
    if (*window) answerOnce(Outcome(action, **window, wasRecording, wasRunning));
    answerOnce(Answer(false, "the window closed"));
}

}  // namespace

const char* WindowStateName(const CMainDlg* window) {
    if (!window) return "idle";
    if (window->IsRecording()) return window->IsRunning() ? "recording" : "paused";
    return window->IsExporting() ? "exporting" : "idle";
}

SingleInstance::RequestHandler WindowRequestHandler(CMainDlg* const* window) {
    return [window](const QByteArray& request, const SingleInstance::Reply& reply) {
        if (request == window_control::kStatus) {
            reply(StatusAnswer(*window));
            return true;
        }
        for (const NamedAction& named : kActions) {
            if (request != named.request) continue;
            DebugTrace("control request: %s\n", named.request);
            // From the event loop, not from inside the socket's read handler: the action may
            // open a dialog, whose loop would otherwise run inside the socket's signal.
            QTimer::singleShot(
                0, QCoreApplication::instance(),
                [window, action = named.action, reply] { RunAction(window, action, reply); });
            return true;
        }
        return false;
    };
}

void StartRecordingOnceRunning(CMainDlg* const* window) {
    QTimer::singleShot(0, QCoreApplication::instance(), [window] {
        if (*window && !(*window)->IsRecording()) (*window)->RecordToggle();
    });
}
