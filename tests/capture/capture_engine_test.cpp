// CaptureEngine against the scripted host: discovery by identity, block arithmetic, file
// contents and names, pause, levels, the writer threads, errors (seen while recording), streams
// that end by themselves and the callback's allocations.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <thread>

#include "capture/capture_engine.h"
#include "capture/pcm_format_note.h"
#include "scripted_host.h"
#include "settings/data_folders.h"
#include "support/temp_dir.h"

// Allocations made on the scripted host's callback thread. (operator delete pairs with this
// operator new; GCC cannot see that once it inlines them.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<long> callbackAllocations{0};

void* operator new(std::size_t size) {
    if (OnScriptedCallbackThread()) callbackAllocations.fetch_add(1);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlockBytes = kBlockSamples * 2;
// Callbacks that fill one buffer.
constexpr int kStereoBlock = kStereoCapacityFrames / kFramesPerBuffer;
constexpr int kMonoBlock = kMonoCapacityFrames / kFramesPerBuffer;

// Device table: a source and a sink with the same description, the sink's monitor, a mono
// USB microphone.
enum : DeviceIndex { kBuiltInMic = 0, kBuiltInLoopback = 1, kBuiltInSpeakers = 2, kUsbMic = 3 };

std::vector<AudioDeviceInfo> Devices() {
    return {InputDevice("Built-in Audio Analog Stereo", 2, 48000),
            InputDevice("Built-in Audio Analog Stereo (loopback)", 2, 48000, kBuiltInSpeakers),
            OutputDevice("Built-in Audio Analog Stereo", 2, 48000),
            InputDevice("USB Mic", 1, 44100)};
}

// Sample i of a stream: a sequence that shows any lost, doubled or reordered block.
std::int16_t Pattern(std::uint64_t i) {
    return static_cast<std::int16_t>(i * 7 + 3);
}
void FillPattern(std::int16_t* s, std::size_t n, std::uint64_t first) {
    for (std::size_t i = 0; i < n; ++i) s[i] = Pattern(first + i);
}

// Index of the first sample of `path` that differs from the pattern; -1 when all match.
long long FirstMismatch(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return 0;
    std::vector<std::int16_t> buffer(1 << 20);
    std::uint64_t index = 0;
    long long bad = -1;
    while (std::size_t n = std::fread(buffer.data(), 2, buffer.size(), file)) {
        for (std::size_t i = 0; i < n && bad < 0; ++i, ++index)
            if (buffer[i] != Pattern(index)) bad = static_cast<long long>(index);
        if (bad >= 0) break;
    }
    std::fclose(file);
    return bad;
}

std::uintmax_t SizeOf(const std::string& path) {
    std::error_code error;
    auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

// Waits until `path` holds at least `blocks` whole blocks; a guard against waiting for ever.
void WaitForBlocks(const std::string& path, int blocks) {
    const auto bytes = static_cast<std::uintmax_t>(blocks) * kBlockBytes;
    for (auto begin = std::chrono::steady_clock::now();
         SizeOf(path) < bytes &&
         std::chrono::steady_clock::now() - begin < std::chrono::seconds(10);)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class CaptureEngineTest : public testing::Test {
protected:
    void SetUp() override { home.UseAsHome(); }

    // Starts a recording on `device` after discovery, as the main window does.
    void Start(SourceMode mode, DeviceIndex device) {
        devices = engine.discoverDevices();
        ASSERT_TRUE(engine.start(mode, device, devices.loopbackRate)) << engine.lastError();
    }
    int Deliver(DeviceIndex device, int callbacks, const SampleFill& fill = FillPattern) {
        return host.deliver(host.streamOn(device), callbacks, fill);
    }

    TempDir home;
    ScriptedHost host{Devices(), kBuiltInMic, kBuiltInSpeakers};
    CaptureEngine engine{host};
    CaptureDevices devices;
};

TEST(CaptureDiscoveryTest, FindsDevicesByIdentityNotByName) {
    struct Case {
        const char* what;
        std::vector<AudioDeviceInfo> table;
        DeviceIndex defaultInput, defaultOutput;
        int microphone, loopback, microphoneRate, loopbackRate;
    };
    std::vector<AudioDeviceInfo> noLoopback = {
        InputDevice("Built-in Audio Analog Stereo", 2, 44100),
        OutputDevice("Built-in Audio Analog Stereo", 2, 48000)};
    const Case cases[] = {
        {"same description on source and sink", Devices(), kBuiltInMic, kBuiltInSpeakers,
         kBuiltInMic, kBuiltInLoopback, 48000, 48000},
        {"mono microphone at 44.1 kHz", Devices(), kUsbMic, kBuiltInSpeakers, kUsbMic,
         kBuiltInLoopback, 44100, 48000},
        {"default input is a loopback", Devices(), kBuiltInLoopback, kBuiltInSpeakers,
         kNoCaptureDevice, kBuiltInLoopback, 0, 48000},
        {"no loopback devices", noLoopback, 0, 1, 0, kNoCaptureDevice, 44100, 0},
        {"no default devices", Devices(), kNoDevice, kNoDevice, kNoCaptureDevice, kNoCaptureDevice,
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHost host(c.table, c.defaultInput, c.defaultOutput);
        CaptureEngine engine(host);
        CaptureDevices found = engine.discoverDevices();
        EXPECT_EQ(found.microphone, c.microphone);
        EXPECT_EQ(found.loopback, c.loopback);
        EXPECT_EQ(found.microphoneRate, c.microphoneRate);
        EXPECT_EQ(found.loopbackRate, c.loopbackRate);
    }
}

TEST_F(CaptureEngineTest, FilesHoldEverySampleInOrderAcrossBlockBoundaries) {
    struct Case {
        const char* what;
        DeviceIndex device;
        int callbacks;
        std::uintmax_t size;
    };
    const Case cases[] = {
        {"short stereo", kBuiltInMic, 10, 10 * 480 * 2 * 2},
        {"100 s of stereo at 48 kHz: many blocks and the tail", kBuiltInMic, 10000,
         10000u * 480 * 4},
        {"mono exactly one block", kUsbMic, kMonoBlock, kBlockBytes},
        {"mono one block and one callback", kUsbMic, kMonoBlock + 1, kBlockBytes + 480 * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHost host(Devices(), c.device, kBuiltInSpeakers);
        CaptureEngine engine(host);
        ASSERT_TRUE(engine.start(SourceMode::Microphone, c.device, 48000));
        // A block at a time, letting the writer take each one as a real disk would: the test
        // host delivers far faster than sound comes.
        const int block = c.device == kUsbMic ? kMonoBlock : kStereoBlock;
        for (int done = 0; done < c.callbacks;) {
            const int n = std::min(block, c.callbacks - done);
            ASSERT_EQ(host.deliver(host.streamOn(c.device), n, FillPattern), n);
            done += n;
            WaitForBlocks(engine.recordingPath(), done / block);
        }
        EXPECT_TRUE(engine.stop()) << engine.writeError();
        EXPECT_EQ(SizeOf(engine.recordingPath()), c.size);
        EXPECT_EQ(FirstMismatch(engine.recordingPath()), -1);
        PcmFormatNote note;
        ASSERT_TRUE(ReadPcmFormatNote(engine.recordingPath(), &note));
        EXPECT_EQ(note.channels, c.device == kUsbMic ? 1 : 2);
        EXPECT_EQ(note.rate, c.device == kUsbMic ? 44100 : 48000);
    }
}

// Waits until `path` holds `bytes` (the writer works on its own thread); a guard against
// waiting for ever, not a speed goal. Returns the size last seen.
std::uintmax_t SizeOnceItReaches(const std::string& path, std::uintmax_t bytes) {
    std::uintmax_t size = SizeOf(path);
    for (auto begin = std::chrono::steady_clock::now();
         size != bytes && std::chrono::steady_clock::now() - begin < std::chrono::seconds(10);
         size = SizeOf(path))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return size;
}

// What the callbacks copied reaches the disk while recording, also the filled part of a buffer,
// so a killed recording keeps all but its last moment; a block handed over after part of it was
// appended, and the stop, add only the rest.
TEST_F(CaptureEngineTest, CopiedFramesReachTheDiskWhileRecording) {
    struct Case {
        const char* what;
        DeviceIndex device;
        int frameBytes;
        std::vector<int> deliveries;  // callbacks, each followed by a wait for the file
    };
    const Case cases[] = {
        {"stereo: part of a buffer, then past the block's end, then a little more",
         kBuiltInMic,
         4,
         {10, kStereoBlock, 5}},
        {"mono: exactly one block after part of it was appended",
         kUsbMic,
         2,
         {100, kMonoBlock - 100, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHost host(Devices(), c.device, kBuiltInSpeakers);
        CaptureEngine engine(host);
        ASSERT_TRUE(engine.start(SourceMode::Microphone, c.device, 48000));
        std::uintmax_t callbacks = 0;
        for (int n : c.deliveries) {
            ASSERT_EQ(host.deliver(host.streamOn(c.device), n, FillPattern), n);
            callbacks += static_cast<std::uintmax_t>(n);
            EXPECT_EQ(SizeOnceItReaches(engine.recordingPath(), callbacks * 480 * c.frameBytes),
                      callbacks * 480 * c.frameBytes)
                << "after " << callbacks << " callbacks, before the stop";
            EXPECT_EQ(FirstMismatch(engine.recordingPath()), -1);
        }
        EXPECT_TRUE(engine.stop()) << engine.writeError();
        EXPECT_EQ(SizeOf(engine.recordingPath()), callbacks * 480 * c.frameBytes);
        EXPECT_EQ(FirstMismatch(engine.recordingPath()), -1);
    }
}

TEST_F(CaptureEngineTest, PauseAndResumeAddNothing) {
    Start(SourceMode::Playback, kBuiltInLoopback);
    Deliver(kBuiltInLoopback, 100);
    engine.pause();
    EXPECT_FALSE(engine.isActive());
    EXPECT_EQ(Deliver(kBuiltInLoopback, 6000), 0);  // a minute of nothing
    engine.resume();
    EXPECT_TRUE(engine.isActive());
    Deliver(kBuiltInLoopback, 100);
    EXPECT_DOUBLE_EQ(engine.status().elapsedSeconds.load(), 2.0);
    EXPECT_TRUE(engine.stop());
    EXPECT_EQ(SizeOf(engine.recordingPath()), 200u * 480 * 4);
    EXPECT_EQ(FirstMismatch(engine.recordingPath()), -1);
}

TEST_F(CaptureEngineTest, LevelFollowsTheFirstSamplesAndSilenceKeepsIt) {
    Start(SourceMode::Microphone, kBuiltInMic);
    auto constant = [](std::int16_t left, std::int16_t right) {
        return [=](std::int16_t* s, std::size_t n, std::uint64_t) {
            for (std::size_t i = 0; i < n; i += 2) s[i] = left, s[i + 1] = right;
        };
    };
    struct Step {
        SampleFill fill;
        int level;
    };
    const Step steps[] = {
        {constant(1000, -1000), 60},  // 20 log10(1000)
        {constant(1000, 0), 53},      // mean of the first 480 interleaved samples: 500
        {constant(0, 0), 53},         // digital silence keeps the level
        {nullptr, 53},                // no input: no level
        {constant(-3, 3), 9},
    };
    for (const Step& step : steps) {
        Deliver(kBuiltInMic, 1, step.fill);
        EXPECT_EQ(engine.status().primaryLevel.load(), step.level);
    }
    EXPECT_TRUE(engine.status().meterFresh.load());
    EXPECT_TRUE(engine.stop());
    EXPECT_EQ(SizeOf(engine.recordingPath()), 5u * 480 * 4);
}

TEST_F(CaptureEngineTest, BothModeWritesTwoSidesAndSilencesTheOutput) {
    ScriptedHost host(Devices(), kUsbMic, kBuiltInSpeakers);
    CaptureEngine engine(host);
    CaptureDevices found = engine.discoverDevices();
    ASSERT_TRUE(engine.start(SourceMode::Both, found.loopback, found.loopbackRate));
    ASSERT_EQ(host.deliver(host.streamOn(kUsbMic), 30, FillPattern), 30);
    EXPECT_FALSE(engine.status().meterFresh.load());  // only the primary side sets it
    EXPECT_TRUE(engine.status().soundReceived.load());
    EXPECT_NE(engine.status().secondaryLevel.load(), 0);
    host.deliver(host.streamOn(kBuiltInLoopback), 20, FillPattern);
    EXPECT_EQ(host.outputLeftDirty(), 0);
    EXPECT_TRUE(engine.stop());

    EXPECT_EQ(SizeOf(engine.loopbackPath()), 20u * 480 * 4);    // stereo
    EXPECT_EQ(SizeOf(engine.microphonePath()), 30u * 480 * 2);  // mono
    EXPECT_FALSE(fs::exists(engine.recordingPath()));
    EXPECT_EQ(engine.outputChannels(), 2);
    EXPECT_EQ(FirstMismatch(engine.microphonePath()), -1);
    PcmFormatNote note;
    ASSERT_TRUE(ReadPcmFormatNote(engine.microphonePath(), &note));
    EXPECT_EQ(note.channels, 1);
    EXPECT_EQ(note.rate, 48000);  // the microphone side runs at the loopback rate
}

TEST_F(CaptureEngineTest, BlocksLandInOrderBehindASlowDisk) {
    struct Case {
        const char* what;
        int callbacks;
        bool ok;  // false: a buffer had to be refilled before the disk took it
    };
    const Case cases[] = {
        {"stop waits for the pending block before the tail", kStereoBlock + 7, true},
        {"both buffers waiting for the disk", 2 * kStereoBlock + 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(SourceMode::Microphone, kBuiltInMic);
        // The file is a pipe that nobody reads until the callbacks are done, so the writer is
        // stuck in the first block while the rest arrives and while stop() runs. The test keeps
        // a write end open so the reader sees the end only when the test says so.
        ASSERT_EQ(mkfifo(engine.recordingPath().c_str(), 0600), 0);
        int keepOpen = ::open(engine.recordingPath().c_str(), O_RDWR);
        ASSERT_GE(keepOpen, 0);
        std::atomic<bool> go{false};
        std::string received;
        std::thread reader([&] {
            int pipe = ::open(engine.recordingPath().c_str(), O_RDONLY);
            while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::vector<char> buffer(1 << 16);
            for (ssize_t n; (n = ::read(pipe, buffer.data(), buffer.size())) > 0;)
                received.append(buffer.data(), static_cast<std::size_t>(n));
            ::close(pipe);
        });
        Deliver(kBuiltInMic, c.callbacks);
        go = true;
        EXPECT_EQ(engine.stop(), c.ok) << engine.writeError();
        ::close(keepOpen);
        reader.join();
        // With both buffers waiting for the disk the last callbacks are dropped, not written
        // over a block that is still being written.
        std::size_t tail =
            c.ok ? static_cast<std::size_t>(c.callbacks % kStereoBlock) * 480 * 4 : 0;
        ASSERT_EQ(received.size(), (c.callbacks / kStereoBlock) * kBlockBytes + tail);
        const auto* samples = reinterpret_cast<const std::int16_t*>(received.data());
        std::size_t bad = 0;
        for (std::size_t i = 0; i < received.size() / 2; ++i) bad += samples[i] != Pattern(i);
        EXPECT_EQ(bad, 0u);
        if (!c.ok) {
            EXPECT_NE(engine.writeError().find("too slow"), std::string::npos);
        }
    }
}

TEST_F(CaptureEngineTest, FailedWriteIsReportedAndTheOtherSideIsKept) {
    ScriptedHost host(Devices(), kUsbMic, kBuiltInSpeakers);
    CaptureEngine engine(host);
    ASSERT_TRUE(engine.start(SourceMode::Both, kBuiltInLoopback, 48000));
    ASSERT_EQ(symlink("/dev/full", engine.loopbackPath().c_str()), 0);  // a full disk
    host.deliver(host.streamOn(kBuiltInLoopback), kStereoBlock + 3, FillPattern);
    host.deliver(host.streamOn(kUsbMic), kMonoBlock + 3, FillPattern);
    EXPECT_FALSE(engine.stop());
    EXPECT_NE(engine.writeError().find("back.pcm"), std::string::npos) << engine.writeError();
    EXPECT_EQ(SizeOf(engine.microphonePath()), kBlockBytes + 3 * 480 * 2);
    EXPECT_EQ(FirstMismatch(engine.microphonePath()), -1);

    // The next recording starts clean.
    ASSERT_TRUE(engine.start(SourceMode::Microphone, kUsbMic, 48000));
    host.deliver(host.streamOn(kUsbMic), 3, FillPattern);
    EXPECT_TRUE(engine.stop());
    EXPECT_EQ(engine.writeError(), "");
}

// Files of this process may grow to `bytes` only while the object lives: a write past that
// fails with EFBIG, as on a full disk (SIGXFSZ is ignored meanwhile, so it only fails).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return set_; }

private:
    rlimit old_{};
    bool set_ = false;
    void (*oldHandler_)(int) = SIG_DFL;
};

TEST_F(CaptureEngineTest, WriteFailureIsSeenWhileRecording) {
    Start(SourceMode::Microphone, kBuiltInMic);
    EXPECT_FALSE(engine.writeFailed());
    {
        FileSizeLimit limit(kBlockBytes / 2);
        ASSERT_TRUE(limit.set());
        Deliver(kBuiltInMic, kStereoBlock + 5);  // hands the first block to the writer
        // The control thread asks while the writer works, as the window's timer does. Only a
        // guard against waiting for ever; the writer needs a moment.
        std::string error;
        for (auto begin = std::chrono::steady_clock::now();
             error.empty() && std::chrono::steady_clock::now() - begin < std::chrono::seconds(10);)
            error = engine.writeError();
        EXPECT_TRUE(engine.writeFailed());
        EXPECT_NE(error.find("info.pcm"), std::string::npos) << error;
        EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
    }
    Deliver(kBuiltInMic, 5);
    EXPECT_TRUE(engine.isActive());  // the recording goes on; the caller decides
    EXPECT_FALSE(engine.stop());
    EXPECT_TRUE(engine.writeFailed());
    EXPECT_NE(engine.writeError().find(std::strerror(EFBIG)), std::string::npos);
}

TEST_F(CaptureEngineTest, StreamThatEndsByItselfIsReportedUntilTheNextStart) {
    struct Case {
        const char* what;
        SourceMode mode;
        DeviceIndex device, failing;
        const char* lost;
    };
    const Case cases[] = {
        {"loopback", SourceMode::Playback, kBuiltInLoopback, kBuiltInLoopback,
         "the computer's sound stopped"},
        {"microphone", SourceMode::Microphone, kBuiltInMic, kBuiltInMic, "the microphone stopped"},
        {"microphone side of both", SourceMode::Both, kBuiltInLoopback, kBuiltInMic,
         "the microphone stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.mode, c.device);
        Deliver(c.failing, 10);
        EXPECT_FALSE(engine.captureLost());
        EXPECT_EQ(engine.captureLostError(), "");
        host.failStream(host.streamOn(c.failing));
        EXPECT_TRUE(engine.captureLost());
        EXPECT_NE(engine.captureLostError().find(c.lost), std::string::npos)
            << engine.captureLostError();
        EXPECT_EQ(Deliver(c.failing, 10), 0);
        engine.pause();
        engine.resume();
        EXPECT_EQ(Deliver(c.failing, 10), 0);  // it does not come back
        EXPECT_TRUE(engine.stop());
        EXPECT_TRUE(engine.captureLost());  // still known after the stop
        const std::string& file =
            c.mode == SourceMode::Both ? engine.microphonePath() : engine.recordingPath();
        EXPECT_EQ(SizeOf(file), 10u * 480 * 4);  // what came before is kept
        EXPECT_EQ(FirstMismatch(file), -1);
    }
    Start(SourceMode::Microphone, kBuiltInMic);
    EXPECT_FALSE(engine.captureLost());
    EXPECT_TRUE(engine.stop());
    EXPECT_FALSE(engine.captureLost());
}

TEST_F(CaptureEngineTest, EveryStartClearsTheTempFolderAndSoundReceived) {
    Start(SourceMode::Microphone, kBuiltInMic);
    Deliver(kBuiltInMic, 10);
    EXPECT_TRUE(engine.status().soundReceived.load());
    EXPECT_TRUE(engine.stop());
    WriteFileText(TempFolderPath() + "stale.pcm", "x");

    ASSERT_TRUE(engine.start(SourceMode::Playback, kBuiltInLoopback, 48000));
    EXPECT_FALSE(engine.status().soundReceived.load());
    EXPECT_FALSE(fs::exists(TempFolderPath() + "stale.pcm"));
    EXPECT_EQ(SizeOf(engine.recordingPath()), 0u);
    EXPECT_TRUE(engine.stop());
    EXPECT_FALSE(engine.status().soundReceived.load());  // nothing came: the caller can tell
    EXPECT_EQ(SizeOf(engine.recordingPath()), 0u);
}

// Each discovery lists the devices afresh and leaves the host up for the start that follows,
// so a start never records from an index of an older list.
TEST_F(CaptureEngineTest, EveryDiscoveryEnumeratesAfreshAndTheHostStaysUpForTheStart) {
    for (int recording = 1; recording <= 3; ++recording) {
        engine.discoverDevices();
        EXPECT_EQ(host.initializationCount(), 1);
        EXPECT_EQ(host.openCount(), recording);
        ASSERT_TRUE(engine.start(SourceMode::Microphone, kBuiltInMic, 48000));
        EXPECT_EQ(host.initializationCount(), 2);
        EXPECT_EQ(host.openCount(), recording);  // the start used the discovery's list
        EXPECT_TRUE(engine.stop());
        EXPECT_EQ(host.initializationCount(), 1);
    }
}

TEST_F(CaptureEngineTest, FailedOpenIsReportedAndAFailedMicrophoneSideRecordsNothing) {
    host.failDevice(kBuiltInLoopback);
    devices = engine.discoverDevices();
    EXPECT_FALSE(engine.start(SourceMode::Playback, kBuiltInLoopback, 48000));
    EXPECT_FALSE(engine.lastError().empty());
    EXPECT_EQ(host.initializationCount(), 1);
    EXPECT_FALSE(engine.start(SourceMode::Microphone, 42, 48000));

    host.failDevice(kBuiltInMic);
    ASSERT_TRUE(engine.start(SourceMode::Both, kBuiltInLoopback, 48000));
    host.deliver(host.streamOn(kBuiltInLoopback), 4, FillPattern);
    EXPECT_TRUE(engine.stop());
    EXPECT_EQ(SizeOf(engine.loopbackPath()), 4u * 480 * 4);
    EXPECT_EQ(SizeOf(engine.microphonePath()), 0u);
    EXPECT_EQ(engine.outputChannels(), 2);
}

TEST_F(CaptureEngineTest, CallbackAllocatesNothing) {
    ScriptedHost host(Devices(), kUsbMic, kBuiltInSpeakers);
    CaptureEngine engine(host);
    ASSERT_TRUE(engine.start(SourceMode::Both, kBuiltInLoopback, 48000));
    callbackAllocations = 0;
    // Past a block handover on each side.
    host.deliver(host.streamOn(kBuiltInLoopback), kStereoBlock + 10, FillPattern);
    host.deliver(host.streamOn(kUsbMic), kMonoBlock + 10, FillPattern);
    EXPECT_EQ(callbackAllocations.load(), 0);
    EXPECT_TRUE(engine.stop());
}

}  // namespace
