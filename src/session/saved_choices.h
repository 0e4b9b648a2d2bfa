// The window's saved choices as a recording or a recovery takes them: the source, the format,
// the bit rate ((quality index + 1) × 64 kbit/s) and the folder (the music folder when none was
// saved). Out-of-range saved values read as the first entry (SettingsStore's rule).
//
// Threads: any; reads config.ini.
#pragma once

#include <cstdint>
#include <string>

#include "capture/capture_engine.h"

struct SavedChoices {
    SourceMode source = SourceMode::Microphone;
    int formatIndex = 0;  // into kOutputFormats
    std::int32_t kbps = 64;
    std::string folder;
};

SavedChoices ReadSavedChoices();
