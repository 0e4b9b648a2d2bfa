// SignalWatch: notes, in a side's audio callback, when that side last delivered sound (any
// sample other than zero: digital silence is all zeros) and when it last delivered a full-scale
// sample (32767 or -32768), so that the control thread can warn of a muted microphone or the
// wrong device, and of an input turned up too far, while the recording runs.
//
// Times are counted in frames of the side's own stream since reset(), at the granularity of
// one callback (10 ms). So "5 s of silence" means 5 s of sound delivered as zeros: a paused or
// stalled stream delivers nothing and adds nothing, and a test can script it frame by frame.
//
// Threads: observe() from the side's audio callback only (atomics, no lock, no allocation);
// reset() from the control thread while no callback of the side runs; the reads from the control
// thread at any time (a read racing a callback sees the state before or after that callback).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class SignalWatch {
public:
    // Forgets everything: no frames, no sound yet, no clip yet.
    void reset() {
        soundUntil_.store(0, std::memory_order_relaxed);
        clipUntil_.store(0, std::memory_order_relaxed);
        frames_.store(0, std::memory_order_release);
    }

    // One callback's `frames` interleaved frames of `channels` samples; null `samples` is a
    // callback without input, which is silence.
    void observe(const std::int16_t* samples, unsigned long frames, int channels) {
        if (frames == 0) return;
        const std::uint64_t end = frames_.load(std::memory_order_relaxed) + frames;
        if (samples) {
            // Every channel of every frame: a sound in the second channel alone is still sound.
            // Branch-free, so that the compiler can look at many samples at once.
            const std::size_t count =
                static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
            unsigned any = 0;
            unsigned full = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const int sample = samples[i];
                any |= static_cast<std::uint16_t>(sample);
                full |= static_cast<unsigned>(sample == 32767) |
                        static_cast<unsigned>(sample == -32768);
            }
            if (any != 0) soundUntil_.store(end, std::memory_order_relaxed);
            if (full != 0) clipUntil_.store(end, std::memory_order_relaxed);
        }
        // Last: a reader that sees these frames also sees the positions they moved.
        frames_.store(end, std::memory_order_release);
    }

    // Frames delivered since reset().
    std::uint64_t frames() const { return frames_.load(std::memory_order_acquire); }
    // Seconds of delivered sound, at `rate`, since the last callback that held a non-zero
    // sample; since reset() when none did. 0 for a rate of 0.
    double silentSeconds(double rate) const {
        const std::uint64_t now = frames_.load(std::memory_order_acquire);
        return SecondsBetween(soundUntil_.load(std::memory_order_relaxed), now, rate);
    }
    // Seconds of delivered sound since the last callback that held a full-scale sample;
    // negative when none did since reset().
    double secondsSinceClip(double rate) const {
        const std::uint64_t now = frames_.load(std::memory_order_acquire);
        const std::uint64_t clip = clipUntil_.load(std::memory_order_relaxed);
        return clip == 0 ? -1 : SecondsBetween(clip, now, rate);
    }

private:
    // The frames from `since` to `now` in seconds; a position that a racing callback moved past
    // `now` counts as no time at all.
    static double SecondsBetween(std::uint64_t since, std::uint64_t now, double rate) {
        if (rate <= 0 || since >= now) return 0;
        return static_cast<double>(now - since) / rate;
    }

    std::atomic<std::uint64_t> frames_{0};
    // frames_ at the end of the last callback with a non-zero sample (0: none yet).
    std::atomic<std::uint64_t> soundUntil_{0};
    // frames_ at the end of the last callback with a full-scale sample (0: none yet; a callback
    // always delivers at least one frame, so a clip never ends at 0).
    std::atomic<std::uint64_t> clipUntil_{0};
};
