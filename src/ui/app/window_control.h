// WindowControl: the running window's side of `pelicap toggle`, `pause`, `stop` and `status`.
//
// The requests come over the single-instance socket (window_control_protocol.h) and act as
// the window's own keys do: "toggle" is the record button (F7 starts, F8 stops), "stop" is F8
// (only while recording), "pause" is F9 (pause or continue, only while recording), each with
// the window's own checks and dialogs. "status" answers at once with the state ("idle",
// "recording", "paused", "exporting"), the recorded seconds and the last export's file.
//
// An action runs from the event loop, not inside the socket's read handler, and answers when
// it returns. Two things make it answer "no" instead of acting or waiting:
// - a modal dialog of the window is open (the window's keys cannot reach it either, and a
//   second action inside the dialog's loop would run the recording code re-entrantly);
// - the action itself opens a modal dialog (a failed check, nothing received): the answer goes
//   out as soon as the dialog shows, so the client never waits for the user.
//
// Threads: the user-interface thread.
#pragma once

#include <QByteArray>

#include "ui/app/single_instance.h"

class CMainDlg;

// The handler for SingleInstance::SetRequestHandler. `*window` is read at each request, so it
// may be set once the window exists and reset to null when it goes (requests then answer "no";
// "status" answers "idle"); `window` itself must outlive the handler's use.
SingleInstance::RequestHandler WindowRequestHandler(CMainDlg* const* window);

// The "status" answer's state word for `window` (null: "idle").
const char* WindowStateName(const CMainDlg* window);

// Starts a recording as the record button would, once the event loop runs, when the window is
// idle then: the internal `--start-recording` option of the window command.
void StartRecordingOnceRunning(CMainDlg* const* window);
