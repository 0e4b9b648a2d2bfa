/*
 * Wraps pactl and parec for tests against the private sound server. ServerChanges keeps a list of
 * pactl commands, added as modules load or by Undo, and replays it newest first when destroyed;
 * Unload drops the matching entry so nothing is unloaded twice. LowLatencyReader keeps a parec
 * child running for its lifetime. ModuleWith reads module ids from pactl's short listing, and
 * RestartTestServer runs one of two support scripts.
 */
#include "support/sound_server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdlib>

#include "support/process.h"

bool Pactl(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> argv = {"/usr/bin/pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    // An empty override map means pactl inherits PULSE_SERVER and the rest of the test's
    // environment.
    const ProcessResult run = RunProcess(argv, {}, 15);
    if (out) *out = run.out;
    EXPECT_EQ(run.exitCode, 0) << argv[1] << ": " << run.err;
    return run.exitCode == 0;
}

ServerChanges::~ServerChanges() {
    for (auto undo = undo_.rbegin(); undo != undo_.rend(); ++undo) Pactl(*undo);
}

std::string ServerChanges::Load(const std::vector<std::string>& args) {
    std::vector<std::string> load = {"load-module"};
    load.insert(load.end(), args.begin(), args.end());
    std::string id;
    if (!Pactl(load, &id)) return {};
    // pactl prints the new module's id on its own line; without a newline, find gives npos and the
    // whole text is kept.
    id = id.substr(0, id.find('\n'));
    undo_.push_back({"unload-module", id});
    return id;
}

void ServerChanges::Unload(const std::string& id) {
    Pactl({"unload-module", id});
    // std::erase drops every matching undo entry, not just one.
    std::erase(undo_, std::vector<std::string>{"unload-module", id});
}

void ServerChanges::Undo(std::vector<std::string> args) {
    undo_.push_back(std::move(args));
}

LowLatencyReader::LowLatencyReader(const std::string& sink) {
    pid_ = fork();
    if (pid_ == 0) {
        const std::string device = sink + ".monitor";
        execl("/usr/bin/parec", "parec", "--latency-msec=10", "-d", device.c_str(),
              "--file-format=wav", "/dev/null", static_cast<char*>(nullptr));
        // Reached only when execl fails.
        _exit(127);
    }
    // The 300 ms give parec time to attach before the sink is suspended and resumed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Pactl({"suspend-sink", sink, "1"});
    Pactl({"suspend-sink", sink, "0"});
}

LowLatencyReader::~LowLatencyReader() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

std::string ModuleWith(const std::string& text) {
    std::string list;
    Pactl({"list", "short", "modules"}, &list);
    std::size_t at = list.find(text);
    if (at == std::string::npos) return {};
    // Only the first match counts; rfind from it finds the start of its line, so in
    // "12\tmodule-null-sink\tsink_name=x" the text sink_name=x yields "12".
    const std::size_t line = list.rfind('\n', at);
    const std::size_t start = line == std::string::npos ? 0 : line + 1;
    return list.substr(start, list.find('\t', start) - start);
}

const std::vector<std::string> kMicrophoneModule = {
    "module-remap-source",
    "source_name=microphone",
    "master=mic_feed.monitor",
    "channels=1",
    "channel_map=mono",
    "master_channel_map=mono",
    "source_properties=device.description=Microphone"};

bool RestartTestServer() {
    const std::string support = PELICAP_TEST_SUPPORT_DIR;
    std::vector<std::string> restart;
    // The PipeWire stack restarts its pulse server (its devices are pipewire's own and stay).
    if (const char* stack = std::getenv("PELICAP_PIPEWIRE_STACK"); stack && *stack) {
        restart = {support + "/pipewire_server.sh", "restart-pulse", stack};
    } else {
        // The PulseAudio server's folder: PULSE_SERVER is unix:<folder>/native.
        const char* server = std::getenv("PULSE_SERVER");
        const std::string address = server ? server : "";
        const std::string prefix = "unix:", suffix = "/native";
        // For unix:/tmp/s/native the folder is /tmp/s; the length check keeps the substring length
        // from wrapping below zero.
        if (address.rfind(prefix, 0) != 0 || address.size() < prefix.size() + suffix.size())
            return false;
        restart = {support + "/pulse_server.sh", "restart",
                   address.substr(prefix.size(), address.size() - prefix.size() - suffix.size())};
    }
    const ProcessResult restarted = RunProcess(restart, {}, 30);
    EXPECT_EQ(restarted.exitCode, 0) << restarted.err;
    return restarted.exitCode == 0;
}
