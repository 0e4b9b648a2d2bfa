#include "capture/drift_compensator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The measurement: at a callback of this side, its frame count minus the master's. Both counts
// move in whole callbacks (or server fragments), so the raw offset is the true one plus up to a
// callback of the master's phase: a sawtooth that wraps each time one side gains a whole
// callback on the other (every 10 s at 0.1 % with 10 ms fragments). A fit over the wraps tells
// where the offset really lies, and it grows better as they add up, hence the long memory below.
// A clock's rate wanders only slowly (with its temperature, over minutes), so spans of minutes
// lose little.

// How long the tracking fit remembers: measurements fade by e per this many seconds.
constexpr double kTrackSeconds = 600;
// The first this many seconds, equally weighted, place the offset the streams started with.
constexpr double kBaselineSeconds = 600;
// Nothing is resampled before the measurements span this long: two points say nothing yet.
constexpr double kSettleSeconds = 5;
// A gap between the output and the fitted offset is closed over about this long, on top of
// following the fitted drift. The fitted line, not the raw sawtooth, is followed, so a short
// span passes no jitter on; a long one would leave the lag built up before the first wrap
// (10 ms at 10 s, at 0.1 % with 10 ms fragments) standing for as long.
constexpr double kPhaseSeconds = 5;
// The ratio never leaves 1 by more than this (a few hundred parts per million is what clocks
// do; half a percent is a pitch change nobody hears). A fitted drift beyond it is no clock's
// doing (the master stalled and came back in a burst, or the rates differ): then nothing is
// resampled.
constexpr double kMaxCorrection = 0.005;
// A measurement this far off the fitted line (or four usual callbacks, when longer) is no
// drift: a burst of late frames, or silence put in on one side. It is left out of the fits;
// kJumpConfirmations of them in a row are a jump, which moves the baseline by their mean.
constexpr double kJumpSeconds = 0.15;
constexpr double kJumpCallbacks = 4;
constexpr int kJumpConfirmations = 3;

}  // namespace

void DriftCompensator::LineFit::add(double t, double m, double decay) {
    // Weighted Welford update: the earlier points keep weight `decay * weight`, the new one 1.
    const double kept = decay * weight;
    const double total = kept + 1.0;
    const double dt = t - meanT;
    const double dm = m - meanM;
    sumTT = decay * sumTT + kept / total * dt * dt;
    sumTM = decay * sumTM + kept / total * dt * dm;
    meanT += dt / total;
    meanM += dm / total;
    weight = total;
}

void DriftCompensator::reset() {
    *this = DriftCompensator();
}

double DriftCompensator::removedFrames() const {
    // Where the next output frame lies in the input, minus the frames put out before it.
    return static_cast<double>(static_cast<std::int64_t>(consumedFrames_ - producedFrames_)) +
           position_;
}

void DriftCompensator::measure(std::uint64_t masterFrames, std::size_t frames, double rate) {
    if (rate <= 0) return;
    inputFrames_ += frames;
    // The usual callback length, slow to move: one long call (silence put in) changes it little.
    const auto length = static_cast<double>(frames);
    usualCallback_ = usualCallback_ > 0 ? usualCallback_ + (length - usualCallback_) / 64 : length;
    measureOffset(masterFrames, rate);
    updateStep(rate);
}

void DriftCompensator::measureOffset(std::uint64_t masterFrames, double rate) {
    // Only a fresh master count is a measurement: while the master has not moved since the last
    // one (it is between callbacks, stalled, or not started) the offset says nothing new.
    if (masterFrames == lastMaster_) return;
    lastMaster_ = masterFrames;
    const auto t = static_cast<double>(inputFrames_);
    const double offset = t - static_cast<double>(masterFrames);
    if (!started_) {
        started_ = true;
        firstT_ = lastT_ = t;
        track_.add(t, offset, 0.0);
        baseline_.add(t, offset, 0.0);
        startOffset_ = offset;
        return;
    }
    const double residual = offset - track_.at(t);
    const double jumpLimit = std::max(kJumpSeconds * rate, kJumpCallbacks * usualCallback_);
    if (std::abs(residual) > jumpLimit) {
        outlierSum_ += residual;
        if (++outliers_ < kJumpConfirmations) return;
        // A jump: the offset moved at once, so the fits and the baseline move with it and the
        // output goes on as it was.
        const double jump = outlierSum_ / outliers_;
        track_.meanM += jump;
        baseline_.meanM += jump;
        startOffset_ += jump;
        outliers_ = 0;
        outlierSum_ = 0;
        ++newBaselines_;
        return;
    }
    outliers_ = 0;
    outlierSum_ = 0;
    track_.add(t, offset, std::exp(-(t - lastT_) / (kTrackSeconds * rate)));
    lastT_ = t;
    if (t - firstT_ < kBaselineSeconds * rate) {
        baseline_.add(t, offset, 1.0);
        startOffset_ = baseline_.at(firstT_);
    }
}

void DriftCompensator::updateStep(double rate) {
    double correction = 0;  // frames to take out per input frame (negative: put in)
    const auto t = static_cast<double>(inputFrames_);
    if (started_ && t - firstT_ >= kSettleSeconds * rate) {
        const double drift = track_.slope();
        if (std::abs(drift) <= kMaxCorrection) {
            // Follow the fitted drift, and close what the output is off the fitted offset.
            const double behind = track_.at(t) - startOffset_ - removedFrames();
            correction = std::clamp(drift + behind / (kPhaseSeconds * rate), -kMaxCorrection,
                                    kMaxCorrection);
        }
    }
    step_ = 1.0 / (1.0 - correction);
}

// Linear interpolation between neighbouring frames, our own rather than libswresample's
// compensation: swr_convert may allocate inside, which the callback must not, and it holds
// frames back for its filter. This needs no look-ahead (so nothing is delayed and a ratio of
// exactly 1 gives the very samples it was given), and at ratios this close to 1 its phase only
// creeps, so the dulling of the highest frequencies it brings is slight and slow.
std::size_t DriftCompensator::resample(const std::int16_t* input, std::size_t frames, int channels,
                                       std::int16_t* output) {
    if (frames == 0 || channels < 1 || channels > kMaxChannels) return 0;
    const auto samples = static_cast<std::size_t>(channels);
    std::size_t produced = 0;
    double position = position_;
    if (step_ == 1.0 && position_ == 0.0) {
        // The clocks agree so far: the samples as they came.
        if (input)
            std::memcpy(output, input, frames * samples * sizeof(std::int16_t));
        else
            std::memset(output, 0, frames * samples * sizeof(std::int16_t));
        produced = frames;
        position = static_cast<double>(frames);
    } else {
        const auto last = static_cast<double>(frames - 1);
        while (position <= last) {
            const double whole = std::floor(position);
            const double fraction = position - whole;
            const auto index = static_cast<std::ptrdiff_t>(whole);  // -1: the previous call's
            std::int16_t* out = output + produced * samples;
            for (std::size_t c = 0; c < samples; ++c) {
                if (!input) {
                    out[c] = 0;
                    continue;
                }
                const double from =
                    index < 0 ? last_[c] : input[static_cast<std::size_t>(index) * samples + c];
                if (fraction == 0.0) {
                    out[c] = static_cast<std::int16_t>(from);
                    continue;
                }
                const double to = input[static_cast<std::size_t>(index + 1) * samples + c];
                out[c] = static_cast<std::int16_t>(std::lrint(from + fraction * (to - from)));
            }
            ++produced;
            position += step_;
        }
    }
    position_ = position - static_cast<double>(frames);
    consumedFrames_ += frames;
    producedFrames_ += produced;
    for (std::size_t c = 0; c < samples; ++c)
        last_[c] = input ? input[(frames - 1) * samples + c] : 0;
    return produced;
}
