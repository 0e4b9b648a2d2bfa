// The requests other processes send to the running recorder window over its single-instance
// socket (see single_instance.h), shared by the window (window_control.h) and the command line
// (window_control_client.h).
//
// A request is one line: "restore" (a second `pelicap`; no answer), or "toggle", "pause",
// "stop" or "status". Any other line is ignored. The window answers one of the last four per
// connection and then closes it:
//
//     ok MESSAGE        the action was done (MESSAGE says what: "recording", "paused", ...)
//     no MESSAGE        nothing was done, and why
//     NAME: VALUE       zero or more lines (status: "state", "elapsed", "file")
//     (an empty line)   the end of the answer
//
// Values are written as single lines (control characters escaped), so no value can end the
// answer early.
#pragma once

#include <cstddef>

namespace window_control {

inline constexpr char kRestore[] = "restore";
inline constexpr char kToggle[] = "toggle";
inline constexpr char kPause[] = "pause";
inline constexpr char kStop[] = "stop";
inline constexpr char kStatus[] = "status";

// The longest request line the window reads; a longer one ends its connection.
inline constexpr std::size_t kMaxRequestLine = 256;
// The most a connection may send in all (ignored lines included) before it is closed.
inline constexpr std::size_t kMaxRequestBytes = 4096;
// The longest answer a client accepts.
inline constexpr std::size_t kMaxAnswer = 64 * 1024;

}  // namespace window_control
