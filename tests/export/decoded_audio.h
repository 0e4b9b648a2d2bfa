// Decodes an audio file back with libavformat/libavcodec, so the export tests check what a
// player would get, not what the encoder was told.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DecodedAudio {
    bool ok = false;
    std::string error;
    std::string codec;      // the codec name: "mp3", "vorbis", "aac", "wmav2", ...
    std::string container;  // the demuxer's name: "mp3", "ogg", "mov,mp4,...", "asf", ...
    int channels = 0;
    int sampleRate = 0;
    std::int64_t bitRate = 0;           // of the stream, else of the container
    int frameSize = 0;                  // samples per encoded frame, when the stream has one
    std::vector<std::int16_t> samples;  // interleaved, in the stream's own channel count

    std::int64_t Frames() const { return channels ? std::int64_t(samples.size()) / channels : 0; }
};

DecodedAudio DecodeAudioFile(const std::string& path);

// Writes `samples` (interleaved signed 16-bit) as a raw little-endian PCM file.
bool WritePcm(const std::string& path, const std::vector<std::int16_t>& samples);

// A recording of `seconds` with a 1 kHz tone burst in its first and in its last 10 ms and
// near-silence between (a faint pattern, so sample-exact comparisons see every sample).
std::vector<std::int16_t> BurstRecording(int rate, int channels, double seconds);

// Root mean square of the decoded samples of frames [from, to), all channels, scaled to 0..1.
double Rms(const DecodedAudio& audio, std::int64_t from, std::int64_t to);
