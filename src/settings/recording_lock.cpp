#include "settings/recording_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "settings/data_folders.h"

std::string RecordingLock::LockFilePath() {
    return DataFolderPath() + "recording.lock";
}

RecordingLock::~RecordingLock() {
    Release();
}

bool RecordingLock::Acquire() {
    if (Held()) return true;
    busy_ = false;
    // The lock file lives in the data folder, and the recording it guards empties temp/: a
    // refused data folder stops here already, with its reason.
    if (!EnsureDataFolders(lastError_)) return false;
    const std::string path = LockFilePath();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        lastError_ = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        busy_ = error == EWOULDBLOCK;
        lastError_ = busy_ ? "another recording is in progress"
                           : "cannot lock " + path + ": " + std::strerror(error);
        return false;
    }
    fd_ = fd;
    return true;
}

void RecordingLock::Release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}
