/*
 * Owns a stdio file that is read in whole frames of frameBytes bytes and closed on destruction.
 * ReadErrorText formats errno after a failed read.
 */
#include "export/pcm_input_file.h"

#include <cerrno>
#include <cstring>

PcmInputFile::~PcmInputFile() {
    if (file_) std::fclose(file_);
}

bool PcmInputFile::Open(const std::string& path, std::int64_t frameBytes) {
    frameBytes_ = frameBytes;
    file_ = std::fopen(path.c_str(), "rb");
    return file_ != nullptr;
}

std::size_t PcmInputFile::Read(void* buffer, std::size_t frames) {
    if (!file_ || frameBytes_ <= 0) return 0;
    // fread counts items of one frame each, so a trailing partial frame is dropped.
    return std::fread(buffer, static_cast<std::size_t>(frameBytes_), frames, file_);
}

bool PcmInputFile::ReadFailed() const {
    return file_ && std::ferror(file_);
}

std::string ReadErrorText(const std::string& path) {
    return "cannot read " + path + ": " + std::strerror(errno);
}
