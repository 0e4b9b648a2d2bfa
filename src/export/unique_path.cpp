/*
 * Reserves a fresh output name by creating the file exclusively under a process-wide lock, and
 * reads file sizes through open and fstat. Candidate builds each fallback name from the requested
 * path's directory, stem and extension.
 */
#include "export/unique_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>

#include "export/path_helpers.h"

namespace {

std::mutex& NamingMutex() {
    static std::mutex mutex;
    return mutex;
}

// For "out/rec.wav" with "_convert", attempt 0 gives "out/rec_convert.wav" and attempt 2 gives
// "out/rec_convert(1).wav".
std::string Candidate(const std::string& path, const std::string& suffix, int attempt) {
    std::string name = DirectoryOf(path) + StemOf(path) + suffix;
    if (attempt > 0) name += "(" + std::to_string(attempt - 1) + ")";
    const std::string extension = ExtensionOf(path);
    if (!extension.empty()) name += "." + extension;
    return name;
}

}  // namespace

std::string MakeUniquePath(const std::string& path, bool addConvertSuffix) {
    std::lock_guard lock(NamingMutex());
    const std::string suffix = addConvertSuffix ? "_convert" : "";
    std::string result = path;
    // O_EXCL makes "is it free" and "take it" one step, so another process cannot slip in.
    for (int attempt = 0;; ++attempt) {
        const int fd = ::open(result.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return result;
        }
        // Any error other than an existing file, such as a missing folder, ends the search with
        // empty text. The INT_MAX check keeps ++attempt from overflowing.
        if (errno != EEXIST || attempt == INT_MAX) return {};
        result = Candidate(path, suffix, attempt);
    }
}

std::int64_t QueryFileSize(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    // A failed fstat also yields -1, and the descriptor is closed first.
    const bool ok = ::fstat(fd, &info) == 0;
    ::close(fd);
    return ok ? static_cast<std::int64_t>(info.st_size) : -1;
}
