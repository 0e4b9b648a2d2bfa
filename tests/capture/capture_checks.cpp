/*
 * Implements the capture test helpers: a first-match name lookup over the host's device table, a
 * loop that calls engine.maintain() every 20 ms until a condition holds or time runs out, and a
 * slicer that turns seconds into clamped sample offsets.
 */
#include "capture_checks.h"

#include <algorithm>
#include <thread>

#include "capture/capture_engine.h"

// With duplicate names, the lowest index wins.
DeviceIndex FindDevice(const AudioHost& host, const std::string& name) {
    for (DeviceIndex i = 0; i < host.deviceCount(); ++i)
        if (host.deviceInfo(i)->name == name) return i;
    return kNoDevice;
}

double SecondsSince(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

bool KeepGoingUntil(CaptureEngine& engine, const std::function<bool()>& done, double seconds) {
    const auto begin = std::chrono::steady_clock::now();
    // `done` is checked before the clock, so an already-true condition returns true without any
    // maintain() call.
    while (!done()) {
        if (SecondsSince(begin) >= seconds) return false;
        engine.maintain();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<std::int16_t> Span(const std::vector<std::int16_t>& pcm, int channels, double rate,
                               double from, double to) {
    // Offsets count interleaved samples: 1.5 s of stereo at 48000 Hz starts at 72000 × 2 = 144000,
    // clamped to pcm.size().
    const auto first = std::min(pcm.size(), static_cast<std::size_t>(from * rate) * channels);
    const auto last = std::min(pcm.size(), static_cast<std::size_t>(to * rate) * channels);
    return {pcm.begin() + static_cast<std::ptrdiff_t>(first),
            pcm.begin() + static_cast<std::ptrdiff_t>(last)};
}
