// Test tones: writing a sine as a WAV file for paplay, and measuring a frequency's amplitude
// in recorded raw PCM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool WriteToneWav(const std::string& path, double frequency, double seconds, int channels, int rate,
                  int amplitude);

// Interleaved 16-bit samples of a raw PCM file.
std::vector<std::int16_t> ReadPcm(const std::string& path);

// The amplitude of the `frequency` component in `channel`, over the span from the first to the
// last sample louder than `threshold` (0 when nothing is that loud).
double ToneAmplitude(const std::vector<std::int16_t>& samples, int channels, int channel,
                     double rate, double frequency, int threshold = 1000);
