// The command line's side of `pelicap toggle`, `pause`, `stop` and `status`: one request to the
// running window over its single-instance socket (window_control_protocol.h), and the start of
// a window that records.
//
// Plain blocking system calls with a deadline (poll), so it needs no Qt event loop; the socket
// must belong to this user (checked on the connection, SO_PEERCRED).
//
// Threads: the command's main thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct WindowAnswer {
    enum class Link {
        Answered,  // the window answered; see ok, message and lines
        NoWindow,  // nobody listens on the socket (no window runs)
        Failed,    // a window is there but did not answer (see message)
    };
    Link link = Link::NoWindow;
    bool ok = false;                 // the answer began with "ok"
    std::string message;             // the rest of its first line, or why there was no answer
    std::vector<std::string> lines;  // the lines after the first one

    // The value of the line "NAME: VALUE", or empty.
    std::string Value(std::string_view name) const;
};

// The socket the window listens on: "Pelicap.exe" in $XDG_RUNTIME_DIR (or the data folder).
std::string WindowSocketPath();

// Sends `request` and waits up to `timeoutMs` in all for the whole answer.
WindowAnswer AskWindow(std::string_view request, int timeoutMs,
                       const std::string& socketPath = WindowSocketPath());

// Starts `program --start-recording` in a session of its own, with its standard streams on
// /dev/null (it outlives this command), and waits up to `timeoutMs` until the window answers
// that it records. False with `error` when it ended early or did not start recording in time.
bool StartRecordingWindow(const std::string& program, int timeoutMs, std::string& error);
