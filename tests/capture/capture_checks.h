// Helpers of the capture tests that run on a real sound server: finding a device by name,
// keeping a recording's maintenance going as the window's clock does, and cutting spans of a
// recorded file.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/audio_host.h"

class CaptureEngine;

// The index of the device named `name`, or kNoDevice.
DeviceIndex FindDevice(const AudioHost& host, const std::string& name);

double SecondsSince(std::chrono::steady_clock::time_point begin);

// Calls engine.maintain() a few times a second until `done`; false when `seconds` ran out first
// (only a guard against waiting for ever, not a speed goal).
bool KeepGoingUntil(CaptureEngine& engine, const std::function<bool()>& done, double seconds);

// The samples of `pcm` (interleaved, `channels`, at `rate`) from `from` seconds to `to` seconds.
std::vector<std::int16_t> Span(const std::vector<std::int16_t>& pcm, int channels, double rate,
                               double from, double to);
