/*
 * Keeps recordings that were never exported: it describes a temp or recovery folder from its
 * .format notes and PCM sizes, moves a whole unfinished temp folder into recovery/ under a name
 * from its start time, lists and discards the recovered ones, and builds their export requests.
 * The "started" note written at each start dates a recording, and the "exported" mark written
 * after a successful export of temp/ makes TempHoldsUnfinishedRecording false, so the next start
 * lets the engine empty temp/ instead of keeping it. A recovered folder is deleted once its own
 * export succeeds.
 */
#include "session/recovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "capture/mixing.h"
#include "capture/pcm_format_note.h"
#include "export/output_path.h"
#include "settings/data_folders.h"
#include "settings/recording_lock.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStartedNote = "started";
constexpr const char* kExportedMark = "exported";

// A missing or unreadable file counts as empty (0 bytes) rather than failing.
std::uintmax_t SizeOf(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// Frames are bytes over 2 × channels (16-bit samples), with a partial frame dropped: 192000 bytes
// of stereo at 48000 Hz give 48000 frames, 1 second. A note with no channels or rate gives 0.
double SecondsOf(const std::string& pcmPath, const PcmFormatNote& note) {
    if (note.channels <= 0 || note.rate <= 0) return 0;
    return static_cast<double>(SizeOf(pcmPath) / (2u * static_cast<unsigned>(note.channels))) /
           note.rate;
}

// The "started" note, else the oldest .format note: the engine writes the notes as it starts.
std::time_t StartTimeOf(const std::string& folder) {
    std::ifstream note(folder + kStartedNote);
    long long seconds = 0;
    // Only a positive number counts; otherwise the notes' modification times stand in.
    if (note >> seconds && seconds > 0) return static_cast<std::time_t>(seconds);
    std::time_t oldest = 0;
    for (const char* side : {"info.pcm.format", "back.pcm.format", "mic.pcm.format"}) {
        struct stat info {};
        // Takes the earliest among the notes that exist; 0 when none does.
        if (::stat((folder + side).c_str(), &info) == 0 && (oldest == 0 || info.st_mtime < oldest))
            oldest = info.st_mtime;
    }
    return oldest;
}

// "YYYY-MM-DD-hh-mm-ss": the recording's base name without the program's prefix.
std::string StartFolderName(std::time_t start) {
    const std::string base = RecordingBaseName(start);
    const std::size_t cut = base.find('_');
    // Everything after the first '_', or the whole name when it has none.
    return cut == std::string::npos ? base : base.substr(cut + 1);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // Keeps the trailing slash; a path without any slash has no folder (empty).
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool SameFolder(const std::string& a, const std::string& b) {
    // Both get a trailing slash first, so a folder written with or without one compares in the
    // same form.
    return CollapseSeparators(a + "/") == CollapseSeparators(b + "/");
}

}  // namespace

std::string RecoveryFolderPath() {
    return DataFolderPath() + "recovery/";
}

bool NoteRecordingStarted(std::time_t start) {
    // Truncated, so the note holds only the current recording's start; false when the write fails.
    std::ofstream note(TempFolderPath() + kStartedNote, std::ios::trunc);
    note << static_cast<long long>(start) << '\n';
    return static_cast<bool>(note.flush());
}

bool DescribeRecording(const std::string& folder, RecoveredRecording* recording) {
    RecoveredRecording found;
    found.folder = folder;
    PcmFormatNote back, mic, info;
    // folder must end in '/'. The loopback note decides a two-source recording; sides with
    // different channel counts are mixed to stereo (back 2, mic 1 gives 2), and the length is the
    // longer side's.
    if (ReadPcmFormatNote(folder + "back.pcm", &back)) {
        // The microphone side ran at the loopback side's rate; a side without a note (or one
        // that never opened) counts as empty.
        if (!ReadPcmFormatNote(folder + "mic.pcm", &mic)) mic = back;
        found.bothSides = true;
        found.format.sampleRate = back.rate;
        found.format.channels = back.channels != mic.channels ? 2 : back.channels;
        found.seconds = std::max(SecondsOf(folder + "back.pcm", back),
                                 SecondsOf(folder + "mic.pcm", mic));
    } else if (ReadPcmFormatNote(folder + "info.pcm", &info)) {
        found.format.sampleRate = info.rate;
        found.format.channels = info.channels;
        found.seconds = SecondsOf(folder + "info.pcm", info);
    } else {
        return false;
    }
    // A recording with no frames is not kept; `recording` may be null to only ask.
    if (found.seconds <= 0) return false;  // nothing came: nothing to keep
    found.startTime = StartTimeOf(folder);
    if (recording) *recording = found;
    return true;
}

bool TempHoldsUnfinishedRecording() {
    std::error_code error;
    const std::string temp = TempFolderPath();
    // The mark means this temp recording was exported already, so nothing needs keeping.
    return !fs::exists(temp + kExportedMark, error) && DescribeRecording(temp, nullptr);
}

bool MoveUnfinishedRecordingAside(std::string& error, std::string* movedTo) {
    if (!EnsureDataFolders(error)) return false;
    RecoveredRecording recording;
    const std::string temp = TempFolderPath();
    // The first check decides whether there is anything to move; the second fills in its
    // description.
    if (!TempHoldsUnfinishedRecording() || !DescribeRecording(temp, &recording)) return true;

    const std::string recovery = RecoveryFolderPath();
    // An existing recovery folder is fine; a new one is for the owner only.
    if (::mkdir(recovery.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create the folder " + recovery + ": " + std::strerror(errno);
        return false;
    }
    // The whole temp folder is renamed: one step, so the recording is never split, and a new
    // empty temp folder takes its place.
    const std::string name = StartFolderName(recording.startTime);
    std::string target = recovery + name;
    std::error_code exists;
    // Two recordings started within the same second get "-2", "-3", ... so neither is overwritten.
    for (int n = 2; fs::exists(target, exists); ++n) target = recovery + name + "-" + std::to_string(n);
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        error = "cannot move the unfinished recording in " + temp + " to " + target + ": " +
                std::strerror(errno);
        return false;
    }
    if (movedTo) *movedTo = target + "/";
    // Recreates the temp folder the rename took away.
    return EnsureDataFolders(error);
}

bool TakeUnfinishedRecordingFromTemp(std::string& error) {
    RecordingLock lock;
    // A recording holds the lock: temp/ is its own, running or exporting.
    if (!lock.Acquire()) return true;
    return MoveUnfinishedRecordingAside(error);
}

std::vector<RecoveredRecording> FindRecoveredRecordings() {
    std::vector<RecoveredRecording> found;
    std::error_code error;
    // The error_code form yields no entries when recovery/ is missing, so the list is then empty.
    for (const fs::directory_entry& entry : fs::directory_iterator(RecoveryFolderPath(), error)) {
        std::error_code kind;
        // Plain files and symbolic links are skipped; only real folders are described.
        if (!entry.is_directory(kind) || entry.is_symlink(kind)) continue;
        RecoveredRecording recording;
        const std::string folder = entry.path().string() + "/";
        if (!fs::exists(folder + kExportedMark, kind) && DescribeRecording(folder, &recording))
            found.push_back(recording);
    }
    // Oldest first; equal start times (or both 0 for undated ones) fall back to the folder name.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.startTime != b.startTime ? a.startTime < b.startTime : a.folder < b.folder;
    });
    return found;
}

bool DiscardRecoveredRecording(const RecoveredRecording& recording, std::string& error) {
    // Only a folder directly inside recovery/ is ever removed.
    if (!SameFolder(FolderOf(recording.folder.substr(0, recording.folder.size() - 1)),
                    RecoveryFolderPath())) {
        error = recording.folder + " is not a recovered recording";
        return false;
    }
    std::error_code failed;
    fs::remove_all(recording.folder, failed);
    if (failed) {
        error = "cannot delete " + recording.folder + ": " + failed.message();
        return false;
    }
    return true;
}

bool PrepareRecoveredExport(const RecoveredRecording& recording, const std::string& route,
                            const std::string& extension, std::int32_t kbps,
                            ExportRequest& request, std::string& error) {
    // A format the export would refuse is refused before any folder is made.
    if (const std::string problem = PcmFormatProblem(recording.format); !problem.empty()) {
        error = recording.folder + ": " + problem;
        return false;
    }
    const std::string folder = ExportFolderFor(route);
    if (!EnsureExportFolder(folder, error)) return false;
    request = ExportRequest{};
    request.job.outputPath =
        OutputPathFor(folder, RecordingBaseName(recording.startTime), extension);
    // For two sources this info.pcm is only made by the prepare step below.
    request.job.inputPath = recording.folder + "info.pcm";
    request.job.format = recording.format;
    request.kbps = kbps;
    request.keepExisting = true;
    if (recording.bothSides) {
        // As the recording's own export: align the sides, then mix them into info.pcm, made
        // afresh (an earlier export may have left part of a mix).
        const std::string dir = recording.folder;
        request.prepare = [dir](const ExportProgress& progress, std::string& why) {
            PcmFormatNote back, mic;
            if (!ReadPcmFormatNote(dir + "back.pcm", &back)) {
                why = "cannot read " + dir + "back.pcm.format";
                return false;
            }
            if (!ReadPcmFormatNote(dir + "mic.pcm", &mic)) mic = back;
            std::error_code ignored;
            // Any earlier, partial mix is removed so the mix starts from nothing.
            fs::remove(dir + "info.pcm", ignored);
            if (!AlignChannelFiles(dir + "back.pcm", back.channels, dir + "mic.pcm", mic.channels,
                                   back.rate, &why))
                return false;
            const int channels = back.channels != mic.channels ? 2 : back.channels;
            // Differing channel counts end as two channels, so both notes are rewritten to the
            // count the mix is given.
            if (back.channels != mic.channels) {
                WritePcmFormatNote(dir + "back.pcm", {2, back.rate});
                WritePcmFormatNote(dir + "mic.pcm", {2, back.rate});
            }
            if (!MixSideFiles(dir + "mic.pcm", dir + "back.pcm", dir + "info.pcm", progress, &why))
                return false;
            // The note is written only after the mix succeeded.
            WritePcmFormatNote(dir + "info.pcm", {channels, back.rate});
            return true;
        };
    }
    return true;
}

void NoteExportEnded(const ExportRequest& request, const ExportResult& result) {
    // After a failed export everything stays as it was, still recoverable.
    if (!result.success) return;
    const std::string folder = FolderOf(request.job.inputPath);
    if (folder.empty()) return;
    if (SameFolder(folder, TempFolderPath())) {
        // The mark holds the output path; the files stay until the next start clears temp/.
        std::ofstream mark(folder + kExportedMark, std::ios::trunc);
        mark << result.outputPath << '\n';
        return;
    }
    const std::string parent = FolderOf(folder.substr(0, folder.size() - 1));
    // Only a folder directly inside recovery/ is deleted; an input anywhere else is left alone.
    if (SameFolder(parent, RecoveryFolderPath())) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
}

std::string RecordingLengthText(double seconds) {
    // Negative lengths count as 0 and hours are not capped: 3725.4 seconds gives "01:02:05",
    // 360000 gives "100:00:00".
    const long long whole = std::llround(std::max(seconds, 0.0));
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
    return text;
}

std::string RecordingStartText(std::time_t start) {
    std::tm local{};
    char text[32] = "?";
    // "?" stands when the time cannot be converted to local time.
    if (localtime_r(&start, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}
