// Small text helpers used across the program: UTF-8 checks, the escaping of text for a
// terminal, ASCII lower-casing and the test for a web address.
//
// Text from outside the program (a service reply, a file name) may hold invalid bytes or
// control characters. IsValidUtf8 decides whether it is well-formed; EscapeForTerminal turns
// it into one line that a terminal shows as it is, without acting on escape sequences.
//
// Threads: stateless; callable from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Length in bytes of the well-formed UTF-8 sequence that starts at `at`, or 0 when the bytes
// there are not one (no overlong forms, surrogates or values past U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// True when all of `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// `text` with every control character and every invalid byte written as an escape, so that it
// prints as a single inert line: "\n", "\r", "\t" and "\\" for line feed, carriage return, tab
// and the backslash itself, "\xHH" for the other C0 controls, DEL and each byte that is not
// part of well-formed UTF-8, "\u00HH" for the C1 controls U+0080..U+009F. Everything else,
// Chinese text included, stays as it is.
std::string EscapeForTerminal(std::string_view text);

// `text` with the ASCII letters A-Z lowered; other bytes (UTF-8 included) stay as they are.
std::string AsciiLowercase(std::string text);

// True when `address` starts with "http://" or "https://" (in any case) and goes on after it.
bool IsWebAddress(std::string_view address);
