// PipeWireHost: the AudioHost over libpipewire-0.3 (a pw_thread_loop, pw_stream for the sound, the
// registry for the devices and the "default" metadata for the defaults). Serves PipeWire desktops
// without the PulseAudio compatibility server in between.
//
// Devices: the Audio/Source nodes are inputs; every Audio/Sink's monitor is listed as the input
// "<sink description> (loopback)", with loopbackOf naming the sink, which is listed as an output.
// Ids are node names; the defaults are default.audio.source and default.audio.sink.
//
// One program's sound: after captureApplication(NAME), the host also lists the input
// "app: NAME" (id "app:NAME") as the loopback of the default output, ahead of the sink monitors,
// so a recording of the computer's sound records that program alone. A stream opened on it is
// linked by the host itself to every output stream of the program (application.name or
// application.process.binary equal to NAME), following them as they come and go; while the
// program plays nothing the graph does not run it, and a timer on the loop thread delivers
// silence by the clock instead (the two take turns through an atomic, never both at once).
//
// Streams deliver exactly framesPerBuffer frames of S16 per callback whatever the graph's quantum:
// the process callback re-chunks into a buffer allocated at open, and copies only. The host asks
// for 40 ms quanta, so wake-ups stay rare. A stream runs from its opening (what comes before
// startStream() is dropped), so the first sound after the start comes within a quantum; a stopped
// stream is made inactive. A stream's output side is accepted but its sound is dropped: a
// PipeWire sink's monitor runs without a player.
//
// Streams stay on the node they were opened on (target.object, node.dont-reconnect): when it goes
// away the stream fails (isStreamFailed()) and the engine decides where to go on. Nodes coming and
// going and default changes set devicesChanged(); the daemon ending sets connectionLost().
//
// No call waits for the daemon longer than a couple of seconds; once a wait has run out the
// connection counts as lost, later calls do not wait, and closing frees everything locally.
//
// Threads: control calls from one thread, each taking the thread loop's lock. The registry,
// metadata, core and stream state events and the silence timer run on the thread loop's thread;
// the process callbacks (and so the AudioCallback) on PipeWire's data thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture/audio_host.h"

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_registry;
struct pw_proxy;

// A program that plays sound now, as its output streams name it.
struct PlayingApplication {
    std::string name;    // application.name
    std::string binary;  // application.process.binary; empty when the stream does not say
};

class PipeWireHost : public AudioHost {
public:
    PipeWireHost();
    ~PipeWireHost() override;

    // True when a PipeWire daemon answers (a short connection attempt).
    static bool available();

    std::string name() const override { return "PipeWire"; }
    AudioStream* openStream(const StreamParameters* input, const StreamParameters* output,
                            double sampleRate, unsigned long framesPerBuffer,
                            AudioCallback callback, void* userData) override;
    bool startStream(AudioStream* stream) override;
    bool stopStream(AudioStream* stream) override;
    bool closeStream(AudioStream* stream) override;
    bool isStreamActive(AudioStream* stream) const override;
    bool isStreamFailed(AudioStream* stream) const override;
    bool devicesChanged() override;
    bool refreshDevices() override;
    bool connectionLost() const override;
    double holdSeconds() const override;

    // Records only the program `name` where the computer's sound would be recorded (see above);
    // empty: everything played again. Takes effect at the next device listing (initialize() or
    // refreshDevices()); kept across initialisations.
    void captureApplication(std::string name) { application_ = std::move(name); }
    const std::string& capturedApplication() const { return application_; }
    // The programs with an output stream at the last device listing, each once.
    const std::vector<PlayingApplication>& playingApplications() const { return playing_; }

    // Loop thread state; defined in the .cpp (public for its event handlers).
    struct Graph;

protected:
    bool open() override;
    void close() override;

private:
    bool connect();
    bool enumerate();
    // Lock held: a round trip to the daemon, so that everything it sent before has arrived.
    bool roundTrip();
    void markDead();
    bool connectStream(AudioStream& stream, const StreamParameters& input, double sampleRate);
    // Lock held: removes a program's capture's silence timer.
    void dropTimer(AudioStream& stream);

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    std::unique_ptr<Graph> graph_;
    bool dead_ = false;  // a wait ran out; control thread only
    std::string application_;
    std::vector<PlayingApplication> playing_;
    std::vector<std::string> nodeNames_;  // per device: the node it records or plays
    std::vector<bool> monitors_;          // per device: captures a sink's monitor
    std::vector<std::unique_ptr<AudioStream>> streams_;
};
