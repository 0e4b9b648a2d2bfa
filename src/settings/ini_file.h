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
// Writers, in any process, take an exclusive lock on path + ".lock" around their whole
// read-modify-write, so concurrent writers of different keys never undo each other. Each writer
// builds the new content in files of its own and renames them over the side copy
// (path + ".zbk", kept beside the file as the last written content) and then the file: a reader
// sees the old file or the new one, never a partial or empty one, and a failed write leaves the
// file as it was. Reads take no lock.
//
// Threads: any; each call opens its own files and lock (the program uses it from the
// user-interface thread and process start-up).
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

// Creates `path` with `content`, atomically and under the writers' lock, unless something
// already exists there. True when the file exists afterwards (created now or before).
bool CreateIfMissing(const std::string& path, const std::string& content);

// Leading-decimal parsing as ReadInt applies it.
std::int32_t ParseLeadingInt(const std::string& text);

}  // namespace IniFile
