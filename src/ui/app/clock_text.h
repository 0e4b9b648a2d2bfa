// The recording clock: elapsed seconds split into hours, minutes and seconds, shown as
// "hh:mm:ss" by the main window (`tex_1`) and the floating window (`flow_time`).
//
// Threads: stateless; any thread.
#pragma once

#include <QString>

struct ClockParts {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
};

// hours = trunc(t / 3600), minutes = (trunc(t) mod 3600) / 60, seconds = trunc(t) mod 60.
ClockParts SplitClock(double elapsedSeconds);

// "hh:mm:ss", each part at least two digits.
QString FormatClock(const ClockParts& parts);
