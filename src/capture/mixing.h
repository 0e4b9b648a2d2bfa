// Mixing of a two-source recording: the loopback side ("back.pcm") and the microphone side
// ("mic.pcm") are brought to one channel count, then summed with a running limiter into the
// recording file ("info.pcm") that the export reads.
//
// CaptureEngine::alignChannels and CaptureEngine::mixSides call these with the engine's paths;
// they are free functions so that the export run and the tests can call them on any files.
//
// Threads: the export worker, after CaptureEngine::stop returned. Reentrant (no shared state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Samples per side read in one chunk; the limiter gain restarts at 1.0 for every chunk.
constexpr std::size_t kMixChunkSamples = 1048576;

// Percent 0 to 30, reported after every chunk; the export turns it into its progress posts.
using MixProgress = std::function<void(int percent)>;

// Sums a into b over n samples with the running limiter gain (starting at 1.0): a clipped sum
// is pinned to the limit and lowers the gain so that it would have fitted, and the gain climbs
// back toward 1 by 1/32 of the remaining distance after every sample.
void MixChunk(const std::int16_t* a, std::int16_t* b, std::size_t n);
// Part of a chunk: as MixChunk, starting at `gain` (1.0 at the chunk's start); returns the gain
// after the last sample, for the next part. Mixing a chunk in parts gives the same samples.
double MixPiece(const std::int16_t* a, std::int16_t* b, std::size_t n, double gain);

// The progress percent after `done` of `total` samples, computed in single precision;
// 30 when total is 0 (an empty loopback side: everything left is the microphone alone).
int MixProgressPercent(std::int64_t done, std::int64_t total);

// Brings a mono side to stereo when the other side is stereo: "<side>_dou.pcm" is made beside
// the mono file (same rate, the resampler's mono-to-stereo matrix), copied over it and deleted.
// Equal channel counts: nothing happens. The side file is replaced only by a complete
// conversion; false (with `error` set when given) when the conversion or the copy failed, in
// which case the side file is as it was and no "_dou" file remains.
bool AlignChannelFiles(const std::string& loopbackPath, int loopbackChannels,
                       const std::string& microphonePath, int microphoneChannels, int rate,
                       std::string* error = nullptr);

// Mixes `microphonePath` and `loopbackPath` (same channel count) chunk by chunk and appends the
// result to `outputPath`; the result is as long as the longer input. Frame i of one side is mixed
// with frame i of the other: the engine resamples the microphone side to the loopback side's
// clock while recording, so the two hold the same number of frames up to what each delivered
// around the stop, and nothing is stretched here. A side that cannot be
// opened counts as empty. False (with `error` set when given) when the output cannot be opened
// or a write fails; what was written stays.
bool MixSideFiles(const std::string& microphonePath, const std::string& loopbackPath,
                  const std::string& outputPath, const MixProgress& progress = {},
                  std::string* error = nullptr);
