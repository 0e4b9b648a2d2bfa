// Recovery of interrupted recordings: a recording that a crash, a kill or a failed export left
// in the temp folder is never deleted by the next start. It is moved aside, whole, into
// "<data>/Pelicap/recovery/<its start time>/", from where the window (at start) and
// `pelicap recover` export it as the recording's own export would have, or discard it.
//
// A recording in a folder is its raw side files with their ".format" notes ("info.pcm", or
// "back.pcm" and "mic.pcm" for a two-source recording), a "started" note with its start time,
// and, once its export has succeeded, an "exported" mark. Only a folder with sound and without
// that mark counts as unfinished.
//
// Threads: stateless; one control thread at a time (the window's or the command line's). The
// prepare step of a recovered export runs on the export's thread.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "export/export_run.h"

// DataFolderPath() + "recovery/".
std::string RecoveryFolderPath();

struct RecoveredRecording {
    std::string folder;       // ends in '/'
    std::time_t startTime = 0;
    bool bothSides = false;   // "back.pcm" and "mic.pcm", mixed at the export
    PcmFormat format;         // of the exported sound (after mixing)
    double seconds = 0;       // its length
};

// Writes the "started" note into the temp folder (the session, right after the capture
// started). False when it cannot be written (the folder's .format notes still date it).
bool NoteRecordingStarted(std::time_t start);

// Reads the recording in `folder` (ending in '/'). False when it holds none: no side file with
// its .format note, or no sound at all.
bool DescribeRecording(const std::string& folder, RecoveredRecording* recording);

// The temp folder holds a recording with sound whose export has not succeeded.
bool TempHoldsUnfinishedRecording();

// Moves the unfinished recording of the temp folder, whole, into a new folder of recovery/
// named after its start time; `movedTo` gets that folder. True when there was nothing to move
// or when it was moved; false with `error` set when it could not be (then it stays in temp/).
// The caller holds the recording lock, so that no recording writes temp/ meanwhile.
bool MoveUnfinishedRecordingAside(std::string& error, std::string* movedTo = nullptr);

// As MoveUnfinishedRecordingAside, when no recording holds the recording lock (right after a
// kill); with a recording running, temp/ is its own and nothing happens. False with `error`
// set when the move failed.
bool TakeUnfinishedRecordingFromTemp(std::string& error);

// The recordings in recovery/, oldest first.
std::vector<RecoveredRecording> FindRecoveredRecordings();

// Deletes a recovered recording's folder. False with `error` set when it could not.
bool DiscardRecoveredRecording(const RecoveredRecording& recording, std::string& error);

// The export request for `recording`: into ExportFolderFor(route) (created when missing), named
// after its start time as its own export would have been (the next free name when taken), with
// the format `extension` and `kbps`. A two-source recording is mixed first, in its folder.
// False with `error` set when the folder cannot be made or the format is not exportable.
bool PrepareRecoveredExport(const RecoveredRecording& recording, const std::string& route,
                            const std::string& extension, std::int32_t kbps,
                            ExportRequest& request, std::string& error);

// After an export: a successful one marks the temp folder's recording exported, or deletes the
// recovered recording it read. A failed one changes nothing, so the recording stays
// recoverable.
void NoteExportEnded(const ExportRequest& request, const ExportResult& result);

// "hh:mm:ss" of a length, and "YYYY-MM-DD hh:mm:ss" of a start time (local time).
std::string RecordingLengthText(double seconds);
std::string RecordingStartText(std::time_t start);
