/*
 * Writes a sine into a 16-bit PCM WAV assembled byte by byte in memory, reads raw PCM back as
 * interleaved samples, and measures one frequency's amplitude in one channel with the Goertzel
 * algorithm. Only the span between the first and last samples above a threshold is measured, so
 * silence before and after a recording does not dilute the result.
 */
#include "tone.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/temp_dir.h"

namespace {
void Put(std::string& out, std::uint32_t value, int bytes) {
    // Little-endian, low byte first: 0x1234 in two bytes becomes 0x34 then 0x12.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}
}  // namespace

bool WriteToneWav(const std::string& path, double frequency, double seconds, int channels, int rate,
                  int amplitude) {
    // Truncated: 0.6 s at 48000 Hz gives 28800 frames; in stereo that is 115200 data bytes.
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    const std::uint32_t dataBytes = frames * channels * 2;
    std::string wav = "RIFF";
    // The RIFF size counts the 36 header bytes after this field plus the data.
    Put(wav, 36 + dataBytes, 4);
    wav += "WAVEfmt ";
    Put(wav, 16, 4);
    Put(wav, 1, 2);  // PCM
    Put(wav, channels, 2);
    Put(wav, rate, 4);
    Put(wav, rate * channels * 2, 4);
    Put(wav, channels * 2, 2);
    Put(wav, 16, 2);
    wav += "data";
    Put(wav, dataBytes, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        auto sample =
            static_cast<std::int16_t>(amplitude * std::sin(2 * M_PI * frequency * i / rate));
        for (int c = 0; c < channels; ++c) Put(wav, static_cast<std::uint16_t>(sample), 2);
    }
    return WriteFileText(path, wav);
}

std::vector<std::int16_t> ReadPcm(const std::string& path) {
    std::string bytes = ReadFileText(path);
    // An odd trailing byte is dropped, and the samples take the host's byte order through memcpy.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

double ToneAmplitude(const std::vector<std::int16_t>& samples, int channels, int channel,
                     double rate, double frequency, int threshold) {
    const std::size_t frames = samples.size() / channels;
    std::size_t first = frames, last = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        if (std::abs(samples[i * channels + channel]) > threshold) {
            if (first == frames) first = i;
            last = i;
        }
    }
    // With fewer than two loud samples there is no span to measure, so the result is 0.
    if (first >= last) return 0;
    // Goertzel over the loud span.
    const double w = 2 * M_PI * frequency / rate;
    double s1 = 0, s2 = 0;
    for (std::size_t i = first; i <= last; ++i) {
        double s = samples[i * channels + channel] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    // N samples of a sine of amplitude A give a Goertzel magnitude of about A·N/2, so 2·√power/N
    // returns about A; max() keeps a slightly negative rounding result out of sqrt.
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(last - first + 1);
}
