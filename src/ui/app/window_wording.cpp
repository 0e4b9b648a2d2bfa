#include "ui/app/window_wording.h"

#include "settings/debug_trace.h"

namespace {

// The start of an English reason and its Chinese sentence; the first match wins, so longer
// starts stand before shorter ones that begin the same way.
struct Wording {
    const char* start;
    const char* chinese;
};
constexpr Wording kWordings[] = {
    {"no such capture device", "找不到所选的录音设备，它可能已被拔出或停用。"},
    {"invalid input device", "录音设备无法使用，请检查设备设置。"},
    {"invalid output device", "播放设备无法使用，请检查设备设置。"},
    {"invalid stream parameters", "录音设备不支持所需的声音格式。"},
    {"cannot create a sound server context", "无法连接声音服务。"},
    {"cannot start the sound server connection thread", "无法连接声音服务。"},
    {"cannot start PortAudio", "无法打开声音设备。"},
    {"cannot create the capture stream", "无法打开录音设备。"},
    {"cannot open the stream", "无法打开录音设备。"},
    {"cannot start the stream", "录音设备无法开始录音。"},
    {"cannot stop the stream", "录音设备无法正常停止。"},
    {"cannot create the folder", "无法创建文件夹，请检查输出目录的权限。"},
    {"cannot create a file in", "无法在输出目录中创建文件，请检查权限。"},
    {"cannot move the unfinished recording", "无法保存未完成的录音。"},
    {"cannot delete", "无法删除临时文件。"},
    {"cannot write", "写入文件失败，磁盘可能已满或不可写。"},
    {"cannot open", "无法打开文件。"},
    {"cannot replace", "无法替换已有的文件。"},
    {"cannot finish", "无法完成文件的写入。"},
    {"cannot bring", "无法转换声道。"},
    {"cannot set up the resampler", "无法转换采样率。"},
    {"cannot start the export thread", "无法开始导出。"},
    {"no container format for", "不支持这种输出格式。"},
    {"the FLAC encoder", "FLAC 编码失败。"},
    {"encoding", "编码失败。"},
    {"export interrupted", "导出被中断。"},
    {"out of memory", "内存不足。"},
    {"the output path is not valid UTF-8", "输出路径含有无效字符。"},
};

constexpr char kGeneralWording[] = "录音或导出时出错，详细信息已写入调试记录。";

// A reason in English begins with a Latin letter (it may name a path in Chinese); the
// window's own lines begin with Chinese, and a bare path with "/".
bool IsEnglishReason(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return false;
    const QChar first = trimmed.front();
    return (first >= u'a' && first <= u'z') || (first >= u'A' && first <= u'Z');
}

// What the reason names after its start ("cannot write /x/info.pcm: No space left" names
// "/x/info.pcm"): the text up to the system's own reason after the last ": ". Empty when it
// names nothing a user would know (a device number).
QString NamedObject(const QString& reason, int startLength) {
    QString rest = reason.mid(startLength).trimmed();
    if (const int colon = rest.lastIndexOf(QStringLiteral(": ")); colon >= 0) rest.truncate(colon);
    rest = rest.trimmed();
    if (rest.startsWith(u':')) return {};
    return rest.contains(u'/') ? rest : QString();
}

}  // namespace

QString WindowWording(const QString& reason) {
    if (!IsEnglishReason(reason)) return reason;
    DebugTrace("window message for: %s\n", reason.toUtf8().constData());
    const QString trimmed = reason.trimmed();
    for (const Wording& wording : kWordings) {
        const QLatin1String start(wording.start);
        if (!trimmed.startsWith(start, Qt::CaseInsensitive)) continue;
        QString sentence = QString::fromUtf8(wording.chinese);
        // The file or folder it concerns stays, so the user knows where to look.
        if (const QString object = NamedObject(trimmed, start.size()); !object.isEmpty()) {
            if (sentence.endsWith(u'。')) sentence.chop(1);
            sentence += QStringLiteral("：") + object;
        }
        return sentence;
    }
    return QString::fromUtf8(kGeneralWording);
}

QString WindowWording(const std::string& englishReason) {
    return WindowWording(QString::fromStdString(englishReason));
}
