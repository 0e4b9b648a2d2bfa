// The private test sound server (see pulse_server.sh): pactl against it, changes to its set-up
// that are undone at the end of a test, and a restart.
#pragma once

#include <string>
#include <vector>

// Runs pactl with `args` against the test server; true when it succeeded (a failure is also a
// test failure). `out` gets its standard output.
bool Pactl(const std::vector<std::string>& args, std::string* out = nullptr);

// Changes to the private server, undone in reverse order when it goes.
class ServerChanges {
public:
    ServerChanges() = default;
    ~ServerChanges();
    ServerChanges(const ServerChanges&) = delete;
    ServerChanges& operator=(const ServerChanges&) = delete;

    // Loads a module; it is unloaded at the end unless Unload() came first. Its id, or empty.
    std::string Load(const std::vector<std::string>& args);
    void Unload(const std::string& id);
    // A pactl command to run at the end.
    void Undo(std::vector<std::string> args);

private:
    std::vector<std::vector<std::string>> undo_;
};

// A sink's monitor read with a low latency for the object's lifetime, as the server's start
// script does for its own sinks: an idle null sink otherwise renders far ahead, and a stream
// moved onto its monitor would get seconds of sound at once, unlike real hardware.
class LowLatencyReader {
public:
    explicit LowLatencyReader(const std::string& sink);
    ~LowLatencyReader();
    LowLatencyReader(const LowLatencyReader&) = delete;
    LowLatencyReader& operator=(const LowLatencyReader&) = delete;

private:
    int pid_ = -1;
};

// The id of the loaded module whose arguments contain `text`; empty when none.
std::string ModuleWith(const std::string& text);

// The server's microphone module, as its start script loads it (see pulse_server.sh).
extern const std::vector<std::string> kMicrophoneModule;

// Kills the test's sound server and starts it again on the same socket, as when a desktop's
// sound server restarts: the PulseAudio daemon with its usual devices, or the PipeWire stack's
// pulse server (the devices stay). True when it answers again.
bool RestartTestServer();
