/*
 * Parses a RIFF/WAVE file chunk by chunk, taking channels, rate and bit depth from the "fmt "
 * chunk and the 16-bit samples from the first "data" chunk; a bad header, a short read of "fmt "
 * or a sample width other than 16 leaves ok false.
 */
#include "wav_length.h"

#include <cstring>
#include <fstream>

namespace {

// Builds an unsigned value from little-endian bytes, starting from the last byte: 0x80 0xBB 0x00
// 0x00 gives 0xBB80, which is 48000.
std::uint32_t Le(const char* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(p[i]);
    return value;
}

}  // namespace

WavContent ReadWav(const std::string& path) {
    WavContent wav;
    std::ifstream in(path, std::ios::binary);
    char riff[12];
    if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return wav;
    char header[8];
    int bits = 0;
    while (in.read(header, 8)) {
        const std::uint32_t size = Le(header + 4, 4);
        if (std::memcmp(header, "fmt ", 4) == 0 && size >= 16) {
            char fmt[16];
            if (!in.read(fmt, 16)) return wav;
            wav.channels = static_cast<int>(Le(fmt + 2, 2));
            wav.rate = static_cast<int>(Le(fmt + 4, 4));
            bits = static_cast<int>(Le(fmt + 14, 2));
            // Skips any extension past the 16 bytes already read, plus the pad byte that follows
            // an odd-sized chunk.
            in.seekg(size - 16 + (size & 1), std::ios::cur);
        } else if (std::memcmp(header, "data", 4) == 0) {
            // A "data" chunk met before any "fmt " chunk finds bits still 0, so it fails like any
            // width other than 16.
            if (bits != 16) return wav;
            wav.samples.resize(size / 2);
            in.read(reinterpret_cast<char*>(wav.samples.data()),
                    static_cast<std::streamsize>(wav.samples.size() * 2));
            // A truncated file keeps only the whole samples actually read: a gcount of 7 bytes
            // leaves 3 samples.
            wav.samples.resize(static_cast<std::size_t>(in.gcount()) / 2);
            wav.ok = true;
            return wav;
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
    return wav;
}
