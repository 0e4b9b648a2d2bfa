/*
 * Splits elapsed seconds into clock parts and prints them zero-padded; negative, NaN or infinite
 * input gives all zeros.
 */
#include "ui/app/clock_text.h"

#include <cmath>
#include <cstdint>

// Example: 3725.9 s gives whole 3725, hours 1, minutes 125 / 60 = 2 and seconds 5, shown as
// 01:02:05.
ClockParts SplitClock(double elapsedSeconds) {
    if (!std::isfinite(elapsedSeconds) || elapsedSeconds < 0) return {};
    const auto whole = static_cast<std::int64_t>(elapsedSeconds);
    ClockParts parts;
    parts.hours = static_cast<int>(elapsedSeconds / 3600.0);
    parts.minutes = static_cast<int>((whole % 3600) / 60);
    parts.seconds = static_cast<int>(whole % 60);
    return parts;
}

QString FormatClock(const ClockParts& parts) {
    return QString::asprintf("%02d:%02d:%02d", parts.hours, parts.minutes, parts.seconds);
}
