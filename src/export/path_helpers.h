// Helpers on '/'-separated paths and on the text forms that libraries receive.
//
// Threads: stateless; callable from any thread.
#pragma once

#include <string>

// The path up to and including the last '/'; empty when there is none.
std::string DirectoryOf(const std::string& path);
// The name after the last '/' with everything from its last '.' removed.
std::string StemOf(const std::string& path);
// The text after the last '.' of the name; empty when the name has no '.'.
std::string ExtensionOf(const std::string& path);

// Text is UTF-8 everywhere, so both conversions are the identity for valid UTF-8; invalid
// UTF-8 gives the empty text, which every caller treats as a failure.
std::string ToUtf8(const std::string& text);
std::string ToOemCodePage(const std::string& text);
