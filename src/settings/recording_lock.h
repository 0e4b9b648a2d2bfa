// RecordingLock: one recording per user at a time.
//
// A recording from the command line and one from the window share the temp folder, so each
// holds this lock from the start of the recording to the end of its export. It is an advisory
// lock (flock) on "recording.lock" in the data folder (not in temp/, which a starting recording
// empties); the system drops it when the holding process ends, even by a crash.
//
// Threads: one owner; Acquire and Release on the thread that records.
#pragma once

#include <string>

class RecordingLock {
public:
    RecordingLock() = default;
    ~RecordingLock();
    RecordingLock(const RecordingLock&) = delete;
    RecordingLock& operator=(const RecordingLock&) = delete;

    // Takes the lock without waiting. False when another recording holds it (Busy() is then
    // true), the data folders are refused (see EnsureDataFolders) or the lock file cannot be
    // opened; LastError() says which.
    bool Acquire();
    void Release();

    bool Held() const { return fd_ >= 0; }
    bool Busy() const { return busy_; }
    const std::string& LastError() const { return lastError_; }

    // The lock file: DataFolderPath() + "recording.lock".
    static std::string LockFilePath();

private:
    int fd_ = -1;
    bool busy_ = false;
    std::string lastError_;
};
