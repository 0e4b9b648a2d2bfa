#include "session/session_texts.h"

#include <cstdio>

namespace {

struct ProblemTexts {
    SessionProblem problem;
    const char* message;  // the window's main line
    const char* detail;   // the window's detail line; null: the report's detail
    const char* line;     // the command line's text; null: the window's main line
};

// The window's texts are the ones its users know; where the window shows the system's reason,
// the command line says the same in English.
constexpr ProblemTexts kTexts[] = {
    {SessionProblem::FolderInvalid, "无效目录，请选择输出到文件夹位置", "", nullptr},
    {SessionProblem::ExportFolder, "无法开始录音！", nullptr, "cannot use the output folder"},
    {SessionProblem::BadBitRate, "无法开始录音！", nullptr, "the bit rate cannot be used"},
    {SessionProblem::NoMicrophone, "没有找到麦克风！", "", nullptr},
    {SessionProblem::NoLoopback, "没有找到扬声器！", "", nullptr},
    {SessionProblem::RecordingElsewhere, "另一个录音正在进行！", "请等它结束后再开始。",
     "another recording is in progress (in the window or another pelicap record); try again "
     "when it has finished"},
    {SessionProblem::CannotLock, "无法开始录音！", nullptr, "cannot take the recording lock"},
    {SessionProblem::CannotStart, "无法开始录音！", nullptr, "cannot start the recording"},
    {SessionProblem::NoSound, "请确认系统是否存在声音！", "", nullptr},
};

const ProblemTexts* TextsFor(SessionProblem problem) {
    for (const ProblemTexts& texts : kTexts)
        if (texts.problem == problem) return &texts;
    return nullptr;
}

}  // namespace

SessionMessage WindowMessageFor(const SessionReport& report) {
    const ProblemTexts* texts = TextsFor(report.problem);
    if (!texts) return {};
    return {texts->message, texts->detail ? texts->detail : report.detail, {}};
}

std::string CommandLineTextFor(const SessionReport& report) {
    const ProblemTexts* texts = TextsFor(report.problem);
    if (!texts) return {};
    std::string line = texts->line ? texts->line : texts->message;
    if (texts->line && !report.detail.empty()) line += ": " + report.detail;
    return line;
}

namespace {

static_assert(kNoSoundWarningSeconds == 5.0, "kNoSoundLine says 5 s");

// In tenths of a second; a gap shorter than that still shows, as 0.1.
std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds < 0.1 ? 0.1 : seconds);
    return text;
}

}  // namespace

std::string WindowGapText(double gapSeconds) {
    return "录音中有 " + Seconds(gapSeconds) + " 秒没有收到声音，已用静音补齐。";
}

std::string CommandLineGapText(double gapSeconds) {
    return Seconds(gapSeconds) +
           " s of the recording are silence put in while no sound came (a device change, or "
           "the sound server was away)";
}
