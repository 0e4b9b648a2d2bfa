// Pieces of the WAV encoder that the tests reach directly.
//
// Threads: stateless.
#pragma once

#include <cstdint>

// The libsndfile major format for a WAV file carrying `dataBytes` of samples: RIFF/WAVE while
// its 32-bit sizes can describe them, RF64 beyond (about 6.2 hours of 48 kHz stereo).
int WavMajorFormatFor(std::int64_t dataBytes);
