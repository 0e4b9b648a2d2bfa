// A recording that never got its export — `pelicap record` killed with SIGKILL on the private
// PulseAudio server — is offered by the next window, and "恢复" exports it with the tone that
// was captured up to the kill.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QDir>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app_test_env.h"
#include "dialog_answerer.h"
#include "export/output_path.h"
#include "support/process.h"
#include "tone.h"
#include "wav_length.h"

extern char** environ;

namespace {

constexpr int kToneHz = 1000;

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

class RecoveryOfferTest : public AppTest {
protected:
    void SetUp() override {
        if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the test sound server fixture";
        AppTest::SetUp();
    }
};

}  // namespace

TEST_F(RecoveryOfferTest, AKilledRecordingIsOfferedAndSavedByTheNextWindow) {
    SaveChoices(0, 1, 0, OutputFolder());  // microphone, wav
    const std::string tone = home.File("tone.wav");
    ASSERT_TRUE(WriteToneWav(tone, kToneHz, 8.0, 1, 48000, 8000));
    const pid_t player = Spawn({"/usr/bin/paplay", "-d", "mic_feed", tone});
    ASSERT_GT(player, 0);
    // The child inherits this test's home, so its temp folder is the one the window looks at.
    const pid_t recorder = Spawn({BinFolder() + "/pelicap", "record", "--source", "mic",
                                  "--format", "wav", "--out", home.File("elsewhere")});
    ASSERT_GT(recorder, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    kill(recorder, SIGKILL);
    ASSERT_EQ(waitpid(recorder, nullptr, 0), recorder);
    kill(player, SIGTERM);
    waitpid(player, nullptr, 0);

    DialogAnswerer answers;
    answers.Queue(QStringLiteral("btn_dir_ok"));  // "恢复"
    answers.Queue(QStringLiteral("btn_close"));   // the finished message: nothing more
    auto dlg = OpenMainWindow();
    ASSERT_TRUE(answers.WaitForDialogs(2, 30000)) << answers.Seen().size();
    EXPECT_EQ(answers.Seen()[0].message.toStdString(), "发现未完成的录音");
    EXPECT_FALSE(answers.Seen()[0].detail1.isEmpty());
    EXPECT_EQ(answers.Seen()[1].detail1.toStdString(), "录音已经完成！");

    const QDir folder(QString::fromStdString(OutputFolder()) + u'/' +
                      QString::fromUtf8(kExportSubfolder));
    const QStringList files = folder.entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(u',').toStdString();
    const WavContent wav = ReadWav(folder.filePath(files[0]).toStdString());
    ASSERT_TRUE(wav.ok);
    // Recorded for about 3.5 s before the kill; the writer keeps all but the last half second.
    EXPECT_GT(wav.Seconds(), 2.0);
    EXPECT_LT(wav.Seconds(), 4.0);
    EXPECT_GT(ToneAmplitude(wav.samples, wav.channels, 0, wav.rate, kToneHz), 1000);
    dlg->DestroyWindow();

    // Saved: the next window offers nothing.
    answers.Clear();
    auto again = OpenMainWindow();
    Spin(500);
    EXPECT_TRUE(answers.Seen().empty());
    again->DestroyWindow();
}
