#include "settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>

namespace IniFile {
namespace {

std::string SpaceFree(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    for (char c : line)
        if (c != ' ') out.push_back(c);
    return out;
}

// Reads one line; a line ends at LF with an optional CR before it.
bool ReadLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool StartsSection(const std::string& spaceFree) {
    return !spaceFree.empty() && spaceFree.front() == '[';
}

// The key line test on the space-free form: the key, then '=' right after it.
bool IsKeyLine(const std::string& spaceFree, const std::string& key) {
    return spaceFree.size() > key.size() && spaceFree.compare(0, key.size(), key) == 0 &&
           spaceFree[key.size()] == '=';
}

// The value of a key line with its inner spaces: everything after the '=' that follows the
// key's characters, without the spaces at both ends.
std::string ValueOf(const std::string& line, const std::string& key) {
    size_t toSkip = key.size() + 1;  // the key's characters and the '='
    size_t pos = 0;
    while (pos < line.size() && toSkip > 0) {
        if (line[pos] != ' ') --toSkip;
        ++pos;
    }
    size_t first = line.find_first_not_of(' ', pos);
    if (first == std::string::npos) return {};
    size_t last = line.find_last_not_of(' ');
    return line.substr(first, last - first + 1);
}

std::string KeyLine(const std::string& key, const std::string& value) {
    return key + " = " + value;
}

// Replaces `path` with the content of `source` through a temporary file in the same folder,
// flushed to disk before the rename, keeping the permissions of the file it replaces.
bool ReplaceAtomically(const std::string& source, const std::string& path) {
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    struct stat st{};
    fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);

    bool ok = true;
    std::FILE* in = std::fopen(source.c_str(), "rb");
    if (!in) ok = false;
    char buffer[8192];
    while (ok) {
        size_t n = std::fread(buffer, 1, sizeof buffer, in);
        if (n == 0) {
            ok = !std::ferror(in);
            break;
        }
        for (size_t done = 0; ok && done < n;) {
            ssize_t w = ::write(fd, buffer + done, n - done);
            if (w < 0) ok = false;
            else done += static_cast<size_t>(w);
        }
    }
    if (in) std::fclose(in);
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) std::remove(temp.c_str());
    return ok;
}

}  // namespace

std::string ReadString(const std::string& section, const std::string& key,
                       const std::string& defaultValue, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return defaultValue;
    const std::string header = "[" + section + "]";
    std::string line;
    bool inSection = false;
    while (ReadLine(in, line)) {
        std::string s = SpaceFree(line);
        if (!inSection) {
            inSection = (s == header);
            continue;
        }
        if (StartsSection(s)) return defaultValue;
        if (s.size() >= key.size() + 2 && IsKeyLine(s, key)) return ValueOf(line, key);
    }
    return defaultValue;
}

std::int32_t ParseLeadingInt(const std::string& text) {
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    long long value = 0;
    const long long limit = static_cast<long long>(std::numeric_limits<std::int32_t>::max()) + 1;
    for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos) {
        value = value * 10 + (text[pos] - '0');
        if (value > limit) value = limit;
    }
    if (negative) return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(std::min<long long>(value, limit - 1));
}

std::int32_t ReadInt(const std::string& section, const std::string& key,
                     std::int32_t defaultValue, const std::string& path) {
    return ParseLeadingInt(ReadString(section, key, std::to_string(defaultValue), path));
}

bool WriteString(const std::string& section, const std::string& key, const std::string& value,
                 const std::string& path) {
    const std::string sidePath = path + ".zbk";
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::ofstream side(sidePath, std::ios::binary | std::ios::trunc);
        if (!side) return false;

        const std::string header = "[" + section + "]";
        std::string line;
        bool inSection = false;
        bool written = false;
        while (ReadLine(in, line)) {
            std::string s = SpaceFree(line);
            if (written) {
                side << line << '\n';
            } else if (!inSection) {
                side << line << '\n';
                inSection = (s == header);
            } else if (StartsSection(s)) {
                // A new key goes right before the next section's header.
                side << KeyLine(key, value) << '\n' << line << '\n';
                written = true;
            } else if (IsKeyLine(s, key)) {
                side << KeyLine(key, value) << '\n';
                written = true;
            } else {
                side << line << '\n';
            }
        }
        if (!written) {
            if (!inSection) side << header << '\n';
            side << KeyLine(key, value) << '\n';
        }
        if (in.bad()) return false;
        side.flush();
        if (!side) return false;
    }
    return ReplaceAtomically(sidePath, path);
}

bool WriteInt(const std::string& section, const std::string& key, std::int32_t value,
              const std::string& path) {
    return WriteString(section, key, std::to_string(value), path);
}

}  // namespace IniFile
