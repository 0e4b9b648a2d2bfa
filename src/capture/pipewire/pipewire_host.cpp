#include "capture/pipewire/pipewire_host.h"

#include "capture/callback_chunker.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/json.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// How long one call waits for the daemon; one that answers at all answers in milliseconds.
constexpr std::int64_t kAnswerTimeoutNs = 2'000'000'000;
// A program's capture that got no sound for this long (half again a 40 ms quantum) is given
// silence by the clock, checked every kIdleCheckNs. Together under the 100 ms by which the
// engine counts a stream late.
constexpr std::int64_t kIdleNs = 60'000'000;
constexpr std::int64_t kIdleCheckNs = 20'000'000;
const char* const kNoAnswer = "the PipeWire daemon does not answer";
const char* const kLost = "the connection to the PipeWire daemon was lost";

// Sound per wake-up: a 40 ms quantum brings four 480-frame callbacks at 48 kHz at once.
constexpr double kQuantumSeconds = 0.04;
constexpr double kDefaultRate = 48000;

constexpr char kApplicationPrefix[] = "app:";

const char* Lookup(const spa_dict* props, const char* key) {
    const char* value = props ? spa_dict_lookup(props, key) : nullptr;
    return value ? value : "";
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The node name in a "default" metadata value: {"name":"speakers"}.
std::string NameInJson(const char* value) {
    if (!value) return {};
    spa_json outer, object;
    spa_json_init(&outer, value, std::strlen(value));
    if (spa_json_enter_object(&outer, &object) <= 0) return {};
    char key[64];
    while (spa_json_get_string(&object, key, sizeof key) > 0) {
        if (std::strcmp(key, "name") == 0) {
            char name[1024];
            return spa_json_get_string(&object, name, sizeof name) > 0 ? name : "";
        }
        const char* skipped = nullptr;
        if (spa_json_next(&object, &skipped) <= 0) break;
    }
    return {};
}

// The number of channels a "[ FL FR ]" position list names; 0 for none.
int ChannelsInPositions(const char* positions) {
    int count = 0;
    bool inWord = false;
    for (const char* c = positions; c && *c; ++c) {
        const bool letter = *c != ' ' && *c != ',' && *c != '[' && *c != ']';
        if (letter && !inWord) ++count;
        inWord = letter;
    }
    return count;
}

}  // namespace

struct PipeWireNode {
    PipeWireHost::Graph* graph = nullptr;
    std::uint32_t id = SPA_ID_INVALID;
    std::string name, description, mediaClass, application, binary;
    std::uint32_t client = SPA_ID_INVALID;  // the program's connection, which knows its binary
    double rate = 0;
    int channels = 0;           // from the node's properties; 0 when they do not say
    pw_proxy* proxy = nullptr;  // bound for its full properties
    spa_hook listener{};

    bool isSink() const { return mediaClass == "Audio/Sink"; }
    bool isSource() const { return StartsWith(mediaClass, "Audio/Source"); }
    bool isPlayback() const { return mediaClass == "Stream/Output/Audio"; }
};

// A program's connection, bound only to learn the binary of a stream that does not name it.
struct PipeWireClient {
    PipeWireHost::Graph* graph = nullptr;
    std::string binary;
    pw_proxy* proxy = nullptr;
    spa_hook listener{};
};

struct PipeWirePort {
    std::uint32_t id = SPA_ID_INVALID, node = SPA_ID_INVALID;
    bool output = false, monitor = false;
    std::string channel;
};

struct PipeWireHost::Graph {
    pw_thread_loop* loop = nullptr;
    pw_core* core = nullptr;
    spa_hook coreListener{};
    pw_registry* registry = nullptr;
    spa_hook registryListener{};
    pw_proxy* metadata = nullptr;  // the "default" metadata
    std::uint32_t metadataId = SPA_ID_INVALID;
    spa_hook metadataListener{};
    // Loop thread, or the control thread holding the lock.
    int pendingSeq = -1, doneSeq = -1;
    std::map<std::uint32_t, PipeWireNode> nodes;
    std::map<std::uint32_t, PipeWirePort> ports;
    std::map<std::uint32_t, PipeWireClient> clients;
    std::string defaultSink, defaultSource;
    std::vector<AudioStream*> streams;
    // Set on the loop thread, read by the control thread.
    std::atomic<bool> lost{false};
    std::atomic<bool> changed{false};

    // The stream's own word for its binary, else its connection's (once bound).
    std::string binaryOf(const PipeWireNode& node) const {
        if (!node.binary.empty()) return node.binary;
        auto client = clients.find(node.client);
        return client == clients.end() ? std::string() : client->second.binary;
    }
    // Binds a program's connection once, to learn its binary.
    void bindClient(std::uint32_t id);
    void linkApplications();
    void linkApplication(AudioStream& stream);
    void forgetPort(std::uint32_t id);
};

// One open capture stream. The process callback touches only the re-chunking fields and the
// atomics; the rest is the control thread's (under the lock) and the loop thread's.
class AudioStream {
public:
    PipeWireHost::Graph* graph = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    AudioCallback callback = nullptr;
    void* userData = nullptr;
    unsigned long frames = 0;
    CallbackChunker chunker;  // one callback's worth of input, filled across wake-ups
    std::vector<std::int16_t> output;  // the callbacks' output side, dropped
    pw_stream_state state = PW_STREAM_STATE_CONNECTING;
    bool paused = false;                        // made inactive by stopStream()
    std::uint32_t targetNode = SPA_ID_INVALID;  // the recorded node; its removal fails us
    std::uint32_t nodeId = SPA_ID_INVALID;      // our own node, once the daemon made it
    std::string application;                    // a program's capture: linked by the host
    struct Link {
        std::uint32_t out, in;
        pw_proxy* proxy;
    };
    std::vector<Link> links;

    // The stop handshake: the control thread clears `running` and waits until `busy` is 0;
    // the process callback counts itself busy before it looks at `running`.
    std::atomic<bool> running{false};
    std::atomic<int> busy{0};
    std::atomic<bool> finished{false};  // the callback asked to stop
    std::atomic<bool> failed{false};    // ended by the daemon, or its node went away

    // A program's capture runs only while the program plays (it is linked to nothing else), so
    // the host fills the time between with silence by the clock: a timer on the loop thread
    // while no sound comes, and the process callback for the rest of a pause when sound comes
    // again. Whoever takes `owner` (0: free) feeds; the other one skips that turn.
    std::atomic<int> owner{0};
    std::atomic<std::int64_t> lastProcessNs{0};
    std::int64_t runningSinceNs = 0;  // set while no callback runs
    std::int64_t silenceFromNs = 0;   // filled with silence up to here; 0: sound is coming
    double rate = 0;
    std::size_t frameBytes = 0;
    pw_loop* timerLoop = nullptr;
    spa_source* timer = nullptr;

    static std::int64_t Now() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }
    std::uint64_t FramesIn(std::int64_t ns) const {
        return ns > 0 ? static_cast<std::uint64_t>(static_cast<double>(ns) * rate / 1e9) : 0;
    }
    void feedSilence(std::uint64_t frames) { feed(nullptr, frames * frameBytes); }

    void feed(const std::uint8_t* data, std::size_t bytes) {
        if (finished.load(std::memory_order_relaxed)) return;
        chunker.feed(data, bytes, [this](const void* input) {
            void* out = output.empty() ? nullptr : output.data();
            if (callback(input, out, frames, userData) == kCallbackContinue) return true;
            finished.store(true, std::memory_order_relaxed);
            return false;
        });
    }

    // Data thread: copies what came and hands it on in whole callbacks.
    static void onProcess(void* user) {
        auto* self = static_cast<AudioStream*>(user);
        self->busy.fetch_add(1);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream);
        int free = 0;
        if (buffer) {
            if (self->running.load() && self->owner.compare_exchange_strong(free, 1)) {
                const spa_data& data = buffer->buffer->datas[0];
                if (data.data && data.chunk) {
                    const std::uint32_t offset = std::min(data.chunk->offset, data.maxsize);
                    const std::uint32_t size = std::min(data.chunk->size, data.maxsize - offset);
                    const std::int64_t now = Now();
                    const std::uint8_t* sound =
                        static_cast<const std::uint8_t*>(data.data) + offset;
                    std::uint32_t bytes = size - size % self->frameBytes;
                    if (self->silenceFromNs > 0) {
                        // Sound again after a pause the timer filled: silence for the rest of
                        // the pause, up to where this buffer's sound began; where the timer
                        // went past that, the buffer's first frames are left out instead.
                        const auto bufferNs = static_cast<std::int64_t>(
                            static_cast<double>(bytes / self->frameBytes) * 1e9 / self->rate);
                        const std::int64_t began = now - bufferNs;
                        self->feedSilence(self->FramesIn(began - self->silenceFromNs));
                        const std::uint64_t skip = std::min<std::uint64_t>(
                            self->FramesIn(self->silenceFromNs - began) * self->frameBytes, bytes);
                        sound += skip;
                        bytes -= static_cast<std::uint32_t>(skip);
                        self->silenceFromNs = 0;
                    }
                    // A buffer flagged corrupted carries no sound: silence of its length.
                    const bool corrupted = data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED;
                    self->feed(corrupted ? nullptr : sound, bytes);
                    self->lastProcessNs.store(now);
                }
                self->owner.store(0);
            }
            pw_stream_queue_buffer(self->stream, buffer);
        }
        self->busy.fetch_sub(1);
    }

    // Loop thread, a program's capture only: silence by the clock while no sound comes.
    static void onTimer(void* user, std::uint64_t) {
        auto* self = static_cast<AudioStream*>(user);
        if (!self->running.load()) return;
        const std::int64_t now = Now();
        // Before the first sound since the start, silence comes at once; after sound, once none
        // has come for a while.
        const std::int64_t heard = self->lastProcessNs.load();
        const bool heardSinceStart = heard >= self->runningSinceNs;
        const std::int64_t last = heardSinceStart ? heard : self->runningSinceNs;
        if (heardSinceStart && now - last < kIdleNs) return;
        int free = 0;
        if (!self->owner.compare_exchange_strong(free, 2)) return;
        if (self->silenceFromNs == 0) self->silenceFromNs = last;
        const std::uint64_t frames = self->FramesIn(now - self->silenceFromNs);
        self->feedSilence(frames);
        self->silenceFromNs +=
            static_cast<std::int64_t>(static_cast<double>(frames) * 1e9 / self->rate);
        self->owner.store(0);
    }

    // Loop thread.
    static void onState(void* user, pw_stream_state, pw_stream_state state, const char*) {
        auto* self = static_cast<AudioStream*>(user);
        self->state = state;
        // Our own disconnect removes this listener first: an error or an unconnected stream
        // here means the daemon ended it.
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
            self->failed.store(true);
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) {
            self->nodeId = pw_stream_get_node_id(self->stream);
            self->graph->linkApplication(*self);
        }
        pw_thread_loop_signal(self->graph->loop, false);
    }

    // Lock held (which keeps the timer out): waits until the process callback is out, too.
    void waitIdle() {
        running.store(false);
        for (int i = 0; i < 2000 && busy.load() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
};

namespace {

const pw_stream_events kStreamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = AudioStream::onState;
    events.process = AudioStream::onProcess;
    return events;
}();

// Lock guard for the thread loop.
class Locked {
public:
    explicit Locked(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
    ~Locked() { pw_thread_loop_unlock(loop_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pw_thread_loop* loop_;
};

// Waits (lock held) until `settled()`; false when the time limit ran out first.
template <class Settled>
bool AwaitAnswer(pw_thread_loop* loop, Settled settled) {
    timespec until{};
    pw_thread_loop_get_time(loop, &until, kAnswerTimeoutNs);
    while (!settled())
        if (pw_thread_loop_timed_wait_full(loop, &until) == -ETIMEDOUT) return settled();
    return true;
}

using Graph = PipeWireHost::Graph;

void OnCoreDone(void* user, std::uint32_t id, int seq) {
    auto* graph = static_cast<Graph*>(user);
    if (id != PW_ID_CORE) return;
    graph->doneSeq = seq;
    pw_thread_loop_signal(graph->loop, false);
}

void OnCoreError(void* user, std::uint32_t id, int, int result, const char*) {
    auto* graph = static_cast<Graph*>(user);
    // The daemon went away (or broke the protocol); errors about one of our objects (a link
    // it would not make) are no reason to give up the connection.
    if (id == PW_ID_CORE && result == -EPIPE) graph->lost.store(true);
    pw_thread_loop_signal(graph->loop, false);
}

const pw_core_events kCoreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = OnCoreDone;
    events.error = OnCoreError;
    return events;
}();

void OnClientInfo(void* user, const pw_client_info* info) {
    auto* client = static_cast<PipeWireClient*>(user);
    if (!info || !(info->change_mask & PW_CLIENT_CHANGE_MASK_PROPS)) return;
    client->binary = Lookup(info->props, PW_KEY_APP_PROCESS_BINARY);
    // A program captured by its binary is linked once that is known.
    client->graph->linkApplications();
}

const pw_client_events kClientEvents = [] {
    pw_client_events events{};
    events.version = PW_VERSION_CLIENT_EVENTS;
    events.info = OnClientInfo;
    return events;
}();

void OnNodeInfo(void* user, const pw_node_info* info) {
    auto* node = static_cast<PipeWireNode*>(user);
    if (!info || !(info->change_mask & PW_NODE_CHANGE_MASK_PROPS)) return;
    if (const char* binary = Lookup(info->props, PW_KEY_APP_PROCESS_BINARY); *binary)
        node->binary = binary;
    if (const char* client = Lookup(info->props, PW_KEY_CLIENT_ID); *client)
        node->client = static_cast<std::uint32_t>(std::atoll(client));
    if (const char* name = Lookup(info->props, PW_KEY_APP_NAME); *name) node->application = name;
    if (const char* rate = Lookup(info->props, PW_KEY_AUDIO_RATE); *rate)
        node->rate = std::atof(rate);
    if (const char* channels = Lookup(info->props, PW_KEY_AUDIO_CHANNELS); *channels)
        node->channels = std::atoi(channels);
    else if (int named = ChannelsInPositions(Lookup(info->props, SPA_KEY_AUDIO_POSITION)))
        node->channels = named;
    if (!node->isPlayback()) return;
    // Native streams leave their binary to their connection.
    if (node->binary.empty()) node->graph->bindClient(node->client);
    node->graph->linkApplications();
}

const pw_node_events kNodeEvents = [] {
    pw_node_events events{};
    events.version = PW_VERSION_NODE_EVENTS;
    events.info = OnNodeInfo;
    return events;
}();

int OnMetadataProperty(void* user, std::uint32_t subject, const char* key, const char*,
                       const char* value) {
    auto* graph = static_cast<Graph*>(user);
    if (subject != PW_ID_CORE) return 0;
    if (!key) {
        graph->defaultSink.clear();
        graph->defaultSource.clear();
    } else if (std::strcmp(key, "default.audio.sink") == 0) {
        graph->defaultSink = NameInJson(value);
    } else if (std::strcmp(key, "default.audio.source") == 0) {
        graph->defaultSource = NameInJson(value);
    } else {
        return 0;
    }
    graph->changed.store(true);
    return 0;
}

const pw_metadata_events kMetadataEvents = [] {
    pw_metadata_events events{};
    events.version = PW_VERSION_METADATA_EVENTS;
    events.property = OnMetadataProperty;
    return events;
}();

void OnGlobal(void* user, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
              const spa_dict* props) {
    auto* graph = static_cast<Graph*>(user);
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        PipeWireNode node;
        node.graph = graph;
        node.id = id;
        node.mediaClass = Lookup(props, PW_KEY_MEDIA_CLASS);
        if (!node.isSink() && !node.isSource() && !node.isPlayback()) return;
        node.name = Lookup(props, PW_KEY_NODE_NAME);
        node.description = Lookup(props, PW_KEY_NODE_DESCRIPTION);
        if (node.description.empty()) node.description = node.name;
        node.application = Lookup(props, PW_KEY_APP_NAME);
        PipeWireNode& kept = graph->nodes[id] = std::move(node);
        // The global's properties are a summary: the binary and the format come with the info.
        kept.proxy = static_cast<pw_proxy*>(
            pw_registry_bind(graph->registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
        if (kept.proxy)
            pw_proxy_add_object_listener(kept.proxy, &kept.listener, &kNodeEvents, &kept);
        graph->changed.store(true);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
        PipeWirePort port;
        port.id = id;
        port.node = static_cast<std::uint32_t>(std::atoll(Lookup(props, PW_KEY_NODE_ID)));
        port.output = std::strcmp(Lookup(props, PW_KEY_PORT_DIRECTION), "out") == 0;
        port.monitor = std::strcmp(Lookup(props, PW_KEY_PORT_MONITOR), "true") == 0;
        port.channel = Lookup(props, PW_KEY_AUDIO_CHANNEL);
        graph->ports[id] = port;
        graph->linkApplications();
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
        graph->clients[id].graph = graph;
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
        if (graph->metadata || std::strcmp(Lookup(props, PW_KEY_METADATA_NAME), "default") != 0)
            return;
        graph->metadataId = id;
        graph->metadata = static_cast<pw_proxy*>(pw_registry_bind(
            graph->registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
        if (graph->metadata)
            pw_proxy_add_object_listener(graph->metadata, &graph->metadataListener,
                                         &kMetadataEvents, graph);
    }
}

void DropProxy(pw_proxy*& proxy, spa_hook& listener) {
    if (!proxy) return;
    spa_hook_remove(&listener);
    pw_proxy_destroy(proxy);
    proxy = nullptr;
}

void OnGlobalRemove(void* user, std::uint32_t id) {
    auto* graph = static_cast<Graph*>(user);
    if (auto node = graph->nodes.find(id); node != graph->nodes.end()) {
        for (AudioStream* stream : graph->streams)
            if (stream->targetNode == id) stream->failed.store(true);
        DropProxy(node->second.proxy, node->second.listener);
        graph->nodes.erase(node);
        graph->changed.store(true);
    } else if (graph->ports.count(id)) {
        graph->forgetPort(id);
    } else if (auto client = graph->clients.find(id); client != graph->clients.end()) {
        DropProxy(client->second.proxy, client->second.listener);
        graph->clients.erase(client);
    } else if (id == graph->metadataId) {
        DropProxy(graph->metadata, graph->metadataListener);
        graph->metadataId = SPA_ID_INVALID;
        graph->defaultSink.clear();
        graph->defaultSource.clear();
        graph->changed.store(true);
    }
}

const pw_registry_events kRegistryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = OnGlobal;
    events.global_remove = OnGlobalRemove;
    return events;
}();

// Which of a program's output ports go to which of our input ports: the same channel, every
// channel into a mono input, and a mono program into every input.
bool ChannelsMeet(const PipeWirePort& out, const PipeWirePort& in, std::size_t inputs) {
    return inputs == 1 || out.channel == in.channel || out.channel == "MONO" || out.channel.empty();
}

}  // namespace

void PipeWireHost::Graph::bindClient(std::uint32_t id) {
    auto client = clients.find(id);
    if (client == clients.end() || client->second.proxy) return;
    PipeWireClient& entry = client->second;
    entry.proxy = static_cast<pw_proxy*>(
        pw_registry_bind(registry, id, PW_TYPE_INTERFACE_Client, PW_VERSION_CLIENT, 0));
    if (entry.proxy)
        pw_proxy_add_object_listener(entry.proxy, &entry.listener, &kClientEvents, &entry);
}

void PipeWireHost::Graph::linkApplications() {
    for (AudioStream* stream : streams) linkApplication(*stream);
}

void PipeWireHost::Graph::linkApplication(AudioStream& stream) {
    if (stream.application.empty() || stream.nodeId == SPA_ID_INVALID || stream.failed.load())
        return;
    std::vector<const PipeWirePort*> inputs;
    for (const auto& [id, port] : ports)
        if (port.node == stream.nodeId && !port.output) inputs.push_back(&port);
    if (inputs.empty()) return;
    for (const auto& [id, out] : ports) {
        if (!out.output || out.monitor) continue;
        auto node = nodes.find(out.node);
        if (node == nodes.end() || !node->second.isPlayback()) continue;
        if (node->second.application != stream.application &&
            binaryOf(node->second) != stream.application)
            continue;
        for (const PipeWirePort* in : inputs) {
            if (!ChannelsMeet(out, *in, inputs.size())) continue;
            const bool linked = std::any_of(stream.links.begin(), stream.links.end(), [&](auto& l) {
                return l.out == out.id && l.in == in->id;
            });
            if (linked) continue;
            pw_properties* props = pw_properties_new(PW_KEY_OBJECT_LINGER, "false", nullptr);
            pw_properties_setf(props, PW_KEY_LINK_OUTPUT_NODE, "%u", out.node);
            pw_properties_setf(props, PW_KEY_LINK_OUTPUT_PORT, "%u", out.id);
            pw_properties_setf(props, PW_KEY_LINK_INPUT_NODE, "%u", in->node);
            pw_properties_setf(props, PW_KEY_LINK_INPUT_PORT, "%u", in->id);
            auto* proxy = static_cast<pw_proxy*>(pw_core_create_object(
                core, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props->dict, 0));
            pw_properties_free(props);
            if (proxy) stream.links.push_back({out.id, in->id, proxy});
        }
    }
}

void PipeWireHost::Graph::forgetPort(std::uint32_t id) {
    ports.erase(id);
    for (AudioStream* stream : streams) {
        auto gone = std::remove_if(stream->links.begin(), stream->links.end(), [&](auto& link) {
            if (link.out != id && link.in != id) return false;
            pw_proxy_destroy(link.proxy);
            return true;
        });
        stream->links.erase(gone, stream->links.end());
    }
}

PipeWireHost::PipeWireHost() = default;

PipeWireHost::~PipeWireHost() {
    while (initializationCount() > 0) terminate();
}

bool PipeWireHost::available() {
    PipeWireHost host;
    if (!host.initialize()) return false;
    host.terminate();
    return true;
}

bool PipeWireHost::open() {
    if (!connect() || !enumerate()) {
        close();
        return false;
    }
    return true;
}

bool PipeWireHost::connect() {
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
    dead_ = false;
    graph_ = std::make_unique<Graph>();
    loop_ = pw_thread_loop_new("pelicap-pw", nullptr);
    if (!loop_ || pw_thread_loop_start(loop_) < 0) {
        setError("cannot start the PipeWire connection thread");
        return false;
    }
    graph_->loop = loop_;
    Locked lock(loop_);
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_),
                              pw_properties_new(PW_KEY_APP_NAME, "Pelicap", nullptr), 0);
    if (!context_) {
        setError("cannot create a PipeWire context");
        return false;
    }
    graph_->core = pw_context_connect(context_, nullptr, 0);
    if (!graph_->core) {
        setError(std::string("no PipeWire daemon: ") + std::strerror(errno));
        return false;
    }
    pw_core_add_listener(graph_->core, &graph_->coreListener, &kCoreEvents, graph_.get());
    graph_->registry = pw_core_get_registry(graph_->core, PW_VERSION_REGISTRY, 0);
    if (!graph_->registry) {
        setError("cannot read the PipeWire registry");
        return false;
    }
    pw_registry_add_listener(graph_->registry, &graph_->registryListener, &kRegistryEvents,
                             graph_.get());
    return true;
}

bool PipeWireHost::roundTrip() {
    if (dead_) return false;
    if (graph_->lost.load()) {
        setError(kLost);
        return false;
    }
    graph_->pendingSeq = pw_core_sync(graph_->core, PW_ID_CORE, graph_->pendingSeq);
    const int seq = graph_->pendingSeq;
    if (!AwaitAnswer(loop_, [&] { return graph_->doneSeq == seq || graph_->lost.load(); })) {
        markDead();
        return false;
    }
    if (graph_->lost.load()) {
        setError(kLost);
        return false;
    }
    return true;
}

void PipeWireHost::markDead() {
    dead_ = true;
    setError(kNoAnswer);
}

bool PipeWireHost::devicesChanged() {
    return graph_ && graph_->changed.exchange(false);
}

bool PipeWireHost::connectionLost() const {
    return loop_ && graph_ && (dead_ || graph_->lost.load());
}

double PipeWireHost::holdSeconds() const {
    // A quantum (kQuantumSeconds, or the graph's larger one) with room for a late wake-up.
    return 0.25;
}

bool PipeWireHost::refreshDevices() {
    if (!loop_ || connectionLost()) return false;
    return enumerate();
}

bool PipeWireHost::enumerate() {
    Locked lock(loop_);
    // The first round trip brings the globals, the second what binding them brought (the
    // nodes' full properties, the defaults), the third the binaries of programs whose streams
    // do not name theirs (native PipeWire streams leave it to their connection).
    if (!roundTrip() || !roundTrip() || !roundTrip()) return false;

    std::vector<const PipeWireNode*> sources, sinks, playing;
    for (const auto& [id, node] : graph_->nodes) {
        if (node.isSource()) sources.push_back(&node);
        if (node.isSink()) sinks.push_back(&node);
        if (node.isPlayback()) playing.push_back(&node);
    }
    auto portCount = [&](std::uint32_t node, bool output, bool monitor) {
        int count = 0;
        for (const auto& [id, port] : graph_->ports)
            if (port.node == node && port.output == output && port.monitor == monitor) ++count;
        return count;
    };
    auto channelsOf = [&](const PipeWireNode& node, bool output, bool monitor) {
        if (int ports = portCount(node.id, output, monitor)) return ports;
        return node.channels > 0 ? node.channels : 2;
    };
    auto rateOf = [](const PipeWireNode& node) { return node.rate > 0 ? node.rate : kDefaultRate; };

    // Inputs (a program's capture, the sources, the sinks' monitors), then the outputs (the
    // sinks). A fresh list replaces the old one whole; open streams do not depend on it.
    std::vector<AudioDeviceInfo> devices;
    std::vector<std::string> names;
    std::vector<bool> monitors;
    DeviceIndex defaultInput = kNoDevice, defaultOutput = kNoDevice;
    const int inputCount =
        static_cast<int>(sources.size() + sinks.size()) + (application_.empty() ? 0 : 1);
    DeviceIndex defaultSink = kNoDevice;
    for (std::size_t i = 0; i < sinks.size(); ++i)
        if (sinks[i]->name == graph_->defaultSink) defaultSink = inputCount + static_cast<int>(i);
    auto add = [&](AudioDeviceInfo info, const std::string& node, bool monitor) {
        info.defaultLowInputLatency = info.defaultLowOutputLatency = kQuantumSeconds;
        devices.push_back(std::move(info));
        names.push_back(node);
        monitors.push_back(monitor);
    };
    if (!application_.empty()) {
        // Ahead of the monitors: the default output's loopback is this program's sound.
        AudioDeviceInfo info;
        info.name = "app: " + application_;
        info.id = kApplicationPrefix + application_;
        info.maxInputChannels = 2;
        info.defaultSampleRate =
            defaultSink != kNoDevice ? rateOf(*sinks[defaultSink - inputCount]) : kDefaultRate;
        info.loopbackOf = defaultSink != kNoDevice ? defaultSink
                          : sinks.empty()          ? kNoDevice
                                                   : inputCount;
        add(info, info.id, false);
    }
    for (const PipeWireNode* source : sources) {
        if (source->name == graph_->defaultSource) defaultInput = static_cast<int>(devices.size());
        AudioDeviceInfo info;
        info.name = source->description;
        info.id = source->name;
        info.maxInputChannels = channelsOf(*source, true, false);
        info.defaultSampleRate = rateOf(*source);
        add(info, source->name, false);
    }
    for (std::size_t i = 0; i < sinks.size(); ++i) {
        AudioDeviceInfo info;
        info.name = sinks[i]->description + " (loopback)";
        // The monitor's own name, as PulseAudio names it, so the two never share an id.
        info.id = sinks[i]->name + ".monitor";
        info.maxInputChannels = channelsOf(*sinks[i], true, true);
        info.defaultSampleRate = rateOf(*sinks[i]);
        info.loopbackOf = inputCount + static_cast<int>(i);
        add(info, sinks[i]->name, true);
    }
    for (const PipeWireNode* sink : sinks) {
        if (sink->name == graph_->defaultSink) defaultOutput = static_cast<int>(devices.size());
        AudioDeviceInfo info;
        info.name = sink->description;
        info.id = sink->name;
        info.maxOutputChannels = channelsOf(*sink, false, false);
        info.defaultSampleRate = rateOf(*sink);
        add(info, sink->name, false);
    }
    std::vector<PlayingApplication> applications;
    for (const PipeWireNode* stream : playing) {
        const std::string binary = graph_->binaryOf(*stream);
        if (stream->application.empty() && binary.empty()) continue;
        PlayingApplication app{stream->application.empty() ? binary : stream->application, binary};
        const bool known = std::any_of(applications.begin(), applications.end(), [&](auto& a) {
            return a.name == app.name && a.binary == app.binary;
        });
        if (!known) applications.push_back(std::move(app));
    }
    devices_ = std::move(devices);
    nodeNames_ = std::move(names);
    monitors_ = std::move(monitors);
    defaultInput_ = defaultInput;
    defaultOutput_ = defaultOutput;
    playing_ = std::move(applications);
    return true;
}

void PipeWireHost::close() {
    while (!streams_.empty()) closeStream(streams_.back().get());
    if (loop_) {
        {
            Locked lock(loop_);
            if (graph_) {
                for (auto& [id, node] : graph_->nodes) DropProxy(node.proxy, node.listener);
                for (auto& [id, client] : graph_->clients) DropProxy(client.proxy, client.listener);
                DropProxy(graph_->metadata, graph_->metadataListener);
                if (graph_->registry) {
                    spa_hook_remove(&graph_->registryListener);
                    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(graph_->registry));
                    graph_->registry = nullptr;
                }
                if (graph_->core) {
                    spa_hook_remove(&graph_->coreListener);
                    pw_core_disconnect(graph_->core);
                    graph_->core = nullptr;
                }
            }
        }
        pw_thread_loop_stop(loop_);
        if (context_) pw_context_destroy(context_);
        context_ = nullptr;
        pw_thread_loop_destroy(loop_);
        loop_ = nullptr;
    }
    graph_.reset();
    nodeNames_.clear();
    monitors_.clear();
    dead_ = false;
}

AudioStream* PipeWireHost::openStream(const StreamParameters* input, const StreamParameters* output,
                                      double sampleRate, unsigned long framesPerBuffer,
                                      AudioCallback callback, void* userData) {
    const AudioDeviceInfo* in = input ? deviceInfo(input->device) : nullptr;
    const AudioDeviceInfo* out = output ? deviceInfo(output->device) : nullptr;
    if (!loop_ || !callback || framesPerBuffer == 0 || sampleRate < 1 || sampleRate > 384000) {
        setError("invalid stream parameters");
        return nullptr;
    }
    // Two channels at most: the positions asked for are mono or front left and right.
    if (!in || input->channelCount < 1 || input->channelCount > in->maxInputChannels ||
        input->channelCount > 2 || input->sampleFormat != kSampleFormatInt16) {
        setError("invalid input device or parameters");
        return nullptr;
    }
    if (output &&
        (!out || output->channelCount < 1 || output->channelCount > out->maxOutputChannels ||
         output->sampleFormat != kSampleFormatInt16)) {
        setError("invalid output device or parameters");
        return nullptr;
    }
    if (connectionLost()) {
        setError(dead_ ? kNoAnswer : kLost);
        return nullptr;
    }
    auto stream = std::make_unique<AudioStream>();
    stream->graph = graph_.get();
    stream->callback = callback;
    stream->userData = userData;
    stream->frames = framesPerBuffer;
    stream->chunker.resize(framesPerBuffer * input->channelCount * sizeof(std::int16_t));
    if (output) stream->output.resize(framesPerBuffer * output->channelCount);

    Locked lock(loop_);
    if (!connectStream(*stream, *input, sampleRate)) return nullptr;
    graph_->streams.push_back(stream.get());
    graph_->linkApplication(*stream);
    streams_.push_back(std::move(stream));
    return streams_.back().get();
}

bool PipeWireHost::connectStream(AudioStream& stream, const StreamParameters& input,
                                 double sampleRate) {
    const std::string& node = nodeNames_[input.device];
    const auto rate = static_cast<std::uint32_t>(sampleRate);
    pw_properties* props =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                          PW_KEY_NODE_NAME, "pelicap", PW_KEY_NODE_DESCRIPTION, "Pelicap", nullptr);
    const auto quantum =
        std::max<std::uint32_t>(static_cast<std::uint32_t>(stream.frames),
                                static_cast<std::uint32_t>(kQuantumSeconds * rate));
    pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%u/%u", quantum, rate);
    // Active from the start, so that startStream() finds the graph running and the first sound
    // comes within a quantum; until then the process callback drops what comes.
    auto flags =
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    if (StartsWith(node, kApplicationPrefix)) {
        // Nobody else links it: the host links the program's streams to it. While the program
        // plays nothing it is not scheduled, and the timer puts in the silence. (Asking for it
        // to be scheduled unlinked, node.always-process, left players on other devices hanging
        // at their end on PipeWire 0.3.65.)
        stream.application = node.substr(std::strlen(kApplicationPrefix));
        pw_properties_set(props, PW_KEY_NODE_AUTOCONNECT, "false");
        stream.timerLoop = pw_thread_loop_get_loop(loop_);
        stream.timer = pw_loop_add_timer(stream.timerLoop, AudioStream::onTimer, &stream);
        if (!stream.timer) {
            pw_properties_free(props);
            setError("cannot create the capture stream's timer");
            return false;
        }
        timespec first{0, kIdleCheckNs}, every{0, kIdleCheckNs};
        pw_loop_update_timer(stream.timerLoop, stream.timer, &first, &every, false);
    } else {
        // The engine follows the defaults itself: the stream must never be moved.
        pw_properties_set(props, PW_KEY_TARGET_OBJECT, node.c_str());
        pw_properties_set(props, PW_KEY_NODE_DONT_RECONNECT, "true");
        if (monitors_[input.device]) pw_properties_set(props, PW_KEY_STREAM_CAPTURE_SINK, "true");
        for (const auto& [id, entry] : graph_->nodes)
            if (entry.name == node && (monitors_[input.device] ? entry.isSink() : entry.isSource()))
                stream.targetNode = id;
        if (stream.targetNode == SPA_ID_INVALID) {
            pw_properties_free(props);
            setError("the capture device is gone: " + node);
            return false;
        }
        flags = static_cast<pw_stream_flags>(flags | PW_STREAM_FLAG_AUTOCONNECT |
                                             PW_STREAM_FLAG_DONT_RECONNECT);
    }
    stream.rate = rate;
    stream.frameBytes = static_cast<std::size_t>(input.channelCount) * sizeof(std::int16_t);
    stream.stream = pw_stream_new(graph_->core, "Pelicap capture", props);
    if (!stream.stream) {
        dropTimer(stream);
        setError("cannot create the capture stream");
        return false;
    }
    pw_stream_add_listener(stream.stream, &stream.listener, &kStreamEvents, &stream);

    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_audio_info_raw format{};
    format.format = SPA_AUDIO_FORMAT_S16;
    format.rate = rate;
    format.channels = static_cast<std::uint32_t>(input.channelCount);
    if (input.channelCount == 1) {
        format.position[0] = SPA_AUDIO_CHANNEL_MONO;
    } else {
        format.position[0] = SPA_AUDIO_CHANNEL_FL;
        format.position[1] = SPA_AUDIO_CHANNEL_FR;
    }
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
    // Opening waits at most kAnswerTimeoutNs in all, the device's waking up included.
    timespec until{};
    pw_thread_loop_get_time(loop_, &until, kAnswerTimeoutNs);
    auto giveUp = [&](const char* why) {
        if (why) setError(why);
        spa_hook_remove(&stream.listener);
        pw_stream_destroy(stream.stream);
        stream.stream = nullptr;
        dropTimer(stream);
        return false;
    };
    if (pw_stream_connect(stream.stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1) < 0)
        return giveUp("cannot open the capture stream");
    const bool answered = AwaitAnswer(loop_, [&] {
        return stream.state == PW_STREAM_STATE_PAUSED ||
               stream.state == PW_STREAM_STATE_STREAMING || stream.failed.load() ||
               graph_->lost.load();
    });
    if (!answered) {
        markDead();
        return giveUp(nullptr);
    }
    if (graph_->lost.load()) return giveUp(kLost);
    if (stream.failed.load()) return giveUp("the PipeWire daemon refused the capture stream");
    if (stream.timer) return true;  // a program's capture runs when the program plays
    // A sleeping device takes a moment to run. Not waiting would count that as a late start;
    // a device that takes longer than this is left to the engine's late-start rule.
    while (stream.state != PW_STREAM_STATE_STREAMING && !stream.failed.load() &&
           !graph_->lost.load())
        if (pw_thread_loop_timed_wait_full(loop_, &until) == -ETIMEDOUT) break;
    return true;
}

bool PipeWireHost::startStream(AudioStream* stream) {
    if (!stream || !loop_) return false;
    if (isStreamActive(stream)) return true;
    if (isStreamFailed(stream)) {
        setError(dead_                 ? kNoAnswer
                 : graph_->lost.load() ? kLost
                                       : "the capture stream was ended by the PipeWire daemon");
        return false;
    }
    Locked lock(loop_);
    if (stream->paused && pw_stream_set_active(stream->stream, true) < 0) {
        setError("cannot start the capture stream");
        return false;
    }
    stream->paused = false;
    stream->runningSinceNs = AudioStream::Now();
    stream->silenceFromNs = 0;
    stream->running.store(true);
    return true;
}

bool PipeWireHost::stopStream(AudioStream* stream) {
    if (!stream || !loop_) return false;
    if (!stream->running.load()) return true;
    // From here on no callback runs, whatever the daemon does with the request: the lock keeps
    // the silence timer out, the handshake the process callback.
    Locked lock(loop_);
    stream->waitIdle();
    // Paused, the graph need not run for us.
    if (!isStreamFailed(stream)) stream->paused = pw_stream_set_active(stream->stream, false) >= 0;
    return true;
}

bool PipeWireHost::isStreamActive(AudioStream* stream) const {
    return stream && !isStreamFailed(stream) && stream->running.load() && !stream->finished.load();
}

bool PipeWireHost::isStreamFailed(AudioStream* stream) const {
    return stream && (connectionLost() || stream->failed.load());
}

bool PipeWireHost::closeStream(AudioStream* stream) {
    auto found = std::find_if(streams_.begin(), streams_.end(),
                              [&](const auto& owned) { return owned.get() == stream; });
    if (found == streams_.end()) return false;
    {
        // Nothing here waits for the daemon: destroying only queues the requests.
        Locked lock(loop_);
        stream->waitIdle();
        auto& open = graph_->streams;
        open.erase(std::remove(open.begin(), open.end(), stream), open.end());
        for (auto& link : stream->links) pw_proxy_destroy(link.proxy);
        stream->links.clear();
        dropTimer(*stream);
        if (stream->stream) {
            spa_hook_remove(&stream->listener);
            pw_stream_destroy(stream->stream);
            stream->stream = nullptr;
        }
    }
    streams_.erase(found);
    return true;
}

void PipeWireHost::dropTimer(AudioStream& stream) {
    if (stream.timer) pw_loop_destroy_source(stream.timerLoop, stream.timer);
    stream.timer = nullptr;
}
