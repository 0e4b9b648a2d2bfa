#include "settings/ini_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>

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

// Holds an exclusive flock on the lock file beside "config.ini" (path + ".lock") for its
// lifetime. Every writer, in this process or another, takes it around its whole
// read-modify-write, so no write is based on content another writer is about to replace. The
// lock file is never removed: removing it would let two writers lock two different files.
class WriterLock {
public:
    explicit WriterLock(const std::string& path) {
        fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;
        int rc;
        while ((rc = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~WriterLock() {
        if (fd_ >= 0) ::close(fd_);  // closing drops the lock
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Replaces (or creates) `path` with `content` through a temporary file of this writer's own in
// the same folder, flushed to disk before the rename: a reader sees the old file or the new
// one, never a partial or empty one.
bool WriteAtomically(const std::string& path, const std::string& content, mode_t mode) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0;
    for (size_t done = 0; ok && done < content.size();) {
        const ssize_t w = ::write(fd, content.data() + done, content.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else done += static_cast<size_t>(w);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// The content of `path` with the key line of `key` in `section` set to `value`, by the rules at
// the top of the header; false when the file cannot be read.
bool WithKeySet(const std::string& path, const std::string& section, const std::string& key,
                const std::string& value, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string header = "[" + section + "]";
    std::string line;
    bool inSection = false;
    bool written = false;
    auto put = [&content](const std::string& text) { content += text + '\n'; };
    while (ReadLine(in, line)) {
        std::string s = SpaceFree(line);
        if (written) {
            put(line);
        } else if (!inSection) {
            put(line);
            inSection = (s == header);
        } else if (StartsSection(s)) {
            // A new key goes right before the next section's header.
            put(KeyLine(key, value));
            put(line);
            written = true;
        } else if (IsKeyLine(s, key)) {
            put(KeyLine(key, value));
            written = true;
        } else {
            put(line);
        }
    }
    if (!written) {
        if (!inSection) put(header);
        put(KeyLine(key, value));
    }
    return !in.bad();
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
    WriterLock lock(path);
    if (!lock.Held()) return false;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return false;  // a missing file is not created here
    std::string content;
    if (!WithKeySet(path, section, key, value, content)) return false;
    // The side copy first: when it cannot be written, "config.ini" stays as it was.
    const mode_t mode = st.st_mode & 07777;
    return WriteAtomically(path + ".zbk", content, mode) && WriteAtomically(path, content, mode);
}

bool WriteInt(const std::string& section, const std::string& key, std::int32_t value,
              const std::string& path) {
    return WriteString(section, key, std::to_string(value), path);
}

bool CreateIfMissing(const std::string& path, const std::string& content) {
    WriterLock lock(path);
    if (!lock.Held()) return false;
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) return true;
    if (errno != ENOENT) return false;
    return WriteAtomically(path, content, 0644);
}

}  // namespace IniFile
