// Reads a PCM WAV file written by the export: its format and its samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WavContent {
    bool ok = false;
    int channels = 0;
    int rate = 0;
    std::vector<std::int16_t> samples;  // interleaved

    double Seconds() const {
        return ok && channels && rate ? static_cast<double>(samples.size()) / channels / rate : -1;
    }
};

WavContent ReadWav(const std::string& path);
