// The output formats, in the order of the format list: the index is the "type" setting.
#pragma once

#include <array>
#include <string_view>

inline constexpr std::array<std::string_view, 8> kOutputFormats = {
    "mp3", "wav", "ogg", "flac", "mp2", "m4a", "ac3", "wma"};

// The index of `extension` in kOutputFormats, or -1.
constexpr int OutputFormatIndex(std::string_view extension) {
    for (size_t i = 0; i < kOutputFormats.size(); ++i)
        if (kOutputFormats[i] == extension) return static_cast<int>(i);
    return -1;
}
