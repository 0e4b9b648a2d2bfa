// Devices that change between two recordings in the window: each start finds the devices
// afresh and the file says the rate the sound was really recorded at. Driven on the private
// PulseAudio server, whose set-up every test restores at its end.
#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <thread>

#include "app_test_env.h"
#include "dialog_answerer.h"
#include "export/output_path.h"
#include "support/process.h"
#include "support/sound_server.h"
#include "tone.h"
#include "wav_length.h"

namespace {

constexpr int kToneHz = 1000;

class DeviceChangeTest : public AppTest {
protected:
    void SetUp() override {
        if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the test sound server fixture";
        AppTest::SetUp();
        SaveChoices(0, 1, 0, OutputFolder());  // microphone, wav
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(OutputFolder())));
    }

    // One recording of about 1.5 s with a tone played into `sink`, through F7 and F8; the
    // finished message is closed. Returns the new file, and the seconds the clock counted.
    WavContent RecordOnce(CMainDlg& dlg, const std::string& sink, double& recorded) {
        DialogAnswerer answers;
        WavContent wav;
        {
            TonePlayer tone(home.Path(), sink, 4.0);
            Spin(300);
            PressKey(dlg, Qt::Key_F7);
            EXPECT_TRUE(dlg.IsRecording())
                << "unexpected dialog: "
                << (answers.Seen().empty() ? std::string()
                                           : answers.Seen()[0].message.toStdString());
            if (!dlg.IsRecording()) return wav;
            EXPECT_TRUE(
                SpinUntil([&] { return dlg.Engine().status().elapsedSeconds >= 1.5; }, 10000));
            recorded = dlg.Engine().status().elapsedSeconds;
            answers.Queue(QStringLiteral("btn_close"));
            PressKey(dlg, Qt::Key_F8);
            EXPECT_TRUE(answers.WaitForDialogs(1, 30000));
        }
        if (answers.Seen().size() != 1) return wav;
        EXPECT_EQ(answers.Seen()[0].detail1.toStdString(), "录音已经完成！");
        return ReadWav(dlg.OutputPath().toStdString());
    }

    // Plays a 1 kHz tone into one sink for the length of a recording.
    class TonePlayer {
    public:
        TonePlayer(const std::string& folder, const std::string& sink, double seconds) {
            const std::string wav = folder + "/" + sink + "-tone.wav";
            EXPECT_TRUE(WriteToneWav(wav, kToneHz, seconds, 1, 48000, 8000));
            thread_ = std::thread([wav, sink] {
                RunProcess({"/usr/bin/paplay", "-d", sink, wav}, {}, 30);
            });
        }
        ~TonePlayer() { thread_.join(); }

    private:
        std::thread thread_;
    };

    // The file holds what the clock counted, at its own rate, with the tone at its pitch.
    static void ExpectTrueToTime(const WavContent& wav, double recorded, int rate) {
        ASSERT_TRUE(wav.ok);
        EXPECT_EQ(wav.rate, rate);
        EXPECT_NEAR(wav.Seconds(), recorded, 0.25);
        EXPECT_GT(ToneAmplitude(wav.samples, wav.channels, 0, wav.rate, kToneHz), 1000)
            << "the tone is in the file at its own pitch";
    }
};

}  // namespace

// The microphone comes back at 44.1 kHz between two recordings (as when its settings change):
// the second file is written at 44.1 kHz, not at the rate the window found when it opened.
TEST_F(DeviceChangeTest, ARateChangeBetweenRecordingsGivesAFileAtTheNewRate) {
    ServerChanges server;
    auto dlg = OpenMainWindow();
    double recorded = 0;
    const WavContent first = RecordOnce(*dlg, "mic_feed", recorded);
    ExpectTrueToTime(first, recorded, 48000);

    // While the microphone is reloaded, an explicit stand-in keeps the default source off the
    // monitors: the server would otherwise move the start script's monitor readers along with
    // a default that changes by itself.
    ASSERT_FALSE(server.Load({"module-null-source", "source_name=standby"}).empty());
    ASSERT_TRUE(Pactl({"set-default-source", "standby"}));
    server.Undo({"set-default-source", "microphone"});
    // As the server's start script does, so the new microphone's first sound comes at once
    // (an idle null sink otherwise renders about 2 s ahead of a new reader).
    server.Undo({"suspend-sink", "mic_feed", "0"});
    server.Undo({"suspend-sink", "mic_feed", "1"});
    std::vector<std::string> reload = {"load-module"};
    reload.insert(reload.end(), kMicrophoneModule.begin(), kMicrophoneModule.end());
    server.Undo(reload);
    const std::string original = ModuleWith("source_name=microphone");
    ASSERT_FALSE(original.empty());
    server.Unload(original);
    std::vector<std::string> slower = kMicrophoneModule;
    slower.push_back("rate=44100");
    ASSERT_FALSE(server.Load(slower).empty());
    server.Undo({"set-default-source", "standby"});
    ASSERT_TRUE(Pactl({"set-default-source", "microphone"}));

    const WavContent second = RecordOnce(*dlg, "mic_feed", recorded);
    ExpectTrueToTime(second, recorded, 44100);
    dlg->DestroyWindow();
}

// A USB microphone recorded once, then unplugged while a headset comes: the list shifts, and
// the old index names another device. The next start records the microphone now in use.
TEST_F(DeviceChangeTest, ADeviceRemovedAndAnotherAddedBetweenRecordings) {
    ServerChanges server;
    const std::string feed =
        server.Load({"module-null-sink", "sink_name=usb_feed", "channels=1", "rate=44100",
                     "sink_properties=device.description=UsbFeed"});
    const std::string usb =
        server.Load({"module-remap-source", "source_name=usb_mic", "master=usb_feed.monitor",
                     "channels=1", "channel_map=mono", "master_channel_map=mono",
                     "source_properties=device.description=UsbMicrophone"});
    ASSERT_FALSE(feed.empty());
    ASSERT_FALSE(usb.empty());
    server.Undo({"set-default-source", "microphone"});
    ASSERT_TRUE(Pactl({"set-default-source", "usb_mic"}));

    auto dlg = OpenMainWindow();
    double recorded = 0;
    const WavContent first = RecordOnce(*dlg, "usb_feed", recorded);
    ExpectTrueToTime(first, recorded, 44100);

    server.Unload(usb);
    server.Unload(feed);
    ASSERT_TRUE(Pactl({"set-default-source", "microphone"}));
    ASSERT_FALSE(server
                     .Load({"module-null-sink", "sink_name=headset", "channels=2", "rate=44100",
                            "sink_properties=device.description=Headset"})
                     .empty());

    const WavContent second = RecordOnce(*dlg, "mic_feed", recorded);
    ExpectTrueToTime(second, recorded, 48000);
    const QDir folder(QString::fromStdString(OutputFolder()) + u'/' +
                      QString::fromUtf8(kExportSubfolder));
    EXPECT_EQ(folder.entryList(QDir::Files).size(), 2);
    dlg->DestroyWindow();
}

// The default output changes in the middle of a recording of the computer's sound: the window
// says so in its function bar, and the file holds the first sink's tone before the change and
// the second sink's after it, as long as the clock counted.
TEST_F(DeviceChangeTest, ADefaultOutputChangeWhileRecordingIsFollowedAndShown) {
    SaveChoices(1, 1, 0, OutputFolder());  // the computer's sound, wav
    ServerChanges server;
    ASSERT_FALSE(server
                     .Load({"module-null-sink", "sink_name=headphones", "channels=2", "rate=48000",
                            "sink_properties=device.description=Headphones"})
                     .empty());
    server.Undo({"set-default-sink", "speakers"});
    LowLatencyReader reader("headphones");
    // A tone of `seconds` into `sink`, played on a thread of its own.
    auto play = [this](const std::string& sink, double frequency, double seconds) {
        const std::string wav = home.File(sink + "-switch.wav");
        EXPECT_TRUE(WriteToneWav(wav, frequency, seconds, 2, 48000, 8000));
        return std::thread([wav, sink] {
            RunProcess({"/usr/bin/paplay", "-d", sink, wav}, {}, 30);
        });
    };

    // A 20 s recording whose default output changes at 10 s.
    constexpr double kSwitchAt = 10, kLength = 20;
    auto dlg = OpenMainWindow();
    DialogAnswerer answers;
    std::thread before = play("speakers", 1000, kSwitchAt + 0.2);
    Spin(300);
    PressKey(*dlg, Qt::Key_F7);
    ASSERT_TRUE(dlg->IsRecording());
    EXPECT_TRUE(SpinUntil([&] { return dlg->Engine().status().elapsedSeconds >= kSwitchAt; },
                          kSwitchAt * 1000 + 5000));
    before.join();
    const double switchedAt = dlg->Engine().status().elapsedSeconds;
    ASSERT_TRUE(Pactl({"set-default-sink", "headphones"}));
    EXPECT_TRUE(SpinUntil(
        [&] { return TextOf(*dlg, "txt_warning").toStdString() == "声音设备已切换"; }, 5000));
    std::thread after = play("headphones", 1500, kLength - switchedAt);
    EXPECT_TRUE(SpinUntil([&] { return dlg->Engine().status().elapsedSeconds >= kLength; },
                          (kLength - kSwitchAt) * 1000 + 5000));
    const double recorded = dlg->Engine().status().elapsedSeconds;
    answers.Queue(QStringLiteral("btn_close"));
    PressKey(*dlg, Qt::Key_F8);
    after.join();
    ASSERT_TRUE(answers.WaitForDialogs(1, 30000));

    const WavContent wav = ReadWav(dlg->OutputPath().toStdString());
    ASSERT_TRUE(wav.ok);
    EXPECT_NEAR(wav.Seconds(), recorded, 0.1);
    EXPECT_NEAR(wav.Seconds(), kLength, 0.1);
    const auto split = static_cast<std::size_t>(switchedAt * wav.rate) * wav.channels;
    const std::vector<std::int16_t> first(wav.samples.begin(),
                                          wav.samples.begin() + static_cast<std::ptrdiff_t>(split));
    const std::vector<std::int16_t> second(
        wav.samples.begin() + static_cast<std::ptrdiff_t>(split) + wav.rate * wav.channels / 2,
        wav.samples.end());
    EXPECT_GT(ToneAmplitude(first, wav.channels, 0, wav.rate, 1000), 4000);
    EXPECT_LT(ToneAmplitude(first, wav.channels, 0, wav.rate, 1500), 400);
    EXPECT_GT(ToneAmplitude(second, wav.channels, 0, wav.rate, 1500), 4000);
    EXPECT_LT(ToneAmplitude(second, wav.channels, 0, wav.rate, 1000), 400);
    dlg->DestroyWindow();
}
