// Small helpers for Pelicap's per-user local sockets (the window's control socket, the stop
// socket of a running `pelicap record`): the address, the peer check, a bounded send and a
// monotonic clock for deadlines.
//
// Threads: stateless; any thread.
#pragma once

#include <sys/un.h>

#include <string>
#include <string_view>

// Milliseconds of a monotonic clock, for deadlines.
long long MonotonicMs();

// The address of the socket file `path`; false when the path is too long for one.
bool LocalSocketAddress(const std::string& path, sockaddr_un& address);

// The other end of the connected socket `fd` runs as this user.
bool PeerIsThisUser(int fd);

// Waits for `events` on `fd` until `deadlineMs` (MonotonicMs); false on time-out or error.
bool WaitForSocket(int fd, short events, long long deadlineMs);

// Writes all of `text` to `fd` (blocking or not), waiting while the socket is full until
// `deadlineMs`; false on an error or the time-out.
bool SendAll(int fd, std::string_view text, long long deadlineMs);
