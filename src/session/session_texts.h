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
// The window's function bar while the recording runs: a standing warning, and for a few seconds
// what the capture did to keep going.
inline constexpr const char* kNoSoundText = "没有声音";
inline constexpr const char* kDeviceSwitchedText = "声音设备已切换";
inline constexpr const char* kReconnectedText = "声音服务已重新连接";
// The command line's lines for the same, on standard error.
inline constexpr const char* kNoSoundLine =
    "no sound: only silence has come for 5 s (is the microphone muted, or the wrong device "
    "chosen?); still recording";
inline constexpr const char* kSoundAgainLine = "sound is coming again";
inline constexpr const char* kClippingLine =
    "clipping: the sound reaches full scale; turn the input down";
inline constexpr const char* kClippingEndedLine = "no more clipping";
inline constexpr const char* kDeviceSwitchedLine =
    "the sound device changed; the recording goes on from the new one";
inline constexpr const char* kReconnectedLine =
    "the sound server connection was lost and made again; the recording goes on";

// After the stop, a recording that had gaps (a device change, the sound server gone for a
// while) says how long they were; they hold silence of that length.
std::string WindowGapText(double gapSeconds);
std::string CommandLineGapText(double gapSeconds);
