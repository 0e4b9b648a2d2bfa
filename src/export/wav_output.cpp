// EncodeWav: the recording as 16-bit PCM WAV through libsndfile, written under a temporary
// "qvtmp.wav" name in the output folder and then moved to its final name.
#include "export/wav_output.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "export/audio_exporter.h"
#include "export/path_helpers.h"
#include "export/unique_path.h"

namespace {

// Room for the RIFF header and the chunks libsndfile writes beside the samples.
constexpr std::int64_t kRiffLimit = 0xFFFFFFFFLL - 4096;

struct SoundFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// Moves the finished temporary file to its final name. Both are in the same folder, so a
// rename replaces the final file in one step; a copy is the fallback.
bool MoveToFinalName(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}

// Writes 16-bit PCM straight through; libsndfile fills in the header's sizes when it closes.
class WavEncoder : public PcmEncoder {
public:
    bool Open(const EncoderSettings& settings) override {
        path_ = settings.outputPath;
        format_ = settings.format;
        // Without the size ahead the file is RIFF, as every recording below the limit gets.
        sizeKnown_ = settings.totalBytes >= 0;
        SF_INFO info{};
        info.samplerate = format_.sampleRate;
        info.channels = format_.channels;
        info.format = WavMajorFormatFor(std::max<std::int64_t>(settings.totalBytes, 0)) |
                      settings.rateParameter;
        file_.reset(sf_open(ToOemCodePage(path_).c_str(), SFM_WRITE, &info));
        if (!file_) return Fail("cannot write " + path_ + ": " + sf_strerror(nullptr));
        return true;
    }

    bool Write(const std::int16_t* samples, std::size_t frames) override {
        const auto bytes = static_cast<sf_count_t>(frames * format_.BytesPerFrame());
        if (!sizeKnown_ && written_ + bytes > kRiffLimit)
            return Fail("the recording outgrew a RIFF WAV file (4 GiB)");
        if (sf_write_raw(file_.get(), samples, bytes) != bytes)
            return Fail("cannot write " + path_ + ": " + sf_strerror(file_.get()));
        written_ += bytes;
        return true;
    }

    bool Finish() override {
        // sf_close writes the final sizes into the header; its result is the last write's.
        if (sf_close(file_.release()) != 0) return Fail("cannot finish " + path_);
        return true;
    }

private:
    std::string path_;
    PcmFormat format_;
    bool sizeKnown_ = false;
    std::int64_t written_ = 0;
    std::unique_ptr<SNDFILE, SoundFileCloser> file_;
};

}  // namespace

int WavMajorFormatFor(std::int64_t dataBytes) {
    return dataBytes > kRiffLimit ? SF_FORMAT_RF64 : SF_FORMAT_WAV;
}

std::unique_ptr<PcmEncoder> MakeWavEncoder() {
    return std::make_unique<WavEncoder>();
}

bool AudioExporter::EncodeWav(const std::string& inputPath, const std::string& outputPath,
                              std::int32_t rateParameter, bool reportProgress, ExportJob job) {
    if (const std::string problem = PcmFormatProblem(job.format); !problem.empty())
        return Fail(problem);
    const std::string tempPath = MakeUniquePath(DirectoryOf(outputPath) + "qvtmp.wav", true);
    if (tempPath.empty())
        return Fail("cannot create a file in " + DirectoryOf(outputPath) + ": " +
                    std::strerror(errno));
    // Whatever happens below, the temporary file does not outlive this call.
    struct TempRemover {
        std::string path;
        ~TempRemover() { std::remove(path.c_str()); }
    } remover{tempPath};

    WavEncoder encoder;
    if (!EncodeFile(encoder, inputPath, tempPath, rateParameter, reportProgress, job)) return false;
    if (!MoveToFinalName(tempPath, outputPath)) return Fail("cannot write " + outputPath);
    return true;
}
