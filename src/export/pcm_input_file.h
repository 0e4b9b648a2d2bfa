// PcmInputFile: reads a raw recording in whole frames, for the encoders.
//
// Threads: one owner; no locking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class PcmInputFile {
public:
    PcmInputFile() = default;
    ~PcmInputFile();
    PcmInputFile(const PcmInputFile&) = delete;
    PcmInputFile& operator=(const PcmInputFile&) = delete;

    // Opens `path` for reading; false (with errno intact) when it cannot.
    bool Open(const std::string& path, std::int64_t frameBytes);

    // Reads up to `frames` whole frames into `buffer`; returns the count, 0 at the end or on a
    // read error (ReadFailed tells them apart). A trailing partial frame is never returned.
    std::size_t Read(void* buffer, std::size_t frames);
    bool ReadFailed() const;

    std::int64_t FrameBytes() const { return frameBytes_; }

private:
    std::FILE* file_ = nullptr;
    std::int64_t frameBytes_ = 0;
};

// "cannot read <path>: <reason>" for the current errno.
std::string ReadErrorText(const std::string& path);
