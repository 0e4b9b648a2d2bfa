/*
 * Keeps the counted initialisation shared by every host, looks devices up by index and reads the
 * monotonic clock. Only the first initialize() calls open() and only the last terminate() calls
 * close(), and the device list and defaults are emptied around each.
 */
#include "capture/audio_host.h"

#include <ctime>

bool AudioHost::initialize() {
    if (initCount_ == 0) {
        devices_.clear();
        defaultInput_ = defaultOutput_ = kNoDevice;
        if (!open()) {
            // open() may have filled part of the list before failing; clearing again leaves the
            // count and the list both empty.
            devices_.clear();
            defaultInput_ = defaultOutput_ = kNoDevice;
            return false;
        }
    }
    ++initCount_;
    return true;
}

void AudioHost::terminate() {
    if (initCount_ == 0) return;
    if (--initCount_ == 0) {
        close();
        devices_.clear();
        defaultInput_ = defaultOutput_ = kNoDevice;
    }
}

const AudioDeviceInfo* AudioHost::deviceInfo(DeviceIndex device) const {
    if (device < 0 || device >= deviceCount()) return nullptr;
    return &devices_[device];
}

DeviceIndex AudioHost::loopbackDeviceOf(DeviceIndex output) const {
    // Needed because every non-loopback device also has loopbackOf equal to kNoDevice, so the
    // search would otherwise match one of them.
    if (output == kNoDevice) return kNoDevice;
    for (DeviceIndex i = 0; i < deviceCount(); ++i)
        if (devices_[i].loopbackOf == output && devices_[i].maxInputChannels > 0) return i;
    return kNoDevice;
}

std::int64_t AudioHost::nowNs() const {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 2 s and 5 ns give 2'000'000'005.
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
