/*
 * Writes and reads the format note beside a PCM file as two key=value lines.
 */
#include "capture/pcm_format_note.h"

#include <cstdio>

bool WritePcmFormatNote(const std::string& pcmPath, PcmFormatNote note) {
    std::FILE* file = std::fopen((pcmPath + ".format").c_str(), "wb");
    if (!file) return false;
    bool ok = std::fprintf(file, "channels=%d\nrate=%d\n", note.channels, note.rate) > 0;
    return std::fclose(file) == 0 && ok;
}

bool ReadPcmFormatNote(const std::string& pcmPath, PcmFormatNote* note) {
    std::FILE* file = std::fopen((pcmPath + ".format").c_str(), "rb");
    if (!file) return false;
    PcmFormatNote read;
    // The space in the format matches the newline between the lines; a zero or negative value
    // counts as malformed, and *note is then left untouched.
    bool ok = std::fscanf(file, "channels=%d rate=%d", &read.channels, &read.rate) == 2 &&
              read.channels > 0 && read.rate > 0;
    std::fclose(file);
    if (ok) *note = read;
    return ok;
}
