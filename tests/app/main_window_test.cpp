// The main window and the floating window without a recording: layout, the maximised and
// restored layouts, the quality lists, the saved choices, the close flow, the checks before a
// recording, the clock, the tray icon and the floating window's actions.
#include <QFile>
#include <QRegularExpression>

#include "app_test_env.h"
#include "dialog_answerer.h"
#include "scripted_host.h"
#include "settings/app_profile.h"
#include "settings/music_folder.h"
#include "settings/recording_lock.h"
#include "settings/settings_store.h"
#include "ui/app/flownd.h"
#include "ui/app/level_meter.h"
#include "ui/app/update_commands.h"
#include "ui/app/window_export.h"
#include "ui/app/window_wording.h"
#include "ui/dialogs/s_progress_dlg.h"
#include "ui/toolkit/s_application.h"
#include "ui/toolkit/s_combo_box.h"
#include "ui/toolkit/s_progress.h"

namespace {

// Callers use the result without a null check, so every name passed here must be a combo box in
// the layout.
SComboBox* Combo(const SHostWnd& wnd, const char* name) {
    return wnd.FindChildByName2<SComboBox>(QString::fromLatin1(name));
}

// A name with no child gives an empty rectangle instead of a null dereference, so a wrong name
// fails the comparison rather than crashing the test.
QRect RectOf(const SHostWnd& wnd, const QString& name) {
    SWindow* window = wnd.FindChildByName(name);
    return window ? window->GetWindowRect() : QRect();
}

// Reads the text of the item at the current selection, so it is used only where the combo is
// expected to have one selected.
std::string SelectedText(const SHostWnd& wnd, const char* name) {
    const SComboBox* combo = Combo(wnd, name);
    return combo->GetLBText(combo->GetCurSel()).toStdString();
}

// Collects every item's text in list order, so a joined result such as "mp3,wav,ogg" checks both
// the contents and the order.
QStringList Items(const SComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->GetCount(); ++i) items << combo->GetLBText(i);
    return items;
}

// A sound host whose microphone (item 0) or loopback (item 1) is missing; -1: none missing.
enum : DeviceIndex { kMicrophone = 0, kSpeakers = 1, kLoopback = 2 };
// The list holds the microphone (one input channel) and the speakers (two output channels), then
// the loopback appended third, which puts it at index kLoopback. For example, -1 gives all three
// devices, 0 gives three with a silent microphone, and 1 gives only two.
std::vector<AudioDeviceInfo> DevicesWithout(int missingItem) {
    std::vector<AudioDeviceInfo> devices = {InputDevice("Microphone", 1, 48000),
                                            OutputDevice("Speakers", 2, 48000)};
    // The microphone stays in the list with zero input channels, so kMicrophone and kSpeakers
    // still point at the same positions.
    if (missingItem == 0) devices[kMicrophone].maxInputChannels = 0;
    // Only item 1 drops the loopback device; any other value, including 0 and -1, keeps it.
    if (missingItem != 1)
        devices.push_back(InputDevice("Speakers (loopback)", 2, 48000, kSpeakers));
    return devices;
}

// Each bar and the reflection under it, in bar order.
std::vector<std::pair<QString, QString>> BarsAndReflections() {
    // Pairs each bar with its reflection by position: kBarNames[0] goes with "img_1", so the
    // reflection names count from 1 while the array counts from 0.
    std::vector<std::pair<QString, QString>> pairs;
    for (int i = 0; i < kBarCount; ++i)
        pairs.emplace_back(QString::fromLatin1(kBarNames[i]), QStringLiteral("img_%1").arg(i + 1));
    return pairs;
}

}  // namespace

using MainWindowTest = AppTest;

TEST_F(MainWindowTest, OpensAtItsDesignSizeWithTheIdleLook) {
    auto dlg = OpenMainWindow();
    EXPECT_EQ(dlg->size(), QSize(1020, 670));
    EXPECT_EQ(dlg->windowTitle().toStdString(), "Zarvo电脑录音软件");
    EXPECT_EQ(TextOf(*dlg, "tex_1").toStdString(), "00:00:00");
    EXPECT_EQ(SkinOf(*dlg, "btn_record").toStdString(), "skin.btn.start");
    EXPECT_EQ(TextOf(*dlg, "txt_play").toStdString(), "开始(F7)");
    EXPECT_FALSE(IsEnabled(*dlg, "btn_play"));
    // The format list's order is what the saved format index refers to: index 6 is "ac3" in the
    // restart test.
    EXPECT_EQ(Items(Combo(*dlg, "com_form")).join(u','),
              QStringLiteral("mp3,wav,ogg,flac,mp2,m4a,ac3,wma"));
    // With no saved folder, the route text falls back to the default music folder.
    EXPECT_EQ(TextOf(*dlg, "text_route").toStdString(), DefaultMusicFolder());
    EXPECT_EQ(SelectedText(*dlg, "com_form"), "mp3");
    EXPECT_EQ(SelectedText(*dlg, "com_quality"), "128kbps");  // nothing saved yet
    // The private server has both devices: their indices replace the "missing" marker.
    EXPECT_NE(Combo(*dlg, "com_type")->GetItemData(0), kNoCaptureDevice);
    // Item data of combo items 0 and 1 are device indices, and kNoCaptureDevice would mean the
    // host had no such device.
    EXPECT_NE(Combo(*dlg, "com_type")->GetItemData(1), kNoCaptureDevice);

    // The clock stands centred over the bar row, the microphone between bars 10 and 11, and
    // every reflection under its bar.
    const QRect first = RectOf(*dlg, QStringLiteral("pro_1"));
    const QRect last = RectOf(*dlg, QStringLiteral("pro_21"));
    const QRect clock = RectOf(*dlg, QStringLiteral("tex_1"));
    // Half-pixel midpoints are kept by dividing by 2.0, and the 2 pixel tolerance absorbs rounding
    // in the centring.
    EXPECT_NEAR(clock.center().x(), (first.left() + last.right()) / 2.0, 2);
    const QRect mic = RectOf(*dlg, QStringLiteral("img_mic"));
    EXPECT_GT(mic.left(), RectOf(*dlg, QStringLiteral("pro_10")).right());
    EXPECT_LT(mic.right(), RectOf(*dlg, QStringLiteral("pro_12")).left());
    // The reflection's left edge must match its bar's exactly, and its top must lie strictly below
    // the bar's bottom.
    for (const auto& [bar, reflection] : BarsAndReflections()) {
        EXPECT_EQ(RectOf(*dlg, reflection).left(), RectOf(*dlg, bar).left())
            << reflection.toStdString();
        EXPECT_GT(RectOf(*dlg, reflection).top(), RectOf(*dlg, bar).bottom());
    }
    // The bars show their layout values.
    for (int i = 0; i < kBarCount; ++i)
        EXPECT_EQ(dlg->FindChildByName2<SProgress>(QString::fromLatin1(kBarNames[i]))->GetValue(),
                  kBarLayoutValues[i]);
    dlg->DestroyWindow();
}

TEST_F(MainWindowTest, MaximisedLayoutScalesTheBarsAndRestoredLayoutPutsThemBack) {
    auto dlg = OpenMainWindow();
    // The design-size rectangles of every bar, reflection, both microphone images and the clock
    // are recorded here, so the restore step can demand that each comes back unchanged.
    std::map<QString, QRect> design;
    for (const auto& [bar, reflection] : BarsAndReflections()) {
        design[bar] = RectOf(*dlg, bar);
        design[reflection] = RectOf(*dlg, reflection);
    }
    for (const char* name : {"img_mic", "img_dymic", "tex_1"})
        design[QString::fromLatin1(name)] = RectOf(*dlg, QString::fromLatin1(name));

    // As a maximised window on a 1920 x 1080 screen: the new size, then the maximised kind.
    dlg->resize(1920, 1080);
    // The size goes in the low word and the height in the high word of MAKELPARAM, and the
    // maximised kind in the wParam.
    dlg->SendMessage(WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(1920, 1080));
    // Spinning the event loop lets layout work queued by the message run before the rectangles are
    // read.
    Spin(20);
    EXPECT_EQ(RectOf(*dlg, QStringLiteral("pro_1")), QRect(56, 3, 37, 394));
    EXPECT_EQ(RectOf(*dlg, QStringLiteral("img_1")).top(), 410);
    EXPECT_FALSE(dlg->FindChildByName(QStringLiteral("btn_max"))->IsVisible());
    EXPECT_TRUE(dlg->FindChildByName(QStringLiteral("btn_restore"))->IsVisible());
    for (const auto& [bar, reflection] : BarsAndReflections()) {
        EXPECT_EQ(RectOf(*dlg, bar).size(), QSize(37, 394)) << bar.toStdString();
        EXPECT_NEAR(RectOf(*dlg, reflection).left(), RectOf(*dlg, bar).left(), 1)
            << reflection.toStdString();
        EXPECT_EQ(RectOf(*dlg, reflection).top(), 410);
    }
    // The bar pitch is twice the bar width: 56 + 2 * 37 = 130, because each 37 pixel bar is
    // followed by a 37 pixel gap.
    EXPECT_EQ(RectOf(*dlg, QStringLiteral("pro_2")).left(), 56 + 2 * 37);
    const QRect mic = RectOf(*dlg, QStringLiteral("img_mic"));
    // Worked: bar 10 starts at 56 + 9 * 74 = 722 and ends at 758, so the microphone's left edge is
    // 758 + 1 + 90 - 13 = 836.
    EXPECT_EQ(mic.left(), RectOf(*dlg, QStringLiteral("pro_10")).right() + 1 + 90 - 13);
    // The microphone's top is 394 - 177 = 217, measured against the 394 pixel bar height.
    EXPECT_EQ(mic.top(), 394 - 177);
    // The row stands in the middle of the panel (not 56 pixels from the left and 175 from the
    // right), and the clock over the microphone.
    const QRect row = RectOf(*dlg, QStringLiteral("sound_row"));
    const QRect panel = RectOf(*dlg, QStringLiteral("win_sound"));
    // Bar rectangles are relative to the row, so row.left() is added to bring them into panel
    // coordinates before the margins are compared.
    const int rowLeft = row.left() + RectOf(*dlg, QStringLiteral("pro_1")).left();
    const int rowRight = row.left() + RectOf(*dlg, QStringLiteral("pro_21")).right();
    // The left margin must equal the right margin, panel.width() - 1 - rowRight, within one pixel.
    EXPECT_NEAR(rowLeft, panel.width() - 1 - rowRight, 1);
    // The microphone's centre is computed as (2 * left + width) / 2 in integers, and the clock's
    // left edge is 75 pixels left of it at y 60.
    EXPECT_EQ(RectOf(*dlg, QStringLiteral("tex_1")).topLeft(),
              QPoint(row.left() + (mic.left() + mic.left() + mic.width()) / 2 - 75, 60));

    dlg->resize(1020, 670);
    dlg->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(1020, 670));
    Spin(20);
    // Every recorded rectangle must come back exactly, so the maximised layout leaves nothing
    // behind once the window is restored.
    for (const auto& [name, rect] : design)
        EXPECT_EQ(RectOf(*dlg, name), rect) << name.toStdString();
    EXPECT_TRUE(dlg->FindChildByName(QStringLiteral("btn_max"))->IsVisible());
    EXPECT_FALSE(dlg->FindChildByName(QStringLiteral("btn_restore"))->IsVisible());
    dlg->DestroyWindow();
}

// Dragged wider (or narrower again), the bars and the microphone stay in the middle of the
// sound panel and the clock over the microphone: no blank strip on one side.
TEST_F(MainWindowTest, TheSoundPanelStaysCentredOnEveryResize) {
    auto dlg = OpenMainWindow();
    // The width goes up twice and then back to the design width, so both widening and narrowing
    // are checked. This is a plain resize with no WM_SIZE message, unlike the maximised case.
    for (const int width : {1220, 1500, 1020}) {
        SCOPED_TRACE(width);
        dlg->resize(width, 670);
        Spin(20);
        const QRect row = RectOf(*dlg, QStringLiteral("sound_row"));
        const QRect panel = RectOf(*dlg, QStringLiteral("win_sound"));
        const int rowLeft = row.left() + RectOf(*dlg, QStringLiteral("pro_1")).left();
        const int rowRight = row.left() + RectOf(*dlg, QStringLiteral("pro_21")).right();
        EXPECT_NEAR(rowLeft, panel.width() - 1 - rowRight, 1);
        // The microphone is shifted by row.left() into the clock's coordinates, as in the
        // maximised layout test.
        const QRect mic = RectOf(*dlg, QStringLiteral("img_mic")).translated(row.left(), 0);
        EXPECT_NEAR(RectOf(*dlg, QStringLiteral("tex_1")).center().x(), mic.center().x(), 2);
    }
    dlg->DestroyWindow();
}

// The export's progress window opens over the main window, centred on it.
TEST_F(MainWindowTest, ProgressWindowOpensCentredOnTheMainWindow) {
    auto dlg = OpenMainWindow();
    // An offset away from the origin makes the centring check depend on where the main window
    // actually stands.
    dlg->move(37, 23);
    Spin(20);
    // A progress value of 40 opens the progress window, and 100 closes it again at the end.
    dlg->SendMessage(WM_EXPORT_PROGRESS, 0, 40);
    SProgressDlg* progress = dlg->ProgressWindow();
    ASSERT_TRUE(progress->isVisible());
    EXPECT_NEAR(progress->geometry().center().x(), dlg->geometry().center().x(), 1);
    EXPECT_NEAR(progress->geometry().center().y(), dlg->geometry().center().y(), 1);
    dlg->SendMessage(WM_EXPORT_PROGRESS, 0, 100);
    EXPECT_FALSE(progress->isVisible());
    dlg->DestroyWindow();
}

// With no file manager and no folder opener, "前往存放目录" says so instead of doing nothing.
TEST_F(MainWindowTest, NoFolderOpenerIsToldInADialog) {
    SaveChoices(0, 0, 0, OutputFolder());
    auto dlg = OpenMainWindow();
    DialogAnswerer answers;
    // The opener is turned back on straight after the click and before the wait, so the fixture's
    // state is restored even if the wait fails. The click alone decides which dialog appears.
    SetFolderOpenerPresent(false);
    dlg->FindChildByName(QStringLiteral("btn_mulu"))->Click();
    SetFolderOpenerPresent(true);
    ASSERT_TRUE(answers.WaitForDialogs(1, 5000));
    EXPECT_EQ(answers.Seen()[0].message.toStdString(), "没有找到可以打开文件夹的程序");
    // The detail line carries the folder that could not be opened.
    EXPECT_TRUE(answers.Seen()[0].detail1.contains(QString::fromStdString(OutputFolder())));
    dlg->DestroyWindow();
}

// Qt's own dialogs (the folder chooser) in the user's language: Chinese under zh_CN.
TEST(QtTranslations, QtsOwnTextsFollowTheLocale) {
    SApplication* app = SApplication::getSingletonPtr();
    ASSERT_TRUE(app->LoadQtTranslations(QLocale(QLocale::Chinese, QLocale::China)));
    for (const char* text : {"Look in:", "Directory:", "&Choose", "Cancel"}) {
        // "Cancel" is looked up in the QPlatformTheme context and the file dialog texts in the
        // QFileDialog context. Only a difference from the English source is checked, not the exact
        // Chinese.
        const char* context = qstrcmp(text, "Cancel") == 0 ? "QPlatformTheme" : "QFileDialog";
        const QString translated = QCoreApplication::translate(context, text);
        EXPECT_NE(translated.toStdString(), text) << context << " " << text;
    }
    // Switching back to the C locale must bring the English source texts back, so later tests see
    // untranslated Qt texts.
    app->LoadQtTranslations(QLocale::c());
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "Look in:");
}

// The reasons the engine and the export give in English reach a window in Chinese; a file or
// folder they name stays (the system's own English reason after it does not).
TEST(WindowWording, EnglishReasonsBecomeChineseSentences) {
    const struct {
        const char* reason;
        const char* shown;
    } cases[] = {
        {"no such capture device: 2", "找不到所选的录音设备，它可能已被拔出或停用。"},
        {"cannot open the stream: Connection refused", "无法打开录音设备。"},
        {"cannot write /x/录音/info.pcm: No space left on device",
         "写入文件失败，磁盘可能已满或不可写：/x/录音/info.pcm"},
        {"export interrupted", "导出被中断。"},
        {"something nobody foresaw", "录音或导出时出错，详细信息已写入调试记录。"},
    };
    // Each reason maps to a fixed Chinese sentence. A path named in a write failure is kept after
    // the colon, the system's reason after it is dropped, and anything unrecognised gets the
    // general sentence.
    for (const auto& c : cases)
        EXPECT_EQ(WindowWording(std::string(c.reason)).toStdString(), c.shown) << c.reason;
    // Chinese text and empty lines pass unchanged.
    EXPECT_EQ(WindowWording(std::string("没有找到麦克风！")).toStdString(), "没有找到麦克风！");
    // Empty input gives empty output rather than the general error sentence.
    EXPECT_TRUE(WindowWording(std::string()).isEmpty());
}

TEST_F(MainWindowTest, FormatChoiceRebuildsTheQualityList) {
    auto dlg = OpenMainWindow();
    SComboBox* form = Combo(*dlg, "com_form");
    SComboBox* quality = Combo(*dlg, "com_quality");
    struct Case {
        int format;
        const char* items;
        const char* selected;
        int value;
    };
    // The cases alternate between formats so the list is rebuilt in both directions. Formats 2 and
    // 3 get the levels 1 to 8 with "5" selected, while formats 0 and 4 get the kbps list with
    // 128kbps selected.
    const Case cases[] = {
        {2, "1,2,3,4,5,6,7,8", "5", 320},
        {0, "64kbps,128kbps,192kbps,256kbps,320kbps", "128kbps", 128},
        {3, "1,2,3,4,5,6,7,8", "5", 320},
        {4, "64kbps,128kbps,192kbps,256kbps,320kbps", "128kbps", 128},
    };
    for (const Case& c : cases) {
        form->SetCurSel(c.format);
        EXPECT_EQ(Items(quality).join(u',').toStdString(), c.items) << c.format;
        EXPECT_EQ(quality->GetLBText(quality->GetCurSel()).toStdString(), c.selected);
        // Worked: the levels list selects index 4, giving (4 + 1) * 64 = 320, and the kbps list
        // selects index 1, giving 128. Across that list the formula matches every label from 64 to
        // 320.
        EXPECT_EQ((quality->GetCurSel() + 1) * 64, c.value);
    }
    dlg->DestroyWindow();
}

TEST_F(MainWindowTest, TheFourChoicesSurviveARestart) {
    const std::string route = OutputFolder();
    // The arguments are source, format, quality index and folder, in that order.
    SaveChoices(1, 2, 6, route);  // loopback, ogg, level 7
    {
        auto dlg = OpenMainWindow();
        EXPECT_EQ(Combo(*dlg, "com_type")->GetCurSel(), 1);
        EXPECT_EQ(Combo(*dlg, "com_form")->GetCurSel(), 2);
        // Restoring the format rebuilds the list; the saved quality still wins.
        EXPECT_EQ(Combo(*dlg, "com_quality")->GetCurSel(), 6);
        EXPECT_EQ(TextOf(*dlg, "text_route").toStdString(), route);

        Combo(*dlg, "com_type")->SetCurSel(2);
        Combo(*dlg, "com_form")->SetCurSel(6);
        Combo(*dlg, "com_quality")->SetCurSel(3);
        dlg->FindChildByName(QStringLiteral("text_route"))->SetWindowText(QStringLiteral("/tmp"));
        // Quitting from the tray menu saves the four choices, then destroys the window and hides
        // the tray icon.
        dlg->SendMessage(WM_COMMAND, kMenuExit);  // the tray menu's "退出"
        EXPECT_FALSE(dlg->IsWindow());
        EXPECT_FALSE(dlg->TrayIcon().IsShown());
    }
    const SettingsStore store;
    // The store keeps the source in Select, the format in Type and the quality in Qual.
    EXPECT_EQ(store.GetSelect(), 2);
    EXPECT_EQ(store.GetType(), 6);
    EXPECT_EQ(store.GetQual(), 3);
    EXPECT_EQ(store.GetRoute(), "/tmp");
    auto again = OpenMainWindow();
    EXPECT_EQ(Combo(*again, "com_type")->GetCurSel(), 2);
    // Format index 6 reads back as "ac3" and quality index 3 as "256kbps", by list position.
    EXPECT_EQ(SelectedText(*again, "com_form"), "ac3");
    EXPECT_EQ(SelectedText(*again, "com_quality"), "256kbps");
    again->DestroyWindow();
}

TEST_F(MainWindowTest, SavedIndicesOutOfRangeKeepTheDefaults) {
    // Source 7 is past the three sources, format 42 past the eight formats, and quality -3 is
    // negative, so each falls back to the first item or the 128kbps default. An empty folder is
    // also saved.
    SaveChoices(7, 42, -3, "");
    auto dlg = OpenMainWindow();
    EXPECT_EQ(Combo(*dlg, "com_type")->GetCurSel(), 0);
    EXPECT_EQ(Combo(*dlg, "com_form")->GetCurSel(), 0);
    EXPECT_EQ(SelectedText(*dlg, "com_quality"), "128kbps");
    dlg->DestroyWindow();
}

TEST_F(MainWindowTest, CloseDialogMinimisesOrQuits) {
    SaveChoices(0, 1, 0, OutputFolder());
    auto dlg = OpenMainWindow();
    DialogAnswerer answers;

    // Cancel in the close dialog leaves the window shown and running.
    answers.Queue(QStringLiteral("btn_dir_cancel"));
    dlg->SendMessage(WM_CLOSE);
    EXPECT_TRUE(dlg->IsWindow());
    EXPECT_TRUE(dlg->IsWindowVisible());

    answers.Queue(QStringLiteral("btn_dir_ok"));  // "最小化程序" is the default
    // The close button goes through the same dialog as WM_CLOSE, so three dialogs are seen in all.
    dlg->FindChildByName(QStringLiteral("btn_close"))->Click();
    EXPECT_TRUE(dlg->IsWindow());
    EXPECT_FALSE(dlg->IsWindowVisible());
    // Still reachable: the tray icon's left click brings it back, a second one hides it.
    dlg->SendMessage(WM_TRAY_NOTIFY, kTrayIconId, WM_LBUTTONDOWN);
    EXPECT_TRUE(dlg->IsWindowVisible());
    dlg->SendMessage(WM_TRAY_NOTIFY, kTrayIconId, WM_LBUTTONDOWN);
    EXPECT_FALSE(dlg->IsWindowVisible());
    // A third left click leaves the window shown again before the quitting close below.
    dlg->SendMessage(WM_TRAY_NOTIFY, kTrayIconId, WM_LBUTTONDOWN);

    // The format changes just before quitting, so the stored format 3 shows that choosing to quit
    // saves the choices.
    Combo(*dlg, "com_form")->SetCurSel(3);
    // "custom_folder" is the name of the choice that quits in this dialog.
    answers.Queue(QStringLiteral("custom_folder"));  // "退出程序"
    dlg->SendMessage(WM_CLOSE);
    EXPECT_FALSE(dlg->IsWindow());
    EXPECT_EQ(SettingsStore().GetType(), 3);

    // One dialog per close request, and each has the same title and two visible buttons.
    ASSERT_EQ(answers.Seen().size(), 3u);
    for (const SeenDialog& seen : answers.Seen()) {
        EXPECT_EQ(seen.title.toStdString(), "Zarvo录音");
        EXPECT_EQ(seen.visibleButtons.join(u',').toStdString(), "确定,取消");
    }
}

TEST_F(MainWindowTest, ChecksBeforeARecordingStopAtTheFirstProblem) {
    struct Case {
        const char* what;
        int source;
        bool folderExists;
        int missingItem;  // item of com_type whose device is taken away (-1: none)
        const char* message;
    };
    const Case cases[] = {
        {"missing folder", 0, false, -1, "无效目录，请选择输出到文件夹位置"},
        {"no microphone", 0, true, 0, "没有找到麦克风！"},
        {"no microphone for both", 2, true, 0, "没有找到麦克风！"},
        {"no loopback for both", 2, true, 1, "没有找到扬声器！"},
        {"no loopback", 1, true, 1, "没有找到扬声器！"},
    };
    // Each case gets a fresh scripted host, engine and window, so no device state carries over. F7
    // starts the record toggle, whose checks stop at the first failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case keeps every device, so the folder is checked before the devices. The
        // "missing" path is never created.
        SaveChoices(c.source, 1, 0, c.folderExists ? OutputFolder() : home.File("missing"));
        ScriptedHost host(DevicesWithout(c.missingItem), kMicrophone, kSpeakers);
        CaptureEngine engine(host);
        auto dlg = OpenMainWindow(&engine);
        DialogAnswerer answers;
        // Cancelling the message lets the checks end without starting anything.
        answers.Queue(QStringLiteral("btn_dir_cancel"));
        PressKey(*dlg, Qt::Key_F7);
        ASSERT_TRUE(answers.WaitForDialogs(1));
        EXPECT_EQ(answers.Seen()[0].message.toStdString(), c.message);
        EXPECT_EQ(answers.Seen()[0].title.toStdString(), "提示");
        EXPECT_FALSE(dlg->IsRecording());
        EXPECT_EQ(SkinOf(*dlg, "btn_record").toStdString(), "skin.btn.start");
        dlg->DestroyWindow();
    }
}

TEST_F(MainWindowTest, ChoosingASourceWithoutDeviceOffersTheTutorialAndFallsBack) {
    // Item 1 is missing, so the loopback device is absent and choosing source 1 fails at once.
    ScriptedHost host(DevicesWithout(1), kMicrophone, kSpeakers);
    CaptureEngine engine(host);
    auto dlg = OpenMainWindow(&engine);
    SComboBox* type = Combo(*dlg, "com_type");
    // The address is set after the window opens and is read when the tutorial is offered.
    profile.webSiteAddress = "https://pelicap.example.com/help";
    DialogAnswerer answers;
    answers.Queue(QStringLiteral("btn_dir_ok"));
    // Confirming the dialog opens the tutorial address and puts the source back to item 0.
    type->SetCurSel(1);
    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_EQ(answers.Seen()[0].message.toStdString(), "没有找到设备");
    EXPECT_EQ(answers.Seen()[0].detail1.toStdString(), "点击确定查看教程");
    EXPECT_EQ(type->GetCurSel(), 0);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString().toStdString(), "https://pelicap.example.com/help");

    type->SetCurSel(2);  // both: no check here (the record toggle checks)
    EXPECT_EQ(answers.Seen().size(), 1u);
    dlg->DestroyWindow();
}

TEST_F(MainWindowTest, ClockAndPauseKeyWhileIdle) {
    auto dlg = OpenMainWindow();
    CaptureStatus& status = dlg->Engine().status();
    // Worked: 3725.9 s is 3600 + 120 + 5 with the fraction dropped, which gives "01:02:05".
    status.elapsedSeconds = 3725.9;
    // One clock tick updates the main window's clock and the floating window's clock together.
    dlg->SendMessage(WM_TIMER, kClockTimerId);
    EXPECT_EQ(TextOf(*dlg, "tex_1").toStdString(), "01:02:05");
    EXPECT_EQ(TextOf(*dlg->FloatingWindow(), "flow_time").toStdString(), "01:02:05");
    // Resetting the elapsed time keeps it from affecting the checks that follow.
    status.elapsedSeconds = 0;

    // Before the first start the pause key and button do nothing.
    PressKey(*dlg, Qt::Key_F9);
    dlg->FindChildByName(QStringLiteral("btn_play"))->Click();
    EXPECT_FALSE(dlg->IsRecording());
    // The pause button keeps its idle look and label, so nothing was toggled.
    EXPECT_EQ(SkinOf(*dlg, "btn_play").toStdString(), "_skin.btn.pause");
    EXPECT_EQ(TextOf(*dlg, "txt_pause").toStdString(), "暂停(F9)");
    // Nor does the stop key.
    PressKey(*dlg, Qt::Key_F8);
    EXPECT_FALSE(dlg->IsRecording());
    dlg->DestroyWindow();
}

TEST_F(MainWindowTest, FloatingWindowFollowsTheMainWindow) {
    SaveChoices(0, 1, 0, OutputFolder());
    auto dlg = OpenMainWindow();
    Flownd* flow = dlg->FloatingWindow();
    ASSERT_NE(flow, nullptr);
    EXPECT_TRUE(flow->isVisible());
    // A fixed 150 x 80 size, kept on top and as a tool window so it stays above other windows
    // without its own taskbar entry.
    EXPECT_EQ(flow->size(), QSize(150, 80));
    EXPECT_TRUE(flow->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flow->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(TextOf(*flow, "flow_time").toStdString(), "00:00:00");

    // Double click shows and hides the main window.
    flow->SendMessage(WM_LBUTTONDBLCLK);
    EXPECT_FALSE(dlg->IsWindowVisible());
    flow->SendMessage(WM_LBUTTONDBLCLK);
    EXPECT_TRUE(dlg->IsWindowVisible());

    // Stop while idle only shows the main window.
    dlg->ShowWindow(SW_HIDE);
    // While idle, stop does nothing but show the main window.
    flow->FindChildByName(QStringLiteral("flow_stop"))->Click();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->IsRecording());

    // The looks the main window sends.
    flow->SendMessage(WM_FLOW_RECORDING_LOOK);
    EXPECT_EQ(SkinOf(*flow, "flow_start").toStdString(), "_skin.flow.pause");
    flow->SendMessage(WM_FLOW_IDLE_LOOK);
    EXPECT_EQ(SkinOf(*flow, "flow_start").toStdString(), "_skin.flow.start");

    // Its menu: "隐藏悬浮框" hides it, the main menu's "打开悬浮窗" brings it back, and
    // "前往存放目录" opens the folder text as it stands.
    flow->SendMessage(WM_COMMAND, 4);
    EXPECT_FALSE(flow->isVisible());
    dlg->SendMessage(WM_COMMAND, kMenuFloating);
    EXPECT_TRUE(flow->isVisible());
    flow->SendMessage(WM_COMMAND, 2);
    ASSERT_EQ(opened.size(), 1u);
    // The folder that opens is the route text as it stands, here the saved output folder.
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), OutputFolder());

    // A docking step on the real window: parked at the left edge with the pointer away.
    flow->SetWindowPos(ZOrder::Unchanged, flow->Bounds().left + 10, 100, 0, 0, SWP_NOSIZE);
    // A pointer far off screen and 100 steps let the docking run to its end.
    for (int i = 0; i < 100; ++i) flow->DockStepAt(QPoint(-10000, -10000));
    // Worked: the window is parked at left - 150 + 5, so 5 of its 150 pixels stay visible at the
    // edge.
    EXPECT_EQ(flow->GetWindowRect().x(), flow->Bounds().left - 150 + 5);
    // "打开悬浮窗" brings a parked window back wholly on screen, where it stays.
    dlg->SendMessage(WM_COMMAND, kMenuFloating);
    const QRect shown = flow->GetWindowRect();
    EXPECT_GE(shown.left(), flow->Bounds().left);
    EXPECT_LE(shown.left() + shown.width(), flow->Bounds().right);
    // DockStep reports no move for the shown rectangle, so the window is not pulled back to the
    // edge.
    EXPECT_FALSE(DockStep(shown, flow->Bounds(), false).has_value());
    dlg->DestroyWindow();
}

TEST_F(MainWindowTest, UpdateButtonAndMenuFollowTheUpdateFlag) {
    {
        auto dlg = OpenMainWindow();
        EXPECT_FALSE(dlg->FindChildByName(QStringLiteral("btn_update"))->IsVisible());
        DialogAnswerer answers;
        // With no update, the menu command only says the version is current and the window stays
        // open.
        dlg->SendMessage(WM_COMMAND, kMenuUpdate);
        ASSERT_EQ(answers.Seen().size(), 1u);
        EXPECT_EQ(answers.Seen()[0].message.toStdString(), "当前已是最新版!");
        EXPECT_TRUE(dlg->IsWindow());
        dlg->DestroyWindow();
    }
    profile.updateAvailable = true;
    auto dlg = OpenMainWindow();
    EXPECT_TRUE(dlg->FindChildByName(QStringLiteral("btn_update"))->IsVisible());
    DialogAnswerer answers;
    // Cancelling the close-to-update prompt keeps the window open and leaves no update pending.
    answers.Queue(QStringLiteral("btn_dir_cancel"));
    dlg->FindChildByName(QStringLiteral("btn_update"))->Click();
    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_EQ(answers.Seen()[0].title.toStdString(), "关闭软件更新");
    EXPECT_EQ(answers.Seen()[0].message.toStdString(), "下载最新版本需先关闭应用程序!");
    EXPECT_TRUE(dlg->IsWindow());
    EXPECT_FALSE(dlg->UpdatePending());
    dlg->DestroyWindow();
}

TEST_F(MainWindowTest, StartupUpdatePromptOffersTheNotesOnlyWhenAnUpdateExists) {
    DialogAnswerer answers;
    // Without an update it returns false and shows no dialog.
    EXPECT_FALSE(StartupUpdatePrompt(profile));
    EXPECT_TRUE(answers.Seen().empty());

    profile.updateAvailable = true;
    profile.updateNotes = "修复问题  \n提升效率";
    struct Case {
        const char* answer;
        bool accepted;
    };
    // Only "btn_dir_ok" accepts. Cancel and the close button both decline, and the notes pass
    // through verbatim with their trailing spaces and line break.
    for (const Case& c :
         {Case{"btn_dir_ok", true}, Case{"btn_dir_cancel", false}, Case{"btn_close", false}}) {
        answers.Clear();
        answers.Queue(QString::fromLatin1(c.answer));
        EXPECT_EQ(StartupUpdatePrompt(profile), c.accepted) << c.answer;
        ASSERT_EQ(answers.Seen().size(), 1u);
        const SeenDialog& seen = answers.Seen()[0];
        EXPECT_EQ(seen.title.toStdString(), "更新");
        EXPECT_EQ(seen.message.toStdString(), "发现新版本，是否立即升级到最新版本?");
        EXPECT_EQ(seen.detail1.toStdString(), "修复问题  \n提升效率");
        EXPECT_EQ(seen.visibleButtons.join(u',').toStdString(), "下载更新,取消");
    }
}

TEST_F(MainWindowTest, MenusReachTheirCommands) {
    auto dlg = OpenMainWindow();
    DialogAnswerer answers;
    // The floating window is hidden first, so showing it again proves the menu command ran.
    dlg->FloatingWindow()->ShowWindow(SW_HIDE);
    // "menu:2" picks the popup menu's item at index 2.
    answers.Queue(QStringLiteral("menu:2"));  // main menu: "打开悬浮窗"
    dlg->FindChildByName(QStringLiteral("btn_menu"))->Click();
    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_EQ(answers.Seen()[0].answer.toStdString(), "打开悬浮窗");
    EXPECT_TRUE(dlg->FloatingWindow()->isVisible());

    answers.Queue(QStringLiteral("menu:5"));  // tray menu: "退出"
    // A right click on the tray icon opens the tray menu, and choosing "退出" destroys the window,
    // so no DestroyWindow follows.
    dlg->SendMessage(WM_TRAY_NOTIFY, kTrayIconId, WM_RBUTTONDOWN);
    ASSERT_EQ(answers.Seen().size(), 2u);
    EXPECT_EQ(answers.Seen()[1].answer.toStdString(), "退出");
    EXPECT_FALSE(dlg->IsWindow());
}

TEST_F(MainWindowTest, MissingFolderLeadsToTheFolderBrowser) {
    SaveChoices(0, 1, 0, home.File("gone"));
    auto dlg = OpenMainWindow();
    DialogAnswerer answers;
    // Confirming the invalid-folder message leads into the folder browser, which the second answer
    // fills with the given path.
    answers.Queue(QStringLiteral("btn_dir_ok"));
    answers.Queue(QStringLiteral("folder:") + QString::fromStdString(OutputFolder()));
    PressKey(*dlg, Qt::Key_F7);
    ASSERT_TRUE(answers.WaitForDialogs(2));
    EXPECT_EQ(answers.Seen()[0].message.toStdString(), "无效目录，请选择输出到文件夹位置");
    EXPECT_EQ(answers.Seen()[1].title.toStdString(), "请选择输出目录");
    EXPECT_EQ(TextOf(*dlg, "text_route").toStdString(), OutputFolder());
    EXPECT_FALSE(dlg->IsRecording()) << "choosing the folder does not start the recording";

    // Cancelling the browser leaves the folder as it was.
    dlg->FindChildByName(QStringLiteral("btn_choice"))->Click();
    // No answer is queued, so the browser is cancelled and the route text keeps its value.
    ASSERT_TRUE(answers.WaitForDialogs(3));
    EXPECT_EQ(TextOf(*dlg, "text_route").toStdString(), OutputFolder());
    dlg->DestroyWindow();
}

TEST_F(MainWindowTest, AnotherRecordingHoldsTheLock) {
    SaveChoices(0, 1, 0, OutputFolder());
    RecordingLock other;  // as `pelicap record` holds it
    // Taking the lock here first means the window's F7 finds it held.
    ASSERT_TRUE(other.Acquire()) << other.LastError();
    auto dlg = OpenMainWindow();
    DialogAnswerer answers;
    PressKey(*dlg, Qt::Key_F7);
    ASSERT_TRUE(answers.WaitForDialogs(1));
    EXPECT_EQ(answers.Seen()[0].message.toStdString(), "另一个录音正在进行！");
    EXPECT_FALSE(dlg->IsRecording());
    EXPECT_EQ(SkinOf(*dlg, "btn_record").toStdString(), "skin.btn.start");
    // The source combo stays enabled, so the window has not entered its recording state.
    EXPECT_TRUE(IsEnabled(*dlg, "com_type"));
    dlg->DestroyWindow();
}
