// Two clocks in Both mode: the microphone side follows the loopback side's clock. The engine
// against a scripted host whose two devices run at slightly different rates, and the drift
// compensator on its own for jumps, stalls and resets.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "capture/capture_engine.h"
#include "capture/drift_compensator.h"
#include "scripted_host.h"
#include "support/temp_dir.h"

namespace {

std::uintmax_t FileSize(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

constexpr double kRate = 8000;  // small files: 20 minutes of mono is 19 MB a side
// 10 ms callbacks, as a sound server's fragments at 48 kHz: how finely the offset can be seen.
constexpr std::size_t kCallback = 80;
constexpr double kTenMs = kRate / 100;

// An 8 kHz mono microphone, and 8 kHz mono speakers with their loopback.
enum : DeviceIndex { kMicrophone = 0, kLoopback = 1, kSpeakers = 2 };

std::vector<AudioDeviceInfo> Devices() {
    return {InputDevice("Microphone", 1, kRate),
            InputDevice("Speakers (loopback)", 1, kRate, kSpeakers),
            OutputDevice("Speakers", 1, kRate)};
}

using Samples = std::vector<std::int16_t>;

Samples ReadSamples(const std::string& path) {
    Samples samples;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::int16_t buffer[65536];
        while (std::size_t n = std::fread(buffer, 2, 65536, file))
            samples.insert(samples.end(), buffer, buffer + n);
        std::fclose(file);
    }
    return samples;
}

// A quiet sequence under the clicks, so that a sample moved or changed shows.
std::int16_t Murmur(std::uint64_t i) {
    return static_cast<std::int16_t>((i * 7 + 3) % 64) - 32;
}

constexpr std::int16_t kLoopbackClick = 4000;
constexpr std::int16_t kMicrophoneClick = 8000;

// The moments of the clicks, in seconds of the simulated wall clock.
std::vector<double> ClickMoments(double seconds) {
    std::vector<double> moments;
    for (double t = 3.0; t < seconds - 3.0; t += 7.3) moments.push_back(t);
    return moments;
}

// One side of the simulation: its clock runs at `rate` frames per wall-clock second; a click at
// moment t is its frame round(t * rate).
struct SimulatedSide {
    double rate;
    std::vector<std::uint64_t> clicks;
    std::int16_t click;
    std::uint64_t frames = 0;
    std::size_t nextClick = 0;

    SimulatedSide(double rate, const std::vector<double>& moments, std::int16_t click)
        : rate(rate), click(click) {
        for (double t : moments)
            clicks.push_back(static_cast<std::uint64_t>(std::lround(t * rate)));
    }
    double nextCallbackEnds() const { return static_cast<double>(frames + kCallback) / rate; }
    void fill(std::int16_t* samples) {
        for (std::size_t i = 0; i < kCallback; ++i) samples[i] = Murmur(frames + i);
        while (nextClick < clicks.size() && clicks[nextClick] < frames + kCallback)
            samples[clicks[nextClick++] - frames] = click;
        frames += kCallback;
    }
};

// Where each click of `moments` lies in `samples`, found within three seconds of `around` (the
// frame it would have without drift), as the centre of the samples above half its height: a
// resampled click spreads over two.
std::vector<double> ClickPositions(const std::vector<int>& samples,
                                   const std::vector<double>& moments, int height) {
    std::vector<double> positions;
    for (double t : moments) {
        const auto around = static_cast<long>(std::lround(t * kRate));
        double sum = 0, weighted = 0;
        for (long i = std::max(0L, around - 3 * static_cast<long>(kRate));
             i < std::min(static_cast<long>(samples.size()), around + 3 * static_cast<long>(kRate));
             ++i)
            if (samples[static_cast<std::size_t>(i)] > height / 2) {
                sum += samples[static_cast<std::size_t>(i)];
                weighted += static_cast<double>(i) * samples[static_cast<std::size_t>(i)];
            }
        positions.push_back(sum > 0 ? weighted / sum : -1e9);
    }
    return positions;
}

class TwoClocksTest : public testing::Test {
protected:
    void SetUp() override { home.UseAsHome(); }

    // Records `seconds` of simulated time in Both mode while the microphone's clock runs
    // `drift` faster than the loopback's, delivering each side's callbacks in the order their
    // clocks finish them (at +0.1 %, one extra microphone callback every 1000), then aligns and
    // mixes the sides.
    void Record(double drift, double seconds) {
        moments = ClickMoments(seconds);
        CaptureDevices found = engine.discoverDevices();
        ASSERT_TRUE(engine.start(SourceMode::Both, found.loopback, found.loopbackRate))
            << engine.lastError();
        AudioStream* loopbackStream = host.streamOn(kLoopback);
        AudioStream* microphoneStream = host.streamOn(kMicrophone);
        ASSERT_TRUE(loopbackStream && microphoneStream);
        SimulatedSide loopback(kRate, moments, kLoopbackClick);
        SimulatedSide microphone(kRate * (1 + drift), moments, kMicrophoneClick);
        std::int16_t input[kCallback], output[kCallback];
        microphoneSent.clear();
        // The writer takes a full buffer at a time; a test that delivers far faster than sound
        // comes waits for it now and then, as a disk keeps up with real time.
        const std::uint64_t blockCallbacks = kMonoCapacityFrames / kCallback;
        std::uint64_t loopbackCallbacks = 0, microphoneCallbacks = 0;
        auto keepUpWithTheDisk = [&] {
            const auto blocks = [&](std::uint64_t callbacks) {
                return callbacks * 99 / 100 / blockCallbacks * kBlockSamples * 2;
            };
            for (auto begin = std::chrono::steady_clock::now();
                 (FileSize(engine.loopbackPath()) < blocks(loopbackCallbacks) ||
                  FileSize(engine.microphonePath()) < blocks(microphoneCallbacks)) &&
                 std::chrono::steady_clock::now() - begin < std::chrono::seconds(10);)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        for (;;) {
            const double a = loopback.nextCallbackEnds(), b = microphone.nextCallbackEnds();
            // Both clocks end their last callback at `seconds` (up to rounding).
            if (std::min(a, b) > seconds + 1e-6) break;
            // The callbacks run on this thread, one after the other as a server's would; 40,000
            // threads of their own would make the sanitizer runs slow.
            if (a <= b) {
                loopback.fill(input);
                ASSERT_TRUE(host.invoke(loopbackStream, input, nullptr, kCallback));
                if (++loopbackCallbacks % (blockCallbacks / 2) == 0) keepUpWithTheDisk();
            } else {
                microphone.fill(input);
                microphoneSent.insert(microphoneSent.end(), input, input + kCallback);
                ASSERT_TRUE(host.invoke(microphoneStream, input, output, kCallback));
                ++microphoneCallbacks;
            }
        }
        ASSERT_TRUE(engine.stop()) << engine.writeError();
        back = ReadSamples(engine.loopbackPath());
        mic = ReadSamples(engine.microphonePath());
        std::string error;
        ASSERT_TRUE(engine.alignChannels(found.loopbackRate, &error)) << error;
        ASSERT_TRUE(engine.mixSides({}, &error)) << error;
        mixed = ReadSamples(engine.recordingPath());
    }

    TempDir home;
    ScriptedHost host{Devices(), kMicrophone, kSpeakers};
    CaptureEngine engine{host};
    std::vector<double> moments;
    Samples microphoneSent, back, mic, mixed;
};

TEST_F(TwoClocksTest, ClicksOnBothSidesLineUpInTheMixAfterTwentyMinutes) {
    // Nothing tells the clocks apart before one has gained a whole callback on the other (10 s
    // at 0.1 % with 10 ms callbacks); a few seconds after that the clicks line up within 10 ms.
    constexpr double kLockedAfter = 15;
    for (double drift : {0.001, -0.001}) {
        SCOPED_TRACE(drift);
        Record(drift, 20 * 60);
        if (HasFatalFailure()) return;
        ASSERT_EQ(mixed.size(), std::max(back.size(), mic.size()));
        EXPECT_NEAR(static_cast<double>(mic.size()), static_cast<double>(back.size()), kTenMs)
            << "the sides' lengths";

        // The mix is the plain sum here (nothing clips), so the microphone's part of it is the
        // mix less the loopback side.
        std::vector<int> loopbackPart(mixed.size(), 0), microphonePart(mixed.size(), 0);
        for (std::size_t i = 0; i < mixed.size(); ++i) {
            loopbackPart[i] = i < back.size() ? back[i] : 0;
            microphonePart[i] = mixed[i] - loopbackPart[i];
        }
        const auto a = ClickPositions(loopbackPart, moments, kLoopbackClick);
        const auto b = ClickPositions(microphonePart, moments, kMicrophoneClick);
        double worstLocked = 0;
        for (std::size_t i = 0; i < moments.size(); ++i) {
            SCOPED_TRACE(moments[i]);
            ASSERT_GE(a[i], 0);
            ASSERT_GE(b[i], 0);
            const double apart = std::abs(b[i] - a[i]);
            if (moments[i] >= kLockedAfter)
                worstLocked = std::max(worstLocked, apart);
            else  // no further apart than the clocks have drifted (a frame for rounding)
                EXPECT_LE(apart, std::abs(drift) * moments[i] * kRate + 1);
        }
        EXPECT_LE(worstLocked, kTenMs) << "frames apart after " << kLockedAfter << " s";
    }
}

TEST_F(TwoClocksTest, ClocksThatAgreeLeaveEverySampleAsItCame) {
    Record(0.0, 3 * 60);
    if (HasFatalFailure()) return;
    EXPECT_EQ(mic, microphoneSent);
    ASSERT_EQ(mic.size(), back.size());
    ASSERT_EQ(mixed.size(), back.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < mixed.size(); ++i) differ += mixed[i] != back[i] + mic[i];
    EXPECT_EQ(differ, 0u);
}

// The compensator driven as the engine drives it, on 8 kHz callbacks of both clocks in the
// order they finish; the microphone's clock runs 0.1 % fast.
class CompensatorRun {
public:
    explicit CompensatorRun(double drift) : microphoneRate_(kRate * (1 + drift)) {}

    // Runs the clocks until `seconds`; a stalled master's time passes without frames.
    void runUntil(double seconds, bool masterRuns = true) {
        for (;;) {
            const double a = static_cast<double>(masterCallbacks_ + 1) * kCallback / kRate;
            const double b =
                static_cast<double>(microphoneCallbacks_ + 1) * kCallback / microphoneRate_;
            if (std::min(a, b) > seconds + 1e-6) return;
            if (a <= b) {
                ++masterCallbacks_;
                if (masterRuns) master += kCallback;
            } else {
                ++microphoneCallbacks_;
                callback(nullptr, kCallback);
            }
        }
    }
    // One callback of the microphone side (of any length), as the engine's.
    void callback(const std::int16_t* input, std::size_t frames) {
        seenMaster_ = master;
        drift.measure(master, frames, kRate);
        for (std::size_t done = 0; done < frames; done += kCallback) {
            const std::size_t take = std::min(kCallback, frames - done);
            const std::size_t made =
                drift.resample(input ? input + done : nullptr, take, 1, scratch_);
            if (input) out.insert(out.end(), scratch_, scratch_ + made);
            produced += made;
        }
    }
    // How far the output ran ahead of the master at the last callback, in frames.
    double ahead() const {
        return static_cast<double>(produced) - static_cast<double>(seenMaster_);
    }

    DriftCompensator drift;
    std::uint64_t master = 0, produced = 0;
    Samples out;

private:
    double microphoneRate_;
    std::uint64_t masterCallbacks_ = 0, microphoneCallbacks_ = 0, seenMaster_ = 0;
    std::int16_t scratch_[DriftCompensator::MaxOutputFrames(kCallback)];
};

TEST(DriftCompensatorTest, SilencePutInOnEitherSideIsANewBaselineNotDrift) {
    struct Case {
        const char* what;
        double stallSeconds;       // the master delivers nothing for this long
        std::uint64_t masterFill;  // then gets this many frames of silence at once
        std::uint64_t microphoneFill;
        int newBaselines;
    };
    const Case cases[] = {
        {"half a second of silence put in on the loopback side", 0, 4000, 0, 1},
        {"half a second of silence put in on the microphone side", 0, 0, 4000, 1},
        {"the loopback stalls 30 s and gets exactly the time lost", 30, 240000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompensatorRun run(0.001);
        run.runUntil(8 * 60);
        const double before = run.ahead();
        run.runUntil(8 * 60 + c.stallSeconds, false);
        run.master += c.masterFill;
        if (c.microphoneFill) run.callback(nullptr, c.microphoneFill);
        run.runUntil(12 * 60);
        EXPECT_EQ(run.drift.newBaselines(), c.newBaselines);
        // The offset the fill made stays, placed to within a callback (where in its sawtooth
        // the offset was when it jumped is not known); slewing it away would have taken 4000
        // frames. The drift is still followed.
        const double expected = before + static_cast<double>(c.microphoneFill) -
                                static_cast<double>(c.masterFill) + c.stallSeconds * kRate;
        EXPECT_NEAR(run.ahead(), expected, c.newBaselines ? kCallback : kTenMs);
        EXPECT_NEAR(run.drift.drift(), 0.001, 0.0001);
    }
}

TEST(DriftCompensatorTest, ResetStartsAfreshWithSamplesPassedThrough) {
    CompensatorRun run(0.001);
    run.runUntil(3 * 60);
    ASSERT_NE(run.drift.removedFrames(), 0.0);  // resampling, at some fraction of a frame
    run.drift.reset();
    run.master = 0;
    // Equal clocks from here on, the master's callback first each time.
    Samples sent;
    for (std::uint64_t k = 0; k < 1000; ++k) {
        run.master += kCallback;
        Samples input(kCallback);
        for (std::size_t i = 0; i < kCallback; ++i) input[i] = Murmur(k * kCallback + i);
        sent.insert(sent.end(), input.begin(), input.end());
        run.callback(input.data(), input.size());
    }
    EXPECT_EQ(run.out, sent);
    EXPECT_EQ(run.drift.removedFrames(), 0.0);
}

}  // namespace
