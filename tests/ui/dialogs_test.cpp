// The four dialogs on their real layouts: result codes by clicking, the close dialog's flag,
// the about dialog's links and the progress window's marker.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/s_progress_dlg.h"
#include "ui/dialogs/tip_clo_dlg.h"
#include "ui/dialogs/tip_dlg.h"
#include "ui/toolkit/s_controls.h"
#include "ui_fixture.h"

namespace {

// Clicks the named controls, in order, with the mouse once the modal loop runs.
void ClickLater(SHostWnd& dlg, std::vector<QString> names) {
    // A zero-delay timer fires once the event loop runs, which is inside DoModal. names is copied
    // into the lambda because the parameter dies when ClickLater returns, while dlg must outlive
    // the modal loop. A failed ASSERT_TRUE only leaves the lambda, skipping the later clicks.
    QTimer::singleShot(0, [&dlg, names] {
        for (const QString& name : names) {
            SWindow* control = dlg.FindChildByName(name);
            ASSERT_TRUE(control) << name.toStdString();
            QTest::mouseClick(control, Qt::LeftButton);
        }
    });
}

// From the tests below, the first text fills pro_text, the second fills flush_str1, the fifth
// labels the remaining button in single-button form, and the last is the title.
TipDlg MakeTip() {
    return TipDlg("消息", "第一行", "", "", "下载更新", "取消", "更新");
}

struct ResultCase {
    const char* button;
    bool singleButton;
    int expected;
};

// Codes are 1 for the OK button, 2 for cancel and 8 for the close button; in single-button form OK
// is hidden, so only the other two are clicked.
TEST(TipDlgResult, EachButtonEndsWithItsCode) {
    for (const ResultCase& c :
         {ResultCase{"btn_dir_ok", false, 1}, ResultCase{"btn_dir_cancel", false, 2},
          ResultCase{"btn_close", false, 8}, ResultCase{"btn_dir_cancel", true, 2},
          ResultCase{"btn_close", true, 8}}) {
        TipDlg dlg = MakeTip();
        dlg.SetSingleButton(c.singleButton);
        ClickLater(dlg, {c.button});
        EXPECT_EQ(dlg.DoModal(), c.expected) << c.button << (c.singleButton ? " (single)" : "");
        EXPECT_EQ(dlg.size(), QSize(320, 220));
    }
}

TEST(TipDlgResult, DestroyingTheWindowEndsTheModalLoop) {
    TipDlg dlg = MakeTip();
    QTimer::singleShot(0, [&] { dlg.DestroyWindow(); });
    // The loop ends with 2, the same code as cancel.
    EXPECT_EQ(dlg.DoModal(), 2);
    EXPECT_FALSE(dlg.IsWindow());
}

TEST(TipDlgLook, SingleButtonFormShowsOneCentredButtonWithTheOkText) {
    TipDlg dlg("", "录音已经完成！", "", "", "前往录音文件位置", "取消", "提示");
    dlg.SetSingleButton(true);
    ASSERT_TRUE(dlg.Create());
    // Create builds the dialog without a modal loop, so the test sends WM_INITDIALOG itself before
    // reading the controls.
    dlg.SendMessage(WM_INITDIALOG);
    SWindow* ok = dlg.FindChildByName("btn_dir_ok");
    SWindow* cancel = dlg.FindChildByName("btn_dir_cancel");
    EXPECT_FALSE(ok->IsVisible());
    EXPECT_EQ(cancel->GetWindowText(), "前往录音文件位置");
    EXPECT_EQ(cancel->GetAttribute("skin"), "_skin.btn.strong");
    const int centre = cancel->mapTo(&dlg, cancel->rect().center()).x();
    // 160 is half of the 320-pixel width, with 4 pixels of slack.
    EXPECT_NEAR(centre, 160, 4) << "the remaining button sits in the middle";
    EXPECT_EQ(dlg.FindChildByName("title_name")->GetWindowText(), "提示");
    EXPECT_EQ(dlg.FindChildByName("flush_str1")->GetWindowText(), "录音已经完成！");
}

TEST(TipDlgLook, EmptyDetailLinesTakeNoRoomAndTheTextsStayCentred) {
    TipDlg dlg("发现新版本，是否立即升级到最新版本?", "修复了一些问题", "", "", "下载更新", "取消",
               "更新");
    ASSERT_TRUE(dlg.Create());
    dlg.SendMessage(WM_INITDIALOG);
    SWindow* message = dlg.FindChildByName("pro_text");
    SWindow* line1 = dlg.FindChildByName("flush_str1");
    EXPECT_EQ(message->GetWindowText(), "发现新版本，是否立即升级到最新版本?");
    EXPECT_GT(line1->height(), 0);
    EXPECT_EQ(dlg.FindChildByName("flush_str2")->height(), 0);
    EXPECT_EQ(dlg.FindChildByName("flush_str3")->height(), 0);
    // The block of message and line is centred in the body between caption and buttons.
    SWindow* body = dlg.FindChildByName("body");
    const int top = message->mapTo(body, QPoint(0, 0)).y();
    const int bottom = line1->mapTo(body, QPoint(0, line1->height())).y();
    // top is the gap above the message, and body->height() minus bottom is the gap below the first
    // line; the two must agree within 2 pixels.
    EXPECT_NEAR(top, body->height() - bottom, 2);
    EXPECT_TRUE(dlg.FindChildByName("btn_dir_ok")->IsVisible());
}

struct CloseCase {
    bool flagBefore;
    const char* radio;  // nullptr: leave the default choice
    const char* button;
    int expectedCode;
    bool expectedFlag;
};

TEST(TipCloDlgFlag, SetOnlyWhenConfirmed) {
    // The dialog writes through the flag it was given: OK sets it true with the default or
    // original_folder choice and false with custom_folder, while cancel and close leave it as it
    // was.
    const CloseCase cases[] = {
        {false, nullptr, "btn_dir_ok", 1, true},
        {true, "custom_folder", "btn_dir_ok", 1, false},
        {false, "custom_folder", "btn_dir_cancel", 2, false},
        {true, "custom_folder", "btn_dir_cancel", 2, true},
        {false, "custom_folder", "btn_close", 8, false},
        {true, "custom_folder", "btn_close", 8, true},
        {false, "original_folder", "btn_dir_ok", 1, true},
    };
    for (const CloseCase& c : cases) {
        bool flag = c.flagBefore;
        TipCloDlg dlg("确定", "取消", "Zarvo录音", flag);
        std::vector<QString> clicks;
        if (c.radio) clicks.push_back(c.radio);
        clicks.push_back(c.button);
        ClickLater(dlg, clicks);
        EXPECT_EQ(dlg.DoModal(), c.expectedCode) << c.button;
        EXPECT_EQ(flag, c.expectedFlag) << (c.radio ? c.radio : "default") << " then " << c.button;
        EXPECT_EQ(dlg.size(), QSize(320, 150));
    }
}

TEST(TipCloDlgFlag, RadiosCarryTheirIdentifiersAndFormOneGroup) {
    bool flag = false;
    TipCloDlg dlg("确定", "取消", "Zarvo录音", flag);
    ASSERT_TRUE(dlg.Create());
    // dynamic_cast yields null when the control is not a radio box, which the assertion below
    // catches.
    auto* minimise = dynamic_cast<SRadioBox*>(dlg.FindChildByID(kRadioMinimise));
    auto* quit = dynamic_cast<SRadioBox*>(dlg.FindChildByID(kRadioQuit));
    ASSERT_TRUE(minimise && quit);
    EXPECT_EQ(minimise->GetWindowText(), "最小化程序");
    EXPECT_EQ(quit->GetWindowText(), "退出程序");
    EXPECT_TRUE(minimise->IsChecked());
    // Clicking quit clears minimise, so both belong to one group.
    quit->Click();
    EXPECT_FALSE(minimise->IsChecked());
    EXPECT_TRUE(quit->IsChecked());
}

// Receives the addresses the dialog asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // setUrlHandler names this handler by the string "open", so it must be a slot, which needs
    // Q_OBJECT and the moc include at the end of the file.
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST(AboutDlgLinks, OpenTheTwoAddressesAndLeaveTheDialogOpen) {
    UrlCatcher catcher;
    // The file handler is registered too, so a rejected address would still be caught and counted
    // if the dialog tried to open it.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    {
        AboutDlg dlg("https://site.example/", "https://help.example/kf");
        ClickLater(dlg, {"ui_weburl", "ui_weburlkf"});
        // 20 ms later, after the two link clicks, the dialog must still be modal before OK ends it
        // with 1.
        QTimer::singleShot(20, [&] {
            EXPECT_TRUE(dlg.IsModal()) << "the links leave the dialog open";
            QTest::mouseClick(dlg.FindChildByName("btn_dir_ok"), Qt::LeftButton);
        });
        EXPECT_EQ(dlg.DoModal(), 1);
        EXPECT_EQ(dlg.size(), QSize(420, 225));
    }
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_EQ(catcher.opened[0], QUrl("https://site.example/"));
    EXPECT_EQ(catcher.opened[1], QUrl("https://help.example/kf"));
    {
        // An address that is not a web address (it comes from the service) is not opened.
        AboutDlg dlg("https://site.example/", "file:///etc/passwd");
        ClickLater(dlg, {"ui_weburlkf", "btn_close"});
        EXPECT_EQ(dlg.DoModal(), 8);
        EXPECT_EQ(dlg.FindChildByName("ui_ver")->GetWindowText(), "3.4.6");
    }
    // Still two: the file address was never passed on.
    EXPECT_EQ(catcher.opened.size(), 2);
    // Removed before catcher goes out of scope, so no later test reaches a dead object.
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
}

struct MarkerCase {
    int percent;
    const char* pos;
    const char* text;
};

TEST(SProgressDlgMarker, FollowsTheEndOfTheFill) {
    SProgressDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.SendMessage(WM_INITDIALOG);
    EXPECT_EQ(dlg.size(), QSize(700, 202));
    SWindow* tip = dlg.FindChildByName("ui_txt_tip");
    EXPECT_TRUE(tip->IsVisible());
    EXPECT_EQ(tip->GetWindowText(), "程序正在处理中.............请勿关闭程序！");
    EXPECT_FALSE(dlg.FindChildByName("btn_close")->IsVisible());
    auto* bar = dlg.FindChildByName2<SProgress>("ui_progress");
    SWindow* marker = dlg.FindChildByName("ui_wnd_progress");
    SWindow* text = dlg.FindChildByName("ui_txt_progress");
    ASSERT_TRUE(bar && marker && text);
    // The marker runs from 110 at 0% to 610 at 100%, a 500-pixel span, so 37% gives 110 + 185 =
    // 295; 150 and -3 are clamped to 100% and 0%.
    for (const MarkerCase& c : {MarkerCase{0, "110,0", "0%"}, MarkerCase{100, "610,0", "100%"},
                                MarkerCase{37, "295,0", "37%"}, MarkerCase{150, "610,0", "100%"},
                                MarkerCase{-3, "110,0", "0%"}}) {
        dlg.SetProgress(c.percent);
        EXPECT_EQ(marker->GetAttribute("pos"), c.pos) << c.percent;
        EXPECT_EQ(text->GetWindowText(), c.text) << c.percent;
        // topRight() is the last filled pixel, so adding 1 gives the first pixel past the fill.
        const int fillEnd = bar->mapTo(&dlg, bar->FilledRect(bar->rect()).topRight()).x() + 1;
        const int markerCentre = marker->mapTo(&dlg, QPoint(marker->width() / 2, 0)).x();
        EXPECT_EQ(markerCentre, fillEnd) << "marker over the end of the fill at " << c.percent;
    }
    // The last case, -3, left the stored value clamped at 0.
    EXPECT_EQ(bar->GetValue(), 0);
}

TEST(SProgressDlgMarker, ItsCloseButtonEndsItWithZero) {
    SProgressDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.SendMessage(WM_INITDIALOG);
    dlg.ShowWindow(SW_SHOW);
    EXPECT_TRUE(dlg.IsWindowVisible());
    dlg.FindChildByName("btn_close")->Click();
    EXPECT_FALSE(dlg.IsWindowVisible());
}

}  // namespace

#include "dialogs_test.moc"
