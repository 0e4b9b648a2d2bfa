// Text conversions between the encodings the online services meet.
//
// On Linux the wide text in memory, the ANSI and OEM code pages and the network's UTF-8 are all
// UTF-8, so each conversion is the identity on valid input. Invalid UTF-8 still gives the empty
// result, as a failed platform conversion would, so callers never pass broken text on.
//
// Threads: stateless; callable from any thread.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "settings/text_helpers.h"  // IsValidUtf8

std::string Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::string_view text);
std::string AnsiToWide(std::string_view text);
std::string WideToOem(std::string_view text);
std::string Utf8ToOem(std::string_view text);
std::string AnsiToUtf8(std::string_view text);

// The message of a caught exception, converted as ANSI text.
std::string ExceptionText(const std::exception& error);
