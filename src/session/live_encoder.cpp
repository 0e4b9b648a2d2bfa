#include "session/live_encoder.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "capture/mixing.h"
#include "export/path_helpers.h"
#include "export/unique_path.h"
#include "settings/debug_trace.h"

namespace {

// How long the worker sleeps when it has caught up; the writers append at least every
// kFlushIntervalMs, so it never waits long behind them.
constexpr auto kPollInterval = std::chrono::milliseconds(200);
// Added to the worker's nice value: the capture (and the rest of the desktop) comes first.
constexpr int kNiceIncrement = 10;

void LowerPriority() {
    // On Linux a nice value belongs to the thread: this lowers the worker alone.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0) ::setpriority(PRIO_PROCESS, tid, std::min(nice + kNiceIncrement, 19));
    pthread_setname_np(pthread_self(), "live-encoder");
}

// A temp file that the capture engine's writer appends to; read where the caller says, as far
// as it has grown. It may appear only once the first block is appended.
class GrowingFile {
public:
    explicit GrowingFile(std::string path) : path_(std::move(path)) {}
    ~GrowingFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    GrowingFile(const GrowingFile&) = delete;
    GrowingFile& operator=(const GrowingFile&) = delete;

    // Bytes in the file now; 0 while it does not exist. -1 once the path names another file
    // than the one read so far (or none): the export after the stop would read something else.
    std::int64_t Size() {
        if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat opened {
        }, named{};
        if (fd_ < 0 || ::fstat(fd_, &opened) != 0) return 0;
        if (::stat(path_.c_str(), &named) != 0 || named.st_ino != opened.st_ino ||
            named.st_dev != opened.st_dev || !S_ISREG(named.st_mode))
            return -1;
        return static_cast<std::int64_t>(opened.st_size);
    }

    const std::string& Path() const { return path_; }

    // Exactly `bytes` from `offset`, which Size() has shown to be there.
    bool ReadAt(void* buffer, std::size_t bytes, std::int64_t offset, std::string& why) {
        auto* to = static_cast<char*>(buffer);
        while (bytes > 0) {
            const ssize_t got = ::pread(fd_, to, bytes, offset);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                why = "cannot read " + path_ + ": " +
                      (got < 0 ? std::strerror(errno) : "it is shorter than it was");
                return false;
            }
            to += got;
            bytes -= static_cast<std::size_t>(got);
            offset += got;
        }
        return true;
    }

private:
    std::string path_;
    int fd_ = -1;
};

bool Replaced(const std::string& path, std::string& why) {
    why = path + " was replaced or removed while recording";
    return false;
}

struct ResamplerFree {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

}  // namespace

// The exported sound, produced piece by piece from the temp files: info.pcm as it is, or the
// two sides aligned and mixed. Worker thread, then the export's thread.
class LiveSource {
public:
    virtual ~LiveSource() = default;
    virtual bool Init(std::string& why) = 0;
    // Frames that can be produced now; with `final` (the files are complete) all that are left.
    virtual std::int64_t ReadyFrames(bool final) = 0;
    // Produces the next piece (at most what ReadyFrames said) into the encoder.
    virtual bool Produce(bool final, PcmEncoder& encoder, std::int64_t& frames,
                         std::string& why) = 0;
    // Seconds of sound that may become ready at once (a mixing chunk), beyond the backlog bound.
    virtual double Granularity() const { return 0; }
};

namespace {

// One recording file: whole frames as the encoder's export reads them (a trailing partial
// frame waits, and at the end is dropped).
class FileSource : public LiveSource {
public:
    FileSource(const std::string& path, const PcmFormat& format) : file_(path), format_(format) {}

    bool Init(std::string&) override {
        block_.resize(static_cast<std::size_t>(format_.sampleRate) *
                      static_cast<std::size_t>(format_.channels));
        return true;
    }

    std::int64_t ReadyFrames(bool) override {
        const std::int64_t size = file_.Size();
        if (size < 0) return -1;
        return size / format_.BytesPerFrame() - consumed_;
    }

    bool Produce(bool final, PcmEncoder& encoder, std::int64_t& frames, std::string& why) override {
        // A second at a time, so that the worker looks at its backlog and its stop often.
        frames = std::min<std::int64_t>(ReadyFrames(final), format_.sampleRate);
        if (frames < 0) return Replaced(file_.Path(), why);
        if (frames == 0) return true;
        if (!file_.ReadAt(block_.data(), static_cast<std::size_t>(frames * format_.BytesPerFrame()),
                          consumed_ * format_.BytesPerFrame(), why))
            return false;
        if (!encoder.Write(block_.data(), static_cast<std::size_t>(frames))) {
            why = encoder.LastError();
            return false;
        }
        consumed_ += frames;
        return true;
    }

private:
    GrowingFile file_;
    PcmFormat format_;
    std::vector<std::int16_t> block_;
    std::int64_t consumed_ = 0;
};

// The two sides of a two-source recording, aligned and mixed as the export's mixing does it
// (AlignChannelFiles, then MixSideFiles): chunk k of the mix is samples [kC, kC + C) of both
// aligned sides, C = kMixChunkSamples, summed with the limiter gain starting at 1.0. It is mixed a
// piece at a time (kPieceSamples, a whole part of C), the gain carried from piece to piece, so
// that only a piece of each side is held in memory. A mono side is brought to stereo by the
// resampler with the same parameters as the alignment, which at equal rates maps each sample on
// its own, so pieces of any size give the same result.
constexpr std::size_t kPieceSamples = 65536;
static_assert(kMixChunkSamples % kPieceSamples == 0);

class MixedSource : public LiveSource {
public:
    explicit MixedSource(const LiveRecording& recording)
        : microphone_(recording.microphonePath),
          loopback_(recording.loopbackPath),
          format_(recording.format) {
        const int loop = recording.loopbackChannels, mic = recording.microphoneChannels;
        // Only a mono side beside a stereo one is converted; stereo is never folded down.
        microphoneMono_ = loop == 2 && mic == 1;
        loopbackMono_ = loop == 1 && mic == 2;
    }

    bool Init(std::string& why) override {
        m_.assign(kPieceSamples, 0);
        l_.assign(kPieceSamples, 0);
        if (microphoneMono_ || loopbackMono_) {
            mono_.assign(kPieceSamples / 2, 0);
            AVChannelLayout in{}, out{};
            av_channel_layout_default(&in, 1);
            av_channel_layout_default(&out, 2);
            SwrContext* raw = nullptr;
            const int result =
                swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_S16, format_.sampleRate, &in,
                                    AV_SAMPLE_FMT_S16, format_.sampleRate, 0, nullptr);
            toStereo_.reset(raw);
            if (result < 0 || swr_init(toStereo_.get()) < 0) {
                why = "cannot set up the resampler";
                return false;
            }
        }
        return true;
    }

    std::int64_t ReadyFrames(bool final) override {
        const std::int64_t mic = AlignedSamples(microphone_, microphoneMono_);
        const std::int64_t loop = AlignedSamples(loopback_, loopbackMono_);
        if (mic < 0 || loop < 0) return -1;
        const auto piece = static_cast<std::int64_t>(kPieceSamples);
        const std::int64_t done = piece_ * piece;
        // While recording, only whole pieces that both sides hold; at the end the longer side.
        const std::int64_t end = final ? std::max(mic, loop) : std::min(mic, loop) / piece * piece;
        return std::max<std::int64_t>(end - done + carried_, 0) / format_.channels;
    }

    bool Produce(bool final, PcmEncoder& encoder, std::int64_t& frames, std::string& why) override {
        frames = 0;
        const auto piece = static_cast<std::int64_t>(kPieceSamples);
        const std::int64_t from = piece_ * piece;
        const std::int64_t micSize = AlignedSamples(microphone_, microphoneMono_);
        const std::int64_t loopSize = AlignedSamples(loopback_, loopbackMono_);
        if (micSize < 0) return Replaced(microphone_.Path(), why);
        if (loopSize < 0) return Replaced(loopback_.Path(), why);
        const std::int64_t mic = micSize - from;
        const std::int64_t loop = loopSize - from;
        if (!final && (mic < piece || loop < piece)) return true;
        const auto mRead = static_cast<std::size_t>(std::clamp<std::int64_t>(mic, 0, piece));
        const auto lRead = static_cast<std::size_t>(std::clamp<std::int64_t>(loop, 0, piece));
        if (mRead < 1 && lRead < 1) return true;
        if (!ReadSide(microphone_, microphoneMono_, from, mRead, m_.data(), why) ||
            !ReadSide(loopback_, loopbackMono_, from, lRead, l_.data(), why))
            return false;

        // As the export's mixing: zeros beyond the shorter read, the longer side goes on alone.
        const std::size_t longer = std::max(mRead, lRead);
        std::fill(m_.begin() + static_cast<std::ptrdiff_t>(mRead),
                  m_.begin() + static_cast<std::ptrdiff_t>(longer), std::int16_t{0});
        std::fill(l_.begin() + static_cast<std::ptrdiff_t>(lRead),
                  l_.begin() + static_cast<std::ptrdiff_t>(longer), std::int16_t{0});
        std::int16_t* mixed = m_.data();
        // The limiter starts afresh at every chunk of the export's mixing.
        if (from % static_cast<std::int64_t>(kMixChunkSamples) == 0) gain_ = 1.0;
        if (mRead > lRead) {
            gain_ = MixPiece(l_.data(), m_.data(), mRead, gain_);
        } else {
            gain_ = MixPiece(m_.data(), l_.data(), lRead, gain_);
            mixed = l_.data();
        }
        ++piece_;
        return Emit(mixed, longer, encoder, frames, why);
    }

    double Granularity() const override {
        return static_cast<double>(kPieceSamples) / format_.channels / format_.sampleRate;
    }

private:
    std::int64_t AlignedSamples(GrowingFile& file, bool mono) {
        const std::int64_t size = file.Size();
        if (size < 0) return -1;
        const std::int64_t samples = size / 2;
        return mono ? samples * 2 : samples;
    }

    // `count` aligned samples of a side from aligned sample `from`.
    bool ReadSide(GrowingFile& file, bool mono, std::int64_t from, std::size_t count,
                  std::int16_t* to, std::string& why) {
        if (count == 0) return true;
        if (!mono) return file.ReadAt(to, count * 2, from * 2, why);
        const std::size_t frames = count / 2;
        // Aligned sample `from` (even) is mono sample from / 2, at byte `from`.
        if (!file.ReadAt(mono_.data(), frames * 2, from, why)) return false;
        const auto* in = reinterpret_cast<const uint8_t*>(mono_.data());
        auto* out = reinterpret_cast<uint8_t*>(to);
        if (swr_convert(toStereo_.get(), &out, static_cast<int>(frames), &in,
                        static_cast<int>(frames)) != static_cast<int>(frames)) {
            why = "the resampler failed";
            return false;
        }
        return true;
    }

    // The mixed samples go out in whole frames; a sample of an unfinished frame waits for the
    // next chunk (only the very end can leave one, and there it is dropped as the export does).
    bool Emit(const std::int16_t* mixed, std::size_t count, PcmEncoder& encoder,
              std::int64_t& frames, std::string& why) {
        const auto channels = static_cast<std::size_t>(format_.channels);
        std::size_t used = 0;
        if (carried_ > 0) {
            pending_[carried_] = mixed[0];
            used = 1;
            carried_ = 0;
            if (!encoder.Write(pending_, 1)) {
                why = encoder.LastError();
                return false;
            }
            frames = 1;
        }
        const std::size_t whole = (count - used) / channels;
        if (whole > 0 && !encoder.Write(mixed + used, whole)) {
            why = encoder.LastError();
            return false;
        }
        frames += static_cast<std::int64_t>(whole);
        for (std::size_t i = used + whole * channels; i < count; ++i)
            pending_[carried_++] = mixed[i];
        return true;
    }

    GrowingFile microphone_, loopback_;
    PcmFormat format_;
    bool microphoneMono_ = false, loopbackMono_ = false;
    std::vector<std::int16_t> m_, l_, mono_;
    std::unique_ptr<SwrContext, ResamplerFree> toStereo_;
    std::int64_t piece_ = 0;
    double gain_ = 1.0;  // the limiter's, carried from piece to piece within a chunk
    std::int16_t pending_[kMaxChannels] = {};
    int carried_ = 0;
};

}  // namespace

LiveEncoder::LiveEncoder(LiveRecording recording, std::string outputPath, std::int32_t kbps,
                         LiveEncoderOptions options)
    : recording_(std::move(recording)),
      outputPath_(std::move(outputPath)),
      kbps_(kbps),
      options_(std::move(options)),
      choice_(EncoderFor(outputPath_, kbps_)) {}

LiveEncoder::~LiveEncoder() {
    Abandon();
}

bool LiveEncoder::Start(std::string& error) {
    try {
        worker_ = std::thread([this] { Run(); });
    } catch (const std::system_error& failure) {
        error = std::string("cannot start the live encoder: ") + failure.what();
        return false;
    }
    return true;
}

bool LiveEncoder::Serves(const ExportRequest& request) const {
    const PcmFormat& format = request.job.format;
    return request.job.outputPath == outputPath_ &&
           format.sampleRate == recording_.format.sampleRate &&
           format.channels == recording_.format.channels &&
           format.bitsPerSample == recording_.format.bitsPerSample &&
           EncoderFor(request.job.outputPath, request.kbps).rateParameter == choice_.rateParameter;
}

double LiveEncoder::EncodedSeconds() const {
    return static_cast<double>(encodedFrames_.load()) / recording_.format.sampleRate;
}

bool LiveEncoder::Open() {
    if (why_ = PcmFormatProblem(recording_.format); !why_.empty()) return false;
    if (recording_.mode == SourceMode::Both)
        source_ = std::make_unique<MixedSource>(recording_);
    else
        source_ = std::make_unique<FileSource>(recording_.recordingPath, recording_.format);
    if (!source_->Init(why_)) return false;
    partialPath_ = MakeUniquePath(PartialPathFor(outputPath_), false);
    if (partialPath_.empty()) {
        why_ = "cannot create a file in " + DirectoryOf(outputPath_) + ": " + std::strerror(errno);
        return false;
    }
    encoder_ = options_.makeEncoder ? options_.makeEncoder() : choice_.makeEncoder();
    if (!encoder_->Open({partialPath_, recording_.format, choice_.rateParameter, -1})) {
        why_ = encoder_->LastError();
        return false;
    }
    return true;
}

bool LiveEncoder::EncodeSlice(bool final, bool& didSomething) {
    didSomething = false;
    if (!final) {
        const double backlog =
            static_cast<double>(source_->ReadyFrames(false)) / recording_.format.sampleRate;
        if (backlog > options_.maxBacklogSeconds + source_->Granularity()) {
            why_ =
                "it fell " + std::to_string(static_cast<int>(backlog)) + " s behind the recording";
            return false;
        }
    }
    std::int64_t frames = 0;
    if (!source_->Produce(final, *encoder_, frames, why_)) return false;
    encodedFrames_.fetch_add(frames);
    didSomething = frames > 0;
    return true;
}

void LiveEncoder::Run() {
    LowerPriority();
    bool ok = Open();
    std::unique_lock lock(mutex_);
    while (ok && !stopWorker_) {
        lock.unlock();
        bool didSomething = false;
        ok = EncodeSlice(false, didSomething);
        lock.lock();
        if (ok && !didSomething)
            wake_.wait_for(lock, kPollInterval, [this] { return stopWorker_; });
    }
    lock.unlock();
    if (!ok) {
        // Given up: the file goes now, and the export after the stop does the whole work.
        DebugTrace("live encoder: given up: %s\n", why_.c_str());
        Discard();
        gaveUp_.store(true);
    }
}

void LiveEncoder::StopWorker() {
    {
        std::lock_guard lock(mutex_);
        stopWorker_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void LiveEncoder::Discard() {
    encoder_.reset();
    source_.reset();
    if (!partialPath_.empty()) std::remove(partialPath_.c_str());
    partialPath_.clear();
}

std::string LiveEncoder::Finish(const ExportProgress& progress, std::string& why) {
    StopWorker();
    if (finished_) {
        why = "the live encoding has ended already";
        return {};
    }
    finished_ = true;
    if (gaveUp_.load() || !encoder_) {
        why = why_.empty() ? "the live encoder did not start" : why_;
        Discard();
        return {};
    }
    const std::int64_t done = encodedFrames_.load();
    const std::int64_t total = done + std::max<std::int64_t>(source_->ReadyFrames(true), 0);
    for (bool didSomething = true; didSomething;) {
        if (!EncodeSlice(true, didSomething)) {
            why = why_;
            Discard();
            return {};
        }
        if (progress && total > 0) progress(WritePercent(encodedFrames_.load(), total));
    }
    if (!encoder_->Finish()) {
        why = encoder_->LastError();
        Discard();
        return {};
    }
    encoder_.reset();
    source_.reset();
    std::string path;
    path.swap(partialPath_);
    return path;
}

void LiveEncoder::Abandon() {
    StopWorker();
    if (finished_) return;
    finished_ = true;
    Discard();
}
