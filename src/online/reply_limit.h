// The bound on every reply the HTTP client accumulates.
//
// A reply is taken into memory whole, so a server that sends more than the program can use
// must not be able to grow the process: each request has a limit in bytes, and the transfer
// is aborted as soon as the reply passes it (up front when the server announces a larger
// length, otherwise when the chunk that passes it arrives). The bytes before that chunk are
// all that is kept.
//
// Threads: constants and a pure function; any thread.
#pragma once

#include <cstddef>
#include <string>

// The default limit of the request objects and of OneShotHttp: well above any reply of the
// services the program talks to (a few hundred bytes of JSON or a short form answer).
inline constexpr std::size_t kDefaultMaxReplyBytes = std::size_t{1} << 20;

// The error text of a transfer aborted because its reply passed `limit` bytes.
inline std::string ReplyTooLargeText(std::size_t limit) {
    return "the reply is larger than the limit of " + std::to_string(limit) +
           " bytes; the transfer was aborted";
}
