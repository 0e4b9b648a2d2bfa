// pelicap devices: the microphone and loopback device that a recording would use, the sound
// host in use, every input device with its index, channel count and default rate, and on the
// PipeWire host the programs playing now (for `record --source app:NAME`).
#include <cstdio>

#include "capture/capture_engine.h"
#include "capture/pipewire/pipewire_host.h"
#include "cli/commands.h"

int RunDevicesCommand(const AppProfile& /*profile*/, int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr, "pelicap: %s takes no arguments\n", argv[0]);
        PrintUsage(argv[0]);
        return 2;
    }
    CaptureEngine& engine = CaptureEngine::instance();
    CaptureDevices devices = engine.discoverDevices();
    AudioHost& host = engine.host();
    if (host.initializationCount() == 0) {
        std::fprintf(stderr, "pelicap: no sound system: %s\n", engine.lastError().c_str());
        return 1;
    }
    auto nameOf = [&](int device) {
        const AudioDeviceInfo* info =
            device == kNoCaptureDevice ? nullptr : host.deviceInfo(device);
        return info ? info->name : std::string("none");
    };
    std::printf("microphone: %s\n", nameOf(devices.microphone).c_str());
    std::printf("loopback: %s\n", nameOf(devices.loopback).c_str());
    std::printf("host: %s\n", host.name().c_str());
    std::printf("input devices:\n");
    for (DeviceIndex i = 0; i < host.deviceCount(); ++i) {
        const AudioDeviceInfo* info = host.deviceInfo(i);
        if (info->maxInputChannels < 1) continue;
        std::printf("  %d: %s (%d channels, %.0f Hz)\n", i, info->name.c_str(),
                    info->maxInputChannels, info->defaultSampleRate);
    }
    if (const auto* pipewire = dynamic_cast<const PipeWireHost*>(&host))
        for (const PlayingApplication& app : pipewire->playingApplications()) {
            if (app.binary.empty())
                std::printf("app: %s\n", app.name.c_str());
            else
                std::printf("app: %s (%s)\n", app.name.c_str(), app.binary.c_str());
        }
    return 0;
}
