// AudioExporter: the encoders that turn a raw recording into an output file.
//
// EncodeWav (libsndfile), EncodeFlac (libFLAC++) and EncodeWithMediaLibrary (FFmpeg: mp3, ogg,
// mp2, m4a, ac3, wma and any other extension) share one signature; EncoderFor picks one from
// the table keyed by extension. Each returns true when the whole recording reached the output,
// false otherwise with LastError() saying why. An encoder never throws. A job whose format is
// outside the limits of export_job.h is refused before the output is touched.
//
// Exports are not cancelled from the window; a caller that must stop one (the command line on
// Ctrl-C) sets stopFlag, and the encoder then ends early with false and "export interrupted".
//
// Threads: one export at a time per object, on the export worker thread. progressHandler and
// stopFlag are set by that thread before an encode call; stopFlag may be raised from any thread
// or a signal handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "export/export_job.h"
#include "export/pcm_encoder.h"
#include "export/progress_handler.h"

class AudioExporter {
public:
    using EncodeFunction = bool (AudioExporter::*)(const std::string& inputPath,
                                                   const std::string& outputPath,
                                                   std::int32_t rateParameter, bool reportProgress,
                                                   ExportJob job);

    IProgressHandler* progressHandler = nullptr;
    const std::atomic<bool>* stopFlag = nullptr;

    // rateParameter: the sound-file subtype (2, signed 16-bit) for WAV, otherwise kbit/s.
    bool EncodeWav(const std::string& inputPath, const std::string& outputPath,
                   std::int32_t rateParameter, bool reportProgress, ExportJob job);
    bool EncodeFlac(const std::string& inputPath, const std::string& outputPath,
                    std::int32_t rateParameter, bool reportProgress, ExportJob job);
    bool EncodeWithMediaLibrary(const std::string& inputPath, const std::string& outputPath,
                                std::int32_t rateParameter, bool reportProgress, ExportJob job);

    const std::string& LastError() const { return lastError_; }

    // Hooks shared by the encoders.
    bool Fail(std::string message);  // records the message, returns false
    bool StopRequested() const;
    void ReportWrite(bool reportProgress, const std::string& name, std::int64_t done,
                     std::int64_t total);

private:
    // Feeds `encoder` the recording at inputPath one second at a time, reporting after each
    // second, and finishes it into outputPath.
    bool EncodeFile(PcmEncoder& encoder, const std::string& inputPath,
                    const std::string& outputPath, std::int32_t rateParameter, bool reportProgress,
                    const ExportJob& job);

    std::string lastError_;
};

// The encoder for an output path and the rateParameter it receives, chosen by the extension
// (compared without regard to case): "wav" and "flac" have their own, everything else goes to
// the media library. makeEncoder gives the same encoder on its own, to be fed piece by piece
// (the live encoder; see pcm_encoder.h).
struct EncoderChoice {
    AudioExporter::EncodeFunction encode;
    std::int32_t rateParameter;
    std::unique_ptr<PcmEncoder> (*makeEncoder)();
};
EncoderChoice EncoderFor(const std::string& outputPath, std::int32_t kbps);

// The sound-file subtype the WAV encoder receives: signed 16-bit PCM.
inline constexpr std::int32_t kWavPcm16Subtype = 2;
