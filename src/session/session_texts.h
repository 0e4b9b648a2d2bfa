// The texts of a recording session's problems, in one place for both front ends.
//
// The window shows a problem as a message dialog with up to two detail lines; the command line
// prints one line on standard error (the window's own Chinese text where the user knows it from
// the window, else an English sentence with the system's reason).
//
// Threads: stateless; any thread.
#pragma once

#include <string>

#include "session/recording_session.h"

struct SessionMessage {
    std::string message;  // the dialog's main line
    std::string detail1;
    std::string detail2;
};

SessionMessage WindowMessageFor(const SessionReport& report);
std::string CommandLineTextFor(const SessionReport& report);

// Texts of the recording's end that both front ends show.
inline constexpr const char* kRecordingFinishedText = "录音已经完成！";
inline constexpr const char* kExportFailedText = "导出失败！";
inline constexpr const char* kPartWrittenText = "已写入的部分已经导出。";
// Told while the recording runs.
inline constexpr const char* kWriteFailedText = "录音写入失败！";
inline constexpr const char* kCaptureLostText = "录音已中断！";
inline constexpr const char* kExportedAtStopText = "停止后将导出已经录下的部分。";
