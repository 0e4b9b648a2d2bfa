// IniFile: the reader and writer of "config.ini".
//
// Every call opens and closes the file itself; nothing is cached. Matching works on the
// "space-free form" of a line (every ' ' removed; tabs stay): a section starts at the line equal
// to "[name]", ends at the next non-empty line starting with '[', and a key line starts with the
// key followed directly by '='. Names compare byte for byte. Only the first section of a name and
// its first matching key line count; every other line is copied through writes unchanged.
//
// Values keep their inner spaces when read (an output folder such as "/home/ann/My Music");
// spaces around the key, the '=' and at both ends of the value do not matter.
//
// Writes build the new content in the side file (path + ".zbk"), then replace the file
// atomically, so an interrupted or failed write never leaves it truncated.
//
// Threads: the user-interface thread (and process start-up); no locking.
#pragma once

#include <cstdint>
#include <string>

namespace IniFile {

std::string ReadString(const std::string& section, const std::string& key,
                       const std::string& defaultValue, const std::string& path);

// ReadString with the decimal default, then leading-decimal parsing: optional sign and digits;
// anything else gives 0. Values beyond the 32-bit range are clamped.
std::int32_t ReadInt(const std::string& section, const std::string& key,
                     std::int32_t defaultValue, const std::string& path);

// True when the file was rewritten with the key set to `value`; false leaves it unchanged.
bool WriteString(const std::string& section, const std::string& key, const std::string& value,
                 const std::string& path);

bool WriteInt(const std::string& section, const std::string& key, std::int32_t value,
              const std::string& path);

// Leading-decimal parsing as ReadInt applies it.
std::int32_t ParseLeadingInt(const std::string& text);

}  // namespace IniFile
