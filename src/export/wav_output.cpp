// EncodeWav: the recording as 16-bit PCM WAV through libsndfile, written under a temporary
// "qvtmp.wav" name in the output folder and then moved to its final name.
#include "export/wav_output.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "export/audio_exporter.h"
#include "export/path_helpers.h"
#include "export/pcm_input_file.h"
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

}  // namespace

int WavMajorFormatFor(std::int64_t dataBytes) {
    return dataBytes > kRiffLimit ? SF_FORMAT_RF64 : SF_FORMAT_WAV;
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

    const PcmFormat format = job.format;
    const std::int64_t total = QueryFileSize(inputPath);
    PcmInputFile input;
    if (!input.Open(inputPath, format.BytesPerFrame())) return Fail(ReadErrorText(inputPath));

    SF_INFO info{};
    info.samplerate = format.sampleRate;
    info.channels = format.channels;
    info.format = WavMajorFormatFor(total) | rateParameter;
    std::unique_ptr<SNDFILE, SoundFileCloser> file(
        sf_open(ToOemCodePage(tempPath).c_str(), SFM_WRITE, &info));
    if (!file) return Fail("cannot write " + tempPath + ": " + sf_strerror(nullptr));

    // One second of audio per block, allocated once.
    const std::size_t blockFrames = static_cast<std::size_t>(format.sampleRate);
    std::vector<char> block(blockFrames * static_cast<std::size_t>(format.BytesPerFrame()));
    std::int64_t doneBytes = 0;
    while (const std::size_t frames = input.Read(block.data(), blockFrames)) {
        const auto bytes = static_cast<sf_count_t>(frames * format.BytesPerFrame());
        if (sf_write_raw(file.get(), block.data(), bytes) != bytes)
            return Fail("cannot write " + tempPath + ": " + sf_strerror(file.get()));
        doneBytes += bytes;
        ReportWrite(reportProgress, job.inputPath, doneBytes, total);
        if (StopRequested()) return Fail("export interrupted");
    }
    if (input.ReadFailed()) return Fail(ReadErrorText(inputPath));
    // sf_close writes the final sizes into the header; its result is the last write's.
    if (sf_close(file.release()) != 0) return Fail("cannot finish " + tempPath);
    if (!MoveToFinalName(tempPath, outputPath)) return Fail("cannot write " + outputPath);
    ReportWrite(reportProgress, job.inputPath, total, total);
    return true;
}
