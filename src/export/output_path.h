// Where a recording's output file goes and what it is called.
//
// The output folder is the chosen folder with the export sub-folder appended (unless the text
// already names it), doubled separators collapsed; the file is named after the recording's start
// time with the format's extension; the quality index gives the bit rate.
//
// Threads: stateless; any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

inline constexpr const char* kExportSubfolder = "Zarvo电脑录音导出的文件";

// The output folder for the folder text `route` (without a trailing '/').
std::string ExportFolderFor(const std::string& route);

// Creates `folder` with its parents unless it is a directory. False with `error` set when it
// cannot be created.
bool EnsureExportFolder(const std::string& folder, std::string& error);

// "pelicap_YYYY-MM-DD-hh-mm-ss" from the local time at `start`; when the time cannot be
// converted, the date fields are 0 and the time fields -1.
std::string RecordingBaseName(std::time_t start);

// folder + "/" + baseName + "." + extension.
std::string OutputPathFor(const std::string& folder, const std::string& baseName,
                          const std::string& extension);

// The bit rate in kbit/s for a quality index: (index + 1) × 64.
std::int32_t QualityKbps(std::int32_t qualityIndex);
