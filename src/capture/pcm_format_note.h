// The channel count and rate of a raw PCM file, kept in "<file>.format" beside it, so that a
// recording interrupted before its export can still be read back correctly.
//
// Threads: stateless; any thread.
#pragma once

#include <string>

struct PcmFormatNote {
    int channels = 0;
    int rate = 0;
};

// Writes "channels=<n>\nrate=<r>\n" to `pcmPath` + ".format". False when it cannot be written.
bool WritePcmFormatNote(const std::string& pcmPath, PcmFormatNote note);
// Reads it back; false when missing or malformed.
bool ReadPcmFormatNote(const std::string& pcmPath, PcmFormatNote* note);
