// The main window's warnings while recording, driven over the scripted sound host: the function
// bar's line ("没有声音") and clip light, and the floating window's clock in the warning colour
// while a warning stands; all of it gone after the stop.
#include <algorithm>
#include <string>

#include "app_test_env.h"
#include "dialog_answerer.h"
#include "scripted_host.h"
#include "ui/app/flownd.h"

namespace {

enum : DeviceIndex { kMicrophone = 0, kSpeakers = 1, kLoopback = 2 };

std::vector<AudioDeviceInfo> Devices() {
    return {InputDevice("Microphone", 1, 48000), OutputDevice("Speakers", 2, 48000),
            InputDevice("Speakers (loopback)", 2, 48000, kSpeakers)};
}

// 100 callbacks are one second at 48 kHz.
constexpr auto Silence = SilenceFill;
constexpr auto Speech = SpeechFill;
void Clipped(std::int16_t* s, std::size_t n, std::uint64_t first) {
    Speech(s, n, first);
    s[n - 1] = 32767;
}

class RecordingWarningsTest : public AppTest {};

bool ClipLightOn(const CMainDlg& dlg) {
    return dlg.FindChildByName(QStringLiteral("txt_clip"))->IsVisible();
}

// "#rrggbb"
std::string ClockColour(const CMainDlg& dlg) {
    const SWindow* clock = dlg.FloatingWindow()->FindChildByName(QStringLiteral("flow_time"));
    return clock->GetTextColor().name().toStdString();
}

}  // namespace

TEST_F(RecordingWarningsTest, FunctionBarAndFloatingClockShowTheWarningsAsTheyStandAndClear) {
    SaveChoices(0, 1, 0, OutputFolder());  // the microphone, wav
    ScriptedHost host(Devices(), kMicrophone, kSpeakers);
    CaptureEngine engine(host);
    auto dlg = OpenMainWindow(&engine);
    DialogAnswerer answers;
    PressKey(*dlg, Qt::Key_F7);
    ASSERT_TRUE(dlg->IsRecording()) << answers.Seen().size();
    AudioStream* microphone = host.streamOn(kMicrophone);
    ASSERT_NE(microphone, nullptr);
    const std::string white = "#ffffff";
    const std::string warning = "#d97706";  // the layout's warning colour
    // The clock's tick polls the session, as its timer does every 500 ms.
    auto tick = [&] { dlg->SendMessage(WM_TIMER, kClockTimerId); };

    struct Step {
        const char* what;
        int callbacks;
        SampleFill fill;
        const char* line;
        bool clipLight;
    };
    const Step steps[] = {
        {"speech", 100, Speech, "", false},
        {"4.99 s of silence", 499, Silence, "", false},
        {"5 s of silence", 1, Silence, "没有声音", false},
        {"a clip ends the silence", 1, Clipped, "", true},
        {"1.99 s after the clip", 199, Speech, "", true},
        {"2 s after the clip", 1, Speech, "", false},
        {"a clip, then silence", 1, Clipped, "", true},
        {"1.99 s of silence after the clip", 199, Silence, "", true},
        {"the clip light goes", 1, Silence, "", false},
        {"5 s of silence after the clip", 300, Silence, "没有声音", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_EQ(host.deliver(microphone, step.callbacks, step.fill), step.callbacks);
        tick();
        EXPECT_EQ(TextOf(*dlg, "txt_warning").toStdString(), step.line);
        EXPECT_EQ(ClipLightOn(*dlg), step.clipLight);
        const bool warned = *step.line || step.clipLight;
        EXPECT_EQ(ClockColour(*dlg), warned ? warning : white);
    }

    // The stop takes every warning away; the finished dialog has nothing to say of gaps.
    answers.Queue(QStringLiteral("btn_close"));
    PressKey(*dlg, Qt::Key_F8);
    EXPECT_EQ(TextOf(*dlg, "txt_warning").toStdString(), "");
    EXPECT_FALSE(ClipLightOn(*dlg));
    EXPECT_EQ(ClockColour(*dlg), white);
    ASSERT_TRUE(answers.WaitForDialogs(1, 30000));
    EXPECT_EQ(answers.Seen()[0].detail1.toStdString(), "录音已经完成！");
    EXPECT_EQ(answers.Seen()[0].detail2.toStdString(), "");
    dlg->DestroyWindow();
}
