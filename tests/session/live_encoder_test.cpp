// Encoding while recording, over the scripted host: the file ready at the stop is the file the
// export after the stop makes of the same recording (every format, both sources mixed, across a
// pause), and whatever makes it unusable (another format or quality chosen at the stop, a
// failing encoder, a worker that falls behind) leaves the export after the stop to do the work,
// with the same file in the end and nothing half-written beside it.
#include "session/live_encoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../export/decoded_audio.h"
#include "export/output_path.h"
#include "scripted_host.h"
#include "session/recording_session.h"
#include "session/recovery.h"
#include "settings/data_folders.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

enum : DeviceIndex { kMic = 0, kLoopback = 1, kSpeakers = 2 };

constexpr int kRate = 8000;
constexpr int kCallbackFrames = 480;

std::vector<AudioDeviceInfo> Devices(int micChannels, int loopbackChannels) {
    return {InputDevice("Microphone", micChannels, kRate),
            InputDevice("Speakers (loopback)", loopbackChannels, kRate, kSpeakers),
            OutputDevice("Speakers", 2, kRate)};
}

// A tone under a pseudo-random hiss, so that every sample differs from its neighbours and a
// lost, doubled or shifted sample shows. `loud` sides sum past full scale, for the limiter.
SampleFill Signal(double hertz, bool loud) {
    return [hertz, loud](std::int16_t* samples, std::size_t count, std::uint64_t first) {
        const double amplitude = loud ? 22000 : 8000;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t n = first + i;
            const std::uint32_t hash = static_cast<std::uint32_t>(n * 2654435761u) >> 20;
            samples[i] = static_cast<std::int16_t>(
                amplitude * std::sin(2 * M_PI * hertz * static_cast<double>(n) / kRate) +
                static_cast<int>(hash % 512) - 256);
        }
    };
}

struct KeptListener : IExportListener {
    std::vector<int> percents;
    void OnExportProgress(int percent) override { percents.push_back(percent); }
    void OnExportFinished(const ExportResult&) override {}
};

// The nice value of this process's thread named `name`, or -100 when there is none.
int NiceOfThread(const std::string& name) {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string found;
        if (!std::getline(comm, found) || found != name) continue;
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // Fields after the command's closing parenthesis: state is field 3, nice field 19.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19 && fields >> field; ++i) {
        }
        return std::stoi(field);
    }
    return -100;
}

class LiveEncoderTest : public testing::Test {
protected:
    void SetUp() override {
        home.UseAsHome();
        fs::create_directories(route);
        fs::create_directories(reference);
        LiveEncoderOptions options;
        options.maxBacklogSeconds = 1e9;  // delivered far faster than real time
        session.SetLiveEncoderOptions(options);
    }

    void UseDevices(int micChannels, int loopbackChannels) {
        host.setDevices(Devices(micChannels, loopbackChannels), kMic, kSpeakers);
    }

    // About `seconds` of sound on `device` (whole callbacks), in slices that the live encoder
    // works on as they land. The frames delivered.
    std::int64_t Deliver(DeviceIndex device, double seconds, const SampleFill& fill) {
        int callbacks = static_cast<int>(std::lround(seconds * kRate / kCallbackFrames));
        std::int64_t frames = 0;
        while (callbacks > 0) {
            const int slice = std::min(callbacks, 250);
            EXPECT_EQ(host.deliver(host.streamOn(device), slice, fill), slice);
            frames += std::int64_t{slice} * kCallbackFrames;
            callbacks -= slice;
            KeepUpWithTheDisk(device);
        }
        return frames;
    }

    // The test delivers far faster than sound comes; as a disk keeps up with real time, the
    // capture writer is given the time to take every full buffer before the next ones fill.
    void KeepUpWithTheDisk(DeviceIndex device) {
        const bool both = engine.mode() == SourceMode::Both;
        const std::string path = !both             ? engine.recordingPath()
                                 : device == kMic ? engine.microphonePath()
                                                  : engine.loopbackPath();
        const std::uintmax_t bytes = host.samplesDelivered(host.streamOn(device)) * 2;
        const std::uintmax_t whole = bytes / (kBlockSamples * 2) * (kBlockSamples * 2);
        std::error_code error;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             fs::file_size(path, error) < whole && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Waits until the live encoder has encoded `seconds` (it works while the test delivers). A
    // guard against waiting for ever, not a speed goal: the worker runs at a low priority and
    // yields to everything else a busy machine runs.
    void WaitUntilEncoded(double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (session.Live() && session.Live()->EncodedSeconds() < seconds &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(session.Live());
        EXPECT_GE(session.Live()->EncodedSeconds(), seconds);
    }

    // Stops, exports as the front ends do, and keeps the request for the export after the stop.
    ExportResult StopAndExport(const std::string& extension, std::int32_t kbps) {
        EXPECT_TRUE(session.Stop().ok());
        EXPECT_TRUE(session.PrepareExport(route, extension, kbps, request).ok());
        AudioExporter exporter;
        const ExportResult result = RunExport(request, listener, exporter);
        NoteExportEnded(request, result);
        return result;
    }

    // The same recording exported after the stop, as without the live encoder, into reference/.
    DecodedAudio ExportAfterStop() {
        ExportRequest again = request;
        again.finishLive = {};
        again.job.outputPath =
            reference + "/" + fs::path(request.job.outputPath).filename().string();
        KeptListener ignored;
        AudioExporter exporter;
        const ExportResult result = RunExport(again, ignored, exporter);
        EXPECT_TRUE(result.success) << result.errorText;
        EXPECT_FALSE(result.live);
        return DecodeAudioFile(result.outputPath);
    }

    // The export folder holds the finished file alone: no hidden partial, no temporary file.
    void ExpectOnlyTheFile(const ExportResult& result) {
        EXPECT_EQ(FolderContents(ExportFolderFor(route)),
                  std::vector<std::string>{fs::path(result.outputPath).filename().string()});
    }

    void ExpectSameSound(const DecodedAudio& live, const DecodedAudio& after,
                         const std::string& extension) {
        ASSERT_TRUE(live.ok) << live.error;
        ASSERT_TRUE(after.ok) << after.error;
        EXPECT_EQ(live.channels, after.channels);
        EXPECT_EQ(live.sampleRate, after.sampleRate);
        if (extension == "wav" || extension == "flac") {
            EXPECT_EQ(live.samples, after.samples) << extension;
        } else {
            EXPECT_LE(std::abs(live.Frames() - after.Frames()), std::max(live.frameSize, 1))
                << extension;
        }
    }

    TempDir home;
    const std::string route = home.File("music");
    const std::string reference = home.File("reference");
    ScriptedHost host{Devices(1, 2), kMic, kSpeakers};
    CaptureEngine engine{host};
    RecordingSession session{engine};
    ExportRequest request;
    KeptListener listener;
};

class LiveEncoderFormatTest : public LiveEncoderTest,
                              public testing::WithParamInterface<const char*> {};

}  // namespace

// Ten minutes of a microphone, encoded while they are recorded: at the stop the file is the
// export's own (sample for sample for wav and flac), under the final name, with the progress
// running from 30 to 100, and the temp recording stays until the file is complete.
TEST_P(LiveEncoderFormatTest, TheFileReadyAtTheStopIsTheExportOfTheRecording) {
    const std::string extension = GetParam();
    ASSERT_TRUE(session.Start(SourceMode::Microphone, route, 128, extension).ok());
    ASSERT_TRUE(session.Live());
    Deliver(kMic, 600, Signal(440, false));
    WaitUntilEncoded(30);
    // The worker yields to the capture: it runs at a lower priority than this thread.
    EXPECT_GT(NiceOfThread("live-encoder"), NiceOfThread("session_tests"));

    const ExportResult result = StopAndExport(extension, 128);
    ASSERT_TRUE(result.success) << result.errorText;
    EXPECT_TRUE(result.live);
    EXPECT_EQ(result.outputPath, request.job.outputPath);
    ExpectOnlyTheFile(result);
    ASSERT_GE(listener.percents.size(), 2u);
    EXPECT_EQ(listener.percents.front(), 30);
    EXPECT_EQ(listener.percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(listener.percents.begin() + 1, listener.percents.end()));
    // Read, never consumed: the recording is whole in temp/ and marked exported.
    EXPECT_EQ(fs::file_size(TempFolderPath() + "info.pcm"), 600u * kRate * 2);
    EXPECT_FALSE(TempHoldsUnfinishedRecording());

    ExpectSameSound(DecodeAudioFile(result.outputPath), ExportAfterStop(), extension);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, LiveEncoderFormatTest,
                         testing::Values("mp3", "wav", "ogg", "flac", "mp2", "m4a", "ac3", "wma"));

// Both sources: the sides are aligned and mixed on the way exactly as the export mixes them
// after the stop, across many mixing chunks, with clipping sums, and with either side longer.
TEST_F(LiveEncoderTest, BothSourcesGiveTheSameMixAsTheExportAfterTheStop) {
    struct Case {
        const char* name;
        int micChannels, loopbackChannels;
        double micSeconds, loopbackSeconds;
    };
    const Case cases[] = {
        {"mono microphone beside stereo loopback, loopback longer", 1, 2, 280, 300},
        {"stereo on both sides, microphone longer", 2, 2, 200, 170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseDevices(c.micChannels, c.loopbackChannels);
        ASSERT_TRUE(session.Start(SourceMode::Both, route, 128, "flac").ok());
        // The sides land in turns, as two streams do.
        std::int64_t micFrames = 0, loopbackFrames = 0;
        for (double at = 0; at < std::max(c.micSeconds, c.loopbackSeconds); at += 9.6) {
            if (at < c.micSeconds)
                micFrames += Deliver(kMic, std::min(9.6, c.micSeconds - at), Signal(300, true));
            if (at < c.loopbackSeconds)
                loopbackFrames +=
                    Deliver(kLoopback, std::min(9.6, c.loopbackSeconds - at), Signal(500, true));
        }
        WaitUntilEncoded(60);
        const ExportResult result = StopAndExport("flac", 128);
        ASSERT_TRUE(result.success) << result.errorText;
        EXPECT_TRUE(result.live);
        ExpectOnlyTheFile(result);
        const DecodedAudio live = DecodeAudioFile(result.outputPath);
        ExpectSameSound(live, ExportAfterStop(), "flac");
        EXPECT_EQ(live.Frames(), std::max(micFrames, loopbackFrames));
        session.Finish();
        fs::remove(result.outputPath);
    }
}

// A pause adds nothing to the temp files and nothing to the live file: no gap, no click, the
// same sound as the export after the stop.
TEST_F(LiveEncoderTest, PauseAndContinueLeaveNoGap) {
    for (const char* extension : {"flac", "mp3"}) {
        SCOPED_TRACE(extension);
        ASSERT_TRUE(session.Start(SourceMode::Microphone, route, 128, extension).ok());
        std::int64_t frames = Deliver(kMic, 20, Signal(440, false));
        session.Pause();
        // The worker catches up with the paused recording and waits on it.
        WaitUntilEncoded(static_cast<double>(frames) / kRate);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        session.Resume();
        frames += Deliver(kMic, 20, Signal(440, false));
        const ExportResult result = StopAndExport(extension, 128);
        ASSERT_TRUE(result.success) << result.errorText;
        EXPECT_TRUE(result.live);
        const DecodedAudio live = DecodeAudioFile(result.outputPath);
        ExpectSameSound(live, ExportAfterStop(), extension);
        if (std::string(extension) == "flac") {
            // The continuous signal, sample for sample, across the pause.
            ASSERT_EQ(live.Frames(), frames);
            std::vector<std::int16_t> expected(live.samples.size());
            Signal(440, false)(expected.data(), expected.size(), 0);
            EXPECT_EQ(live.samples, expected);
        }
        session.Finish();
        fs::remove(result.outputPath);
    }
}

// A format or quality chosen after the start is encoded after the stop, and the live file goes;
// WAV ignores the quality, so changing only that keeps the live file.
TEST_F(LiveEncoderTest, AnotherFormatOrQualityAtTheStopIsExportedAfterTheStop) {
    struct Case {
        const char* startExtension;
        std::int32_t startKbps;
        const char* stopExtension;
        std::int32_t stopKbps;
        bool live;
    };
    const Case cases[] = {
        {"flac", 128, "mp3", 128, false},
        {"mp3", 128, "mp3", 192, false},
        {"wav", 64, "wav", 128, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.startExtension) + " to " + c.stopExtension);
        ASSERT_TRUE(
            session.Start(SourceMode::Microphone, route, c.startKbps, c.startExtension).ok());
        Deliver(kMic, 30, Signal(440, false));
        WaitUntilEncoded(10);
        const ExportResult result = StopAndExport(c.stopExtension, c.stopKbps);
        ASSERT_TRUE(result.success) << result.errorText;
        EXPECT_EQ(result.live, c.live);
        EXPECT_EQ(fs::path(result.outputPath).extension(), std::string(".") + c.stopExtension);
        ExpectOnlyTheFile(result);
        ExpectSameSound(DecodeAudioFile(result.outputPath), ExportAfterStop(), c.stopExtension);
        session.Finish();
        fs::remove(result.outputPath);
    }
}

namespace {

// The real FLAC encoder, whose writes fail from a point on, as on a full disk.
class FailingEncoder : public PcmEncoder {
public:
    FailingEncoder(std::int64_t failAfterFrames, bool failFinish)
        : inner_(MakeFlacEncoder()), left_(failAfterFrames), failFinish_(failFinish) {}
    bool Open(const EncoderSettings& settings) override { return inner_->Open(settings); }
    bool Write(const std::int16_t* samples, std::size_t frames) override {
        left_ -= static_cast<std::int64_t>(frames);
        if (left_ < 0) return Fail("No space left on device");
        return inner_->Write(samples, frames);
    }
    bool Finish() override {
        if (failFinish_) return Fail("No space left on device");
        return inner_->Finish();
    }

private:
    std::unique_ptr<PcmEncoder> inner_;
    std::int64_t left_;
    bool failFinish_;
};

}  // namespace

// An encoder that fails while recording, or at the stop, leaves the work to the export after the
// stop: the user gets the same file and nothing of the failed one.
TEST_F(LiveEncoderTest, AFailingEncoderLeavesTheWorkToTheExportAfterTheStop) {
    struct Case {
        const char* name;
        std::int64_t failAfterFrames;
        bool failFinish;
    };
    const Case cases[] = {
        {"while recording", 5 * kRate, false},
        {"at the stop", std::int64_t{1} << 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveEncoderOptions options;
        options.maxBacklogSeconds = 1e9;
        options.makeEncoder = [c] {
            return std::make_unique<FailingEncoder>(c.failAfterFrames, c.failFinish);
        };
        session.SetLiveEncoderOptions(options);
        ASSERT_TRUE(session.Start(SourceMode::Microphone, route, 128, "flac").ok());
        Deliver(kMic, 30, Signal(440, false));
        const ExportResult result = StopAndExport("flac", 128);
        ASSERT_TRUE(result.success) << result.errorText;
        EXPECT_FALSE(result.live);
        EXPECT_EQ(listener.percents.back(), 100);
        ExpectOnlyTheFile(result);
        ExpectSameSound(DecodeAudioFile(result.outputPath), ExportAfterStop(), "flac");
        session.Finish();
        fs::remove(result.outputPath);
    }
}

// A worker that falls further behind than the bound gives up while the recording runs (and
// removes its file at once); the export after the stop makes the file.
TEST_F(LiveEncoderTest, FallingBehindGivesUpAndTheExportAfterTheStopDoesTheWork) {
    LiveEncoderOptions options;
    options.maxBacklogSeconds = 2;
    session.SetLiveEncoderOptions(options);
    ASSERT_TRUE(session.Start(SourceMode::Microphone, route, 128, "mp3").ok());
    // A minute lands at once: far more than the bound ahead of the worker.
    ASSERT_EQ(host.deliver(host.streamOn(kMic), 60 * kRate / kCallbackFrames, Signal(440, false)),
              60 * kRate / kCallbackFrames);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!session.Live()->GaveUp() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(session.Live()->GaveUp());
    EXPECT_EQ(FolderContents(ExportFolderFor(route)), std::vector<std::string>{});

    const ExportResult result = StopAndExport("mp3", 128);
    ASSERT_TRUE(result.success) << result.errorText;
    EXPECT_FALSE(result.live);
    ExpectOnlyTheFile(result);
    ExpectSameSound(DecodeAudioFile(result.outputPath), ExportAfterStop(), "mp3");
}
