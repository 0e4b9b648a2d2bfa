// The items of the quality list `com_quality` for an output format.
//
// "ogg" and "flac" take a level: "1" to "8" with "5" selected. Every other format takes a bit
// rate: "64kbps" to "320kbps" in steps of 64 with "128kbps" selected. The quality value the
// export receives is (selected index + 1) × 64.
//
// Threads: stateless; any thread.
#pragma once

#include <QStringList>

struct QualityList {
    QStringList items;
    int selected = 0;
};

// `formatIndex` is the row of `com_form` (the index into kOutputFormats).
QualityList QualityListFor(int formatIndex);
