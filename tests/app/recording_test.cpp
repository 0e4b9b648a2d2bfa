// Whole recordings driven through the main window on the private PulseAudio server: the keys,
// the button looks of each state, the clock and bars, the export with its progress window, the
// finished dialog and the file; quitting during a recording; a failed export.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "app_test_env.h"
#include "decoded_audio.h"
#include "dialog_answerer.h"
#include "export/output_path.h"
#include "settings/music_folder.h"
#include "support/process.h"
#include "tone.h"
#include "ui/app/clock_text.h"
#include "ui/app/flownd.h"
#include "ui/app/level_meter.h"
#include "ui/dialogs/s_progress_dlg.h"
#include "ui/toolkit/s_progress.h"
#include "wav_length.h"

namespace {

constexpr int kToneHz = 1000;

// Plays a tone into the given sinks of the private server while the test drives the window.
class TonePlayer {
public:
    TonePlayer(const std::string& folder, const std::vector<std::string>& sinks, double seconds) {
        for (const std::string& sink : sinks) {
            const std::string wav = folder + "/" + sink + "-tone.wav";
            EXPECT_TRUE(
                WriteToneWav(wav, kToneHz, seconds, sink == "mic_feed" ? 1 : 2, 48000, 8000));
            threads_.emplace_back([wav, sink] {
                RunProcess({"/usr/bin/paplay", "-d", sink, wav}, {}, 30);
            });
        }
    }
    ~TonePlayer() {
        for (std::thread& thread : threads_) thread.join();
    }

private:
    std::vector<std::thread> threads_;
};

std::vector<QString> ExportedFiles(const std::string& route) {
    const QDir folder(QString::fromStdString(route) + u'/' + QString::fromUtf8(kExportSubfolder));
    std::vector<QString> files;
    for (const QFileInfo& info : folder.entryInfoList(QDir::Files | QDir::Hidden))
        files.push_back(info.absoluteFilePath());
    return files;
}

std::vector<int> BarValues(const SHostWnd& wnd) {
    std::vector<int> values;
    for (const char* name : kBarNames)
        values.push_back(wnd.FindChildByName2<SProgress>(QString::fromLatin1(name))->GetValue());
    return values;
}

class RecordingTest : public AppTest {
protected:
    void SetUp() override {
        if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the test sound server fixture";
        AppTest::SetUp();
    }
    // A WAV recording from the microphone into OutputFolder(), running for `ms` milliseconds
    // (the caller plays the tone and answers the dialogs).
    std::unique_ptr<CMainDlg> StartMicrophoneRecording(int ms) {
        SaveChoices(0, 1, 0, OutputFolder());
        auto dlg = OpenMainWindow();
        Spin(300);
        PressKey(*dlg, Qt::Key_F7);
        if (dlg->IsRecording()) Spin(ms);
        return dlg;
    }
};

}  // namespace

TEST_F(RecordingTest, WholeRecordingInEachSourceMode) {
    struct Mode {
        int select;
        const char* name;
        std::vector<std::string> sinks;
    };
    const Mode modes[] = {
        {0, "microphone", {"mic_feed"}},
        {1, "playback", {"speakers"}},
        {2, "both", {"speakers", "mic_feed"}},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        const std::string route = home.File(std::string("out-") + mode.name);
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(route)));
        SaveChoices(mode.select, 1, 0, route);  // wav
        opened.clear();
        auto dlg = OpenMainWindow();
        DialogAnswerer answers;
        TonePlayer tone(home.Path(), mode.sinks, 6.0);
        Spin(400);

        QElapsedTimer wall;
        wall.start();
        PressKey(*dlg, Qt::Key_F7);
        ASSERT_TRUE(dlg->IsRecording()) << "no dialog expected: " << answers.Seen().size();
        CaptureStatus& status = dlg->Engine().status();
        EXPECT_EQ(SkinOf(*dlg, "btn_record").toStdString(), "skin.btn.stop");
        EXPECT_EQ(TextOf(*dlg, "txt_play").toStdString(), "停止(F8)");
        EXPECT_TRUE(IsEnabled(*dlg, "btn_play"));
        EXPECT_FALSE(IsEnabled(*dlg, "com_type"));
        EXPECT_EQ(SkinOf(*dlg->FloatingWindow(), "flow_start").toStdString(), "_skin.flow.pause");
        PressKey(*dlg, Qt::Key_F7);  // F7 while recording does nothing
        EXPECT_TRUE(dlg->IsRecording());
        ASSERT_TRUE(SpinUntil([&] { return status.elapsedSeconds >= 1.0; }, 10000));
        Spin(600);  // one more clock tick
        EXPECT_EQ(TextOf(*dlg, "tex_1"), FormatClock(SplitClock(status.elapsedSeconds)));
        EXPECT_NE(TextOf(*dlg, "tex_1").toStdString(), "00:00:00");
        EXPECT_EQ(TextOf(*dlg->FloatingWindow(), "flow_time"), TextOf(*dlg, "tex_1"));
        // The tray icon shows the recording and its tip the elapsed time.
        EXPECT_TRUE(dlg->TrayIcon().ShowsRecordingIcon());
        EXPECT_TRUE(dlg->TrayIcon().ToolTip().contains(TextOf(*dlg, "tex_1")))
            << dlg->TrayIcon().ToolTip().toStdString();

        PressKey(*dlg, Qt::Key_F9);
        EXPECT_FALSE(dlg->IsRunning());
        EXPECT_EQ(SkinOf(*dlg, "btn_play").toStdString(), "skin.btn.continue");
        EXPECT_EQ(TextOf(*dlg, "txt_pause").toStdString(), "继续(F9)");
        EXPECT_EQ(SkinOf(*dlg, "btn_record").toStdString(), "skin.btn.stop");
        EXPECT_EQ(SkinOf(*dlg->FloatingWindow(), "flow_start").toStdString(), "_skin.flow.start");
        Spin(200);
        const double pausedAt = status.elapsedSeconds;
        const std::vector<int> frozenBars = BarValues(*dlg);
        Spin(1000);
        EXPECT_EQ(status.elapsedSeconds, pausedAt) << "the clock stands still";
        EXPECT_EQ(BarValues(*dlg), frozenBars) << "the bars freeze while paused";

        // The floating window's button continues.
        dlg->FloatingWindow()->FindChildByName(QStringLiteral("flow_start"))->Click();
        EXPECT_TRUE(dlg->IsRunning());
        EXPECT_EQ(SkinOf(*dlg, "btn_play").toStdString(), "_skin.btn.pause");
        EXPECT_EQ(TextOf(*dlg, "txt_pause").toStdString(), "暂停(F9)");
        ASSERT_TRUE(SpinUntil([&] { return status.elapsedSeconds >= pausedAt + 1.0; }, 10000));
        const double recorded = status.elapsedSeconds;
        const double wallSeconds = wall.elapsed() / 1000.0;

        answers.Queue(QStringLiteral("btn_dir_cancel"));  // the single button: reveal the file
        PressKey(*dlg, Qt::Key_F8);
        EXPECT_FALSE(dlg->IsRecording());
        // While the export reads the temporary files, nothing starts a new recording.
        PressKey(*dlg, Qt::Key_F7);
        dlg->FindChildByName(QStringLiteral("btn_record"))->Click();
        dlg->FloatingWindow()->FindChildByName(QStringLiteral("flow_start"))->Click();
        EXPECT_FALSE(dlg->IsRecording());
        EXPECT_EQ(SkinOf(*dlg, "btn_record").toStdString(), "skin.btn.stop");
        // ... and the record and pause buttons look it: disabled until the export ends.
        EXPECT_FALSE(IsEnabled(*dlg, "btn_record"));
        EXPECT_FALSE(IsEnabled(*dlg, "btn_play"));

        ASSERT_TRUE(answers.WaitForDialogs(1, 30000));
        const SeenDialog& done = answers.Seen()[0];
        EXPECT_EQ(done.title.toStdString(), "提示");
        EXPECT_EQ(done.detail1.toStdString(), "录音已经完成！");
        EXPECT_EQ(done.visibleButtons.join(u',').toStdString(), "前往录音文件位置");
        EXPECT_EQ(TextOf(*dlg->ProgressWindow(), "ui_txt_progress").toStdString(), "100%");
        EXPECT_FALSE(dlg->ProgressWindow()->isVisible());

        // Back to idle.
        EXPECT_EQ(SkinOf(*dlg, "btn_record").toStdString(), "skin.btn.start");
        EXPECT_EQ(TextOf(*dlg, "txt_play").toStdString(), "开始(F7)");
        EXPECT_FALSE(IsEnabled(*dlg, "btn_play"));
        EXPECT_TRUE(IsEnabled(*dlg, "btn_record"));
        EXPECT_FALSE(dlg->TrayIcon().ShowsRecordingIcon());
        EXPECT_TRUE(IsEnabled(*dlg, "com_type"));
        EXPECT_EQ(TextOf(*dlg, "tex_1").toStdString(), "00:00:00");
        EXPECT_EQ(TextOf(*dlg->FloatingWindow(), "flow_time").toStdString(), "00:00:00");
        EXPECT_EQ(BarValues(*dlg),
                  std::vector<int>(kBarLayoutValues.begin(), kBarLayoutValues.end()));

        const std::vector<QString> files = ExportedFiles(route);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0], dlg->OutputPath());
        EXPECT_TRUE(QFileInfo(files[0]).fileName().startsWith(u"pelicap_"));
        EXPECT_TRUE(files[0].endsWith(u".wav"));
        // Revealing the file: without a file manager on the bus, its folder opens.
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].toLocalFile(), QFileInfo(files[0]).absolutePath());

        const WavContent wav = ReadWav(files[0].toStdString());
        ASSERT_TRUE(wav.ok);
        EXPECT_EQ(wav.rate, 48000);
        // What the clock counted is in the file; the 1.2 s of pause are not.
        EXPECT_NEAR(wav.Seconds(), recorded, 0.25);
        EXPECT_LT(wav.Seconds(), wallSeconds - 1.0);
        EXPECT_GT(wav.Seconds(), 1.8);
        EXPECT_GT(ToneAmplitude(wav.samples, wav.channels, 0, wav.rate, kToneHz), 1000)
            << "the tone is in the file";
        dlg->DestroyWindow();
    }
}

TEST_F(RecordingTest, QuittingDuringARecordingExportsItFirst) {
    DialogAnswerer answers;
    TonePlayer tone(home.Path(), {"mic_feed"}, 3.0);
    auto dlg = StartMicrophoneRecording(1200);
    ASSERT_TRUE(dlg->IsRecording());
    const double recorded = dlg->Engine().status().elapsedSeconds;
    EXPECT_GT(recorded, 0.5);
    dlg->SendMessage(WM_COMMAND, kMenuExit);  // the tray menu's "退出"
    EXPECT_TRUE(dlg->ExitPending());
    ASSERT_TRUE(SpinUntil([&] { return !dlg->IsWindow(); }, 30000));
    EXPECT_TRUE(answers.Seen().empty()) << answers.Seen()[0].message.toStdString();
    const std::vector<QString> files = ExportedFiles(OutputFolder());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NEAR(ReadWav(files[0].toStdString()).Seconds(), recorded, 0.25);
}

TEST_F(RecordingTest, AFailedExportIsReportedWithItsReason) {
    DialogAnswerer answers;
    TonePlayer tone(home.Path(), {"mic_feed"}, 2.0);
    auto dlg = StartMicrophoneRecording(800);
    ASSERT_TRUE(dlg->IsRecording());
    // A file where the export folder should go: the export cannot create its folder. (The
    // encoding while recording made the folder at the start, with its partial file; it goes.)
    QDir(QString::fromStdString(OutputFolder() + "/" + kExportSubfolder)).removeRecursively();
    ASSERT_TRUE(WriteFileText(OutputFolder() + "/" + kExportSubfolder, "in the way"));
    answers.Queue(QStringLiteral("btn_dir_ok"));
    PressKey(*dlg, Qt::Key_F8);
    ASSERT_TRUE(answers.WaitForDialogs(1, 30000));
    const SeenDialog& seen = answers.Seen()[0];
    EXPECT_EQ(seen.title.toStdString(), "提示");
    EXPECT_EQ(seen.message.toStdString(), "导出失败！");
    EXPECT_FALSE(seen.detail1.isEmpty());
    // The reason in Chinese words, naming the folder; the English one went to the trace only.
    EXPECT_TRUE(seen.detail1.startsWith(QStringLiteral("无法创建文件夹")))
        << seen.detail1.toStdString();
    EXPECT_FALSE(seen.detail1.contains(QRegularExpression(QStringLiteral("[Cc]annot|Not a dir"))))
        << seen.detail1.toStdString();
    EXPECT_TRUE(seen.detail1.contains(QString::fromUtf8(kExportSubfolder)))
        << seen.detail1.toStdString();
    EXPECT_TRUE(seen.detail2.contains(u"temp")) << seen.detail2.toStdString();
    Spin(200);
    EXPECT_EQ(answers.Seen().size(), 1u) << "no \"finished\" message after a failure";
    EXPECT_EQ(SkinOf(*dlg, "btn_record").toStdString(), "skin.btn.start");
    EXPECT_FALSE(dlg->IsExporting());
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(dlg->ExportFailed()) << "a quit now ends with a failure code";
    dlg->DestroyWindow();
}

// The output folder is checked before the capture starts, not after the recording.
TEST_F(RecordingTest, AnUnusableExportFolderIsReportedBeforeRecording) {
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(OutputFolder())));
    ASSERT_TRUE(WriteFileText(OutputFolder() + "/" + kExportSubfolder, "in the way"));
    SaveChoices(0, 1, 0, OutputFolder());
    auto dlg = OpenMainWindow();
    DialogAnswerer answers;
    answers.Queue(QStringLiteral("btn_dir_ok"));
    PressKey(*dlg, Qt::Key_F7);
    ASSERT_TRUE(answers.WaitForDialogs(1, 10000));
    EXPECT_EQ(answers.Seen()[0].message.toStdString(), "无法开始录音！");
    EXPECT_TRUE(answers.Seen()[0].detail1.contains(QString::fromUtf8(kExportSubfolder)))
        << answers.Seen()[0].detail1.toStdString();
    EXPECT_FALSE(dlg->IsRecording());
    EXPECT_EQ(SkinOf(*dlg, "btn_record").toStdString(), "skin.btn.start");
    EXPECT_TRUE(IsEnabled(*dlg, "com_type"));
    dlg->DestroyWindow();
}

TEST_F(RecordingTest, NewUserRecordsWithTheDefaults) {
    // Nothing saved: the music folder, mp3 at 128 kbit/s, the microphone.
    const std::string music = DefaultMusicFolder();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(music)));
    auto dlg = OpenMainWindow();
    DialogAnswerer answers;
    TonePlayer tone(home.Path(), {"mic_feed"}, 3.0);
    Spin(300);
    PressKey(*dlg, Qt::Key_F7);
    ASSERT_TRUE(dlg->IsRecording()) << answers.Seen().size();
    ASSERT_TRUE(SpinUntil([&] { return dlg->Engine().status().elapsedSeconds >= 1.5; }, 10000));
    answers.Queue(QStringLiteral("btn_close"));  // closed: the file manager stays shut
    PressKey(*dlg, Qt::Key_F8);
    ASSERT_TRUE(answers.WaitForDialogs(1, 30000));
    EXPECT_EQ(answers.Seen()[0].detail1.toStdString(), "录音已经完成！");
    EXPECT_TRUE(opened.empty());

    const std::vector<QString> files = ExportedFiles(music);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].endsWith(u".mp3"));
    const DecodedAudio decoded = DecodeAudioFile(files[0].toStdString());
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.codec, "mp3");
    EXPECT_NEAR(decoded.bitRate, 128000, 8000);
    EXPECT_NEAR(static_cast<double>(decoded.Frames()) / decoded.sampleRate, 1.5, 0.4);
    EXPECT_GT(ToneAmplitude(decoded.samples, decoded.channels, 0, decoded.sampleRate, kToneHz),
              1000);
    dlg->DestroyWindow();
}

TEST_F(RecordingTest, AWriteErrorDuringTheCaptureIsReported) {
    DialogAnswerer answers;
    TonePlayer tone(home.Path(), {"mic_feed"}, 2.0);
    auto dlg = StartMicrophoneRecording(800);
    ASSERT_TRUE(dlg->IsRecording());
    // Something takes the recording's place: the last block cannot be appended at the stop.
    const QString recording = QString::fromStdString(dlg->Engine().recordingPath());
    QFile::remove(recording);
    ASSERT_TRUE(QDir().mkpath(recording));
    PressKey(*dlg, Qt::Key_F8);
    ASSERT_TRUE(answers.WaitForDialogs(2, 30000));
    EXPECT_EQ(answers.Seen()[0].title.toStdString(), "提示");
    EXPECT_EQ(answers.Seen()[0].message.toStdString(), "导出失败！");
    EXPECT_TRUE(answers.Seen()[0].detail1.contains(u"info.pcm"))
        << answers.Seen()[0].detail1.toStdString();
    // With nothing of it on disk, the export has nothing to read either.
    EXPECT_EQ(answers.Seen()[1].message.toStdString(), "导出失败！");
    EXPECT_TRUE(answers.Seen()[1].detail2.startsWith(u"录音仍在临时文件夹"))
        << answers.Seen()[1].detail2.toStdString();
    EXPECT_FALSE(dlg->IsExporting());
    EXPECT_EQ(SkinOf(*dlg, "btn_record").toStdString(), "skin.btn.start");
    dlg->DestroyWindow();
}
