// DriftCompensator: keeps the microphone side of a two-source recording on the clock of the
// loopback side. The two usually run on different sound cards whose sample clocks differ by up
// to a few hundred parts per million, so without this the microphone drifts away from the
// computer's sound as the recording grows (0.1 % is 3.6 s an hour).
//
// On every callback of the microphone side it measures how far that side's delivered frames run
// ahead of or behind the loopback side's (the master's `captured` count), fits a line through
// those measurements, and resamples the microphone's frames by the small ratio that keeps their
// output count following the master's. Only the change of the offset since the start counts:
// the offset the streams started with is not drift. A sudden jump of the offset (silence put in
// on either side after a device switch or a reconnection) is taken as a new baseline, not slewed.
// While the clocks agree (no change of the offset at all) the samples pass through unchanged.
//
// Both counts move in whole callbacks, so nothing is known before one side has gained a whole
// callback on the other; a few seconds later the output follows the master within a few
// milliseconds (from about 15 s at 0.1 % with 10 ms fragments; a minute with 60 ms ones), and
// the fit grows finer from there. A jump is placed to within a callback.
//
// Threads: reset() on the control thread while the microphone side's callbacks are not running
// (before its stream starts, or after it was stopped or closed); measure() and resample() on
// that side's callback thread. None of them allocates, locks or waits.
#pragma once

#include <cstddef>
#include <cstdint>

class DriftCompensator {
public:
    static constexpr int kMaxChannels = 2;
    // The most output frames resample() makes of `frames` input frames (the ratio stays within
    // half a percent of 1).
    static constexpr std::size_t MaxOutputFrames(std::size_t frames) {
        return frames + frames / 128 + 2;
    }

    // Forgets the measurements, the ratio and the resampler's phase: the next measure() starts a
    // new baseline. The engine calls it whenever a side's stream is (re)opened for a recording.
    // Control thread, while the callbacks of the side it serves are not running.
    void reset();

    // Once per callback, before resample(): `frames` is the callback's frame count,
    // `masterFrames` the master side's frames so far (read with acquire; same nominal rate as
    // this side), `rate` this side's rate. Updates the ratio for the callback's frames.
    void measure(std::uint64_t masterFrames, std::size_t frames, double rate);

    // Resamples `frames` frames of `channels` (1 or 2) interleaved samples into `output`, which
    // has room for MaxOutputFrames(frames) frames; returns how many it wrote. A null `input` is
    // silence. A callback may be split into several calls.
    std::size_t resample(const std::int16_t* input, std::size_t frames, int channels,
                         std::int16_t* output);

    // What the tracker knows (the callback thread, or the control thread once the callbacks
    // have ended): how much faster this side's clock runs than the master's (0.001 is 0.1 %),
    // the frames taken out so far (negative: put in), and how many jumps were taken as a new
    // baseline since reset().
    double drift() const { return track_.slope(); }
    double removedFrames() const;
    int newBaselines() const { return newBaselines_; }

private:
    // A least-squares line m = a + b t through the measurements, each weighted by how recent it
    // is (older ones fade by `decay` per call of add()). Kept as weighted means and centred
    // sums, which stay exact enough over hours of frames.
    struct LineFit {
        double weight = 0, meanT = 0, meanM = 0, sumTT = 0, sumTM = 0;
        void add(double t, double m, double decay);
        double slope() const { return sumTT > 0 ? sumTM / sumTT : 0.0; }
        double at(double t) const { return meanM + slope() * (t - meanT); }
    };

    void measureOffset(std::uint64_t masterFrames, double rate);
    void updateStep(double rate);

    // Measuring, in this side's input frames since reset().
    std::uint64_t inputFrames_ = 0;
    std::uint64_t lastMaster_ = 0;  // the master's count at the last measurement
    double usualCallback_ = 0;      // frames
    bool started_ = false;
    double firstT_ = 0;  // when the first measurement was taken
    double lastT_ = 0;   // and the latest that went into the fits
    LineFit track_;      // the offset now and how fast it changes
    LineFit baseline_;   // the first minutes, equally weighted: where the offset started
    double startOffset_ = 0;
    int outliers_ = 0;  // measurements in a row far off the line
    double outlierSum_ = 0;
    int newBaselines_ = 0;

    // Resampling: `step_` input frames per output frame; `position_` is where the next output
    // frame lies, in input frames from the first frame of the next call (in (-1, 0]); `last_`
    // holds the final input frame of the previous call for interpolating across calls.
    double step_ = 1.0;
    double position_ = 0;
    std::uint64_t consumedFrames_ = 0;
    std::uint64_t producedFrames_ = 0;
    std::int16_t last_[kMaxChannels] = {};
};
