// Host windows: posted and sent messages, timers, menus and control events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <thread>
#include <vector>

#include "ui/toolkit/s_combo_box.h"
#include "ui/toolkit/s_controls.h"
#include "ui/toolkit/s_menu.h"
#include "ui_fixture.h"

namespace {

// A host that records what reaches its handlers.
class RecordingHost : public SHostWnd {
public:
    using SHostWnd::SHostWnd;
    // One record per call to OnMessage. It keeps the id of the thread that ran the handler, so
    // tests can check that delivery happened on the UI thread.
    struct Message {
        unsigned msg;
        WPARAM wParam;
        LPARAM lParam;
        Qt::HANDLE thread;
    };
    // Every message that reached OnMessage, in arrival order. This includes the ones the handler
    // reports as not handled.
    std::vector<Message> messages;
    // A copy of each event passed to OnEvent, in arrival order.
    std::vector<SEvent> events;

    // Returns the messages with the given code, in arrival order. It returns a copy, so a caller
    // can keep the result while the host goes on recording.
    std::vector<Message> Only(unsigned msg) const {
        std::vector<Message> out;
        for (const Message& m : messages)
            if (m.msg == msg) out.push_back(m);
        return out;
    }

protected:
    // Records every message and sets the result to msg + 1, so a SendMessage caller can see that
    // this handler produced it: WM_USER+5 yields WM_USER+6. It reports handled only for user-range
    // codes, WM_TIMER and WM_COMMAND. Others, such as WM_SIZE and WM_DESTROY, are still recorded
    // but report false.
    bool OnMessage(unsigned msg, WPARAM w, LPARAM l, LRESULT& result) override {
        messages.push_back({msg, w, l, QThread::currentThreadId()});
        result = static_cast<LRESULT>(msg) + 1;
        return msg >= WM_USER || msg == WM_TIMER || msg == WM_COMMAND;
    }
    // Every event is recorded and reported as handled.
    bool OnEvent(SEvent& event) override {
        events.push_back(event);
        return true;
    }
};

// Registers a fresh layout name on each call, so layouts from different tests never collide.
// hostAttributes are spliced into the host element, for example resizable="1". A failed Create is
// reported with the host's last error, but the host is still returned.
std::unique_ptr<RecordingHost> MakeRecordingHost(const QByteArray& body,
                                                 const QByteArray& hostAttributes = "") {
    // The counter is static, so the names run RECORDING_HOST_1, RECORDING_HOST_2 and so on across
    // the whole test run.
    static int count = 0;
    const QString name = QStringLiteral("RECORDING_HOST_%1").arg(++count);
    AddTestLayout(name, "<host width=\"300\" height=\"200\" " + hostAttributes + "><root>" + body +
                            "</root></host>");
    auto host = std::make_unique<RecordingHost>(name);
    EXPECT_TRUE(host->Create()) << host->GetLastError().toStdString();
    return host;
}

// Two threads each post 500 messages under their own code (WM_USER+1 and WM_USER+2), with lParam
// counting 0..499. Only each thread's own order must hold, so the checks run per code and ignore
// how the two streams interleave.
TEST(Messages, PostedFromOtherThreadsArriveInOrderOnTheWindowsThread) {
    auto host = MakeRecordingHost("");
    constexpr int kPerThread = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < 2; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                EXPECT_TRUE(host->PostMessage(WM_USER + 1 + t, 0, i));
        });
    // Joining first means every PostMessage call has returned before the wait starts counting
    // deliveries.
    for (auto& poster : posters) poster.join();
    // The wait needs all 2 x 500 = 1000 messages, one for each post.
    ASSERT_TRUE(WaitUntil([&] { return host->messages.size() >= 2 * kPerThread; }));
    // The test body runs on the UI thread, so its id is the one every delivered message must
    // carry.
    const Qt::HANDLE uiThread = QThread::currentThreadId();
    for (unsigned msg : {WM_USER + 1, WM_USER + 2}) {
        const auto got = host->Only(msg);
        ASSERT_EQ(got.size(), size_t{kPerThread});
        for (int i = 0; i < kPerThread; ++i) {
            EXPECT_EQ(got[i].lParam, i) << "message " << msg << " out of order";
            EXPECT_EQ(got[i].thread, uiThread);
        }
    }
}

TEST(Messages, SendRunsNowAndPostsToAGoneWindowAreRefused) {
    auto host = MakeRecordingHost("");
    // SendMessage runs the handler before returning. WM_USER+5 comes back as WM_USER+6, and the
    // message is already recorded when the call returns.
    EXPECT_EQ(host->SendMessage(WM_USER + 5, 7, 9), static_cast<LRESULT>(WM_USER + 5) + 1);
    ASSERT_EQ(host->messages.size(), 1u);

    // The post target is a separate value that outlives the host object. That lets the test post
    // after the host is gone.
    const SPostTarget target = host->PostTarget();
    EXPECT_TRUE(target.PostMessage(WM_USER + 6));
    host->DestroyWindow();  // a message still queued is dropped
    // Any WM_USER+6 that survived the destruction would be delivered here.
    QCoreApplication::processEvents();
    EXPECT_TRUE(host->Only(WM_USER + 6).empty());
    // The destruction itself is delivered exactly once.
    EXPECT_EQ(host->Only(WM_DESTROY).size(), 1u);
    host.reset();
    // With the host object deleted, posting through the target returns false.
    EXPECT_FALSE(target.PostMessage(WM_USER + 7));
}

// Timer 3 ticks every 10 ms and timer 4 every 15 ms. The wait needs at least three ticks of the
// first and two of the second.
TEST(Timers, TickWithTheirIdentifierUntilKilledOrDestroyed) {
    auto host = MakeRecordingHost("");
    ASSERT_TRUE(host->SetTimer(3, 10));
    ASSERT_TRUE(host->SetTimer(4, 15));
    ASSERT_TRUE(WaitUntil([&] {
        int three = 0, four = 0;
        // Any WM_TIMER whose wParam is not 3 counts toward timer 4.
        for (const auto& m : host->Only(WM_TIMER)) (m.wParam == 3 ? three : four)++;
        return three >= 3 && four >= 2;
    }));
    EXPECT_TRUE(host->KillTimer(3));
    // The second kill fails because timer 3 no longer exists.
    EXPECT_FALSE(host->KillTimer(3));
    host->messages.clear();
    // 60 ms spans several 15 ms periods, so timer 4 must have ticked. Every tick seen must carry
    // 4.
    QTest::qWait(60);
    for (const auto& m : host->Only(WM_TIMER)) EXPECT_EQ(m.wParam, 4u);
    EXPECT_FALSE(host->Only(WM_TIMER).empty());
    // Destroying the window stops the remaining timer. Afterwards, no tick arrives and a new timer
    // cannot be set.
    host->DestroyWindow();
    host->messages.clear();
    QTest::qWait(40);
    EXPECT_TRUE(host->Only(WM_TIMER).empty());
    EXPECT_FALSE(host->SetTimer(5, 10));
}

TEST(Menus, AChoiceArrivesAsWmCommand) {
    auto host = MakeRecordingHost("");
    host->ShowWindow(SW_SHOW);
    SMenu menu;
    // The menu resource holds 4 items. Appending id 9 makes 5.
    ASSERT_TRUE(menu.LoadMenuW("SMENU:menuex_test"));
    ASSERT_EQ(menu.GetItemCount(), 4);
    ASSERT_TRUE(menu.AppendMenuW(MF_STRING, 9, "追加"));
    // Pick the second item with the keyboard once the menu is up.
    QTimer::singleShot(50, [&] {
        // TrackPopupMenu runs until the menu closes, so the key presses are scheduled before the
        // call. A single-shot timer fires them while the popup is up.
        QMenu* popup = menu.GetMenu();
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
    });
    // The chosen item's id, 2, is both returned and sent to the owner as the low word of
    // WM_COMMAND.
    EXPECT_EQ(menu.TrackPopupMenu(0, 10, 10, host.get()), 2);
    const auto commands = host->Only(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(LOWORD(commands[0].wParam), 2);

    // Closing the popup without a choice returns 0 and sends no WM_COMMAND, so the count stays at
    // 1.
    QTimer::singleShot(50, [&] { menu.GetMenu()->close(); });
    EXPECT_EQ(menu.TrackPopupMenu(0, 10, 10, host.get()), 0);
    EXPECT_EQ(host->Only(WM_COMMAND).size(), 1u);
    // An unknown menu name fails to load.
    EXPECT_FALSE(SMenu().LoadMenuW("no_such_menu"));
}

// Three clicks: a named button with no id attribute, a disabled button, and a text label. Only the
// first raises an event. Its id comes from the name, not from an id attribute.
TEST(Events, ClicksCarryNameAndIdAndDisabledControlsStaySilent) {
    auto host = MakeRecordingHost(
        "<button name=\"btn_dir_ok\" pos=\"10,10\" size=\"60,30\">OK</button>"
        "<button name=\"plain\" id=\"42\" pos=\"80,10\" size=\"60,30\" enable=\"0\">X</button>"
        "<text name=\"label\" pos=\"10,60\" size=\"60,20\">t</text>");
    host->ShowWindow(SW_SHOW);
    QTest::mouseClick(host->FindChildByName("btn_dir_ok"), Qt::LeftButton);
    QTest::mouseClick(host->FindChildByName("plain"), Qt::LeftButton);
    QTest::mouseClick(host->FindChildByName("label"), Qt::LeftButton);
    ASSERT_EQ(host->events.size(), 1u);
    EXPECT_EQ(host->events[0].nameFrom, "btn_dir_ok");
    EXPECT_EQ(host->events[0].idFrom, IDOK);  // from the named identifier table
    EXPECT_STREQ(host->events[0].GetName(), "EventCmd");

    // Once enabled, the same button raises an event. Its id comes from the id attribute, and
    // FindChildByID finds that same control.
    host->FindChildByName("plain")->EnableWindow(true);
    QTest::mouseClick(host->FindChildByName("plain"), Qt::LeftButton);
    ASSERT_EQ(host->events.size(), 2u);
    EXPECT_EQ(host->events[1].idFrom, 42);
    EXPECT_EQ(host->FindChildByID(42), host->FindChildByName("plain"));
}

// FindChildByName2<T> returns null both when the name is missing and when the control is not a T.
// An imgbtn is accepted as an SButton but not as an SComboBox.
TEST(Events, TypedLookupChecksTheClass) {
    auto host = MakeRecordingHost(
        "<combobox name=\"combo\" pos=\"0,0\" size=\"100,24\"/><imgbtn name=\"img\" "
        "pos=\"0,30\"/>");
    EXPECT_TRUE(host->FindChildByName2<SComboBox>("combo"));
    EXPECT_FALSE(host->FindChildByName2<SComboBox>("img"));
    EXPECT_TRUE(host->FindChildByName2<SButton>("img")) << "an image button is a button";
    EXPECT_FALSE(host->FindChildByName2<SButton>("missing"));
}

TEST(ComboBox, ItemsKeepTheirDataAndSelectionChangesRaiseOneEvent) {
    auto host = MakeRecordingHost(
        "<combobox name=\"com_type\" pos=\"0,0\" size=\"140,24\"><items>"
        "<item text=\"麦克风 (外部声音)\" data=\"100\"/><item text=\"本电脑播放声音\" "
        "data=\"100\"/>"
        "<item text=\"全部\" data=\"100\"/></items></combobox>");
    auto* combo = host->FindChildByName2<SComboBox>("com_type");
    ASSERT_TRUE(combo);
    // Items given in the layout raise no selection event, and nothing starts selected (-1).
    EXPECT_TRUE(host->events.empty()) << "building the window raises no events";
    EXPECT_EQ(combo->GetCurSel(), -1);
    ASSERT_EQ(combo->GetCount(), 3);
    EXPECT_EQ(combo->GetLBText(2), "全部");
    EXPECT_EQ(combo->GetItemData(1), 100);
    EXPECT_TRUE(combo->SetItemData(0, 7));
    EXPECT_EQ(combo->GetItemData(0), 7);
    // Index 3 is one past the last of three items. SetItemData fails and GetItemData yields 0,
    // just as GetLBText(-1) yields an empty string.
    EXPECT_FALSE(combo->SetItemData(3, 1));
    EXPECT_EQ(combo->GetItemData(3), 0);
    EXPECT_EQ(combo->GetLBText(-1), "");

    // The first SetCurSel(2) changes the selection and raises one event. Repeating it returns true
    // without an event, and index 3 is refused, so exactly one event results.
    ASSERT_TRUE(combo->SetCurSel(2));
    ASSERT_TRUE(combo->SetCurSel(2));  // no change, no event
    EXPECT_FALSE(combo->SetCurSel(3));
    ASSERT_EQ(host->events.size(), 1u);
    EXPECT_EQ(host->events[0].id, EVT_CB_SELCHANGE);
    EXPECT_STREQ(host->events[0].GetName(), "EventCBSelChange");
    EXPECT_EQ(host->events[0].nameFrom, "com_type");
    EXPECT_EQ(host->events[0].newSel, 2);
    EXPECT_EQ(combo->GetCurSel(), 2);

    // Refilling selects nothing and raises nothing; the SetCurSel after it raises one event.
    combo->ResetContent();
    EXPECT_EQ(combo->GetCount(), 0);
    // Index -1 appends, giving index 0 in the empty list. Inserting "wav" at 0 returns 0 and
    // pushes "mp3" to index 1.
    EXPECT_EQ(combo->InsertItem(-1, "mp3", 0), 0);
    EXPECT_EQ(combo->InsertItem(0, "wav", 1), 0);
    EXPECT_EQ(combo->GetLBText(1), "mp3");
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_EQ(host->events.size(), 1u);
    // Selecting index 0 after the refill raises the second event, carrying newSel 0.
    ASSERT_TRUE(combo->SetCurSel(0));
    ASSERT_EQ(host->events.size(), 2u);
    EXPECT_EQ(host->events[1].newSel, 0);
}

}  // namespace

namespace {

// The child at pos "-20,-10" is measured from the right and bottom edges. After the resize to 400
// x 260, it must sit at 400 - 20 = 380 and 260 - 10 = 250.
TEST(Resizing, AResizedWindowReflowsAndHearsWmSize) {
    auto host = MakeRecordingHost("<window name=\"corner\" pos=\"-20,-10\" size=\"20,10\"/>",
                                  "resizable=\"1\"");
    host->ShowWindow(SW_SHOWNORMAL);
    host->resize(400, 260);
    // Both the WM_SIZE and the new width are awaited, because the resize may finish after resize()
    // returns.
    ASSERT_TRUE(WaitUntil([&] { return !host->Only(WM_SIZE).empty() && host->width() == 400; }));
    EXPECT_EQ(host->FindChildByName("corner")->GetWindowRect(), QRect(380, 250, 20, 10));
    const auto sizes = host->Only(WM_SIZE);
    EXPECT_EQ(sizes.back().wParam, SIZE_RESTORED);
    // The last WM_SIZE packs the new width and height into lParam.
    EXPECT_EQ(GET_X_LPARAM(sizes.back().lParam), 400);
    EXPECT_EQ(GET_Y_LPARAM(sizes.back().lParam), 260);

    // Maximising and then restoring through WM_SYSCOMMAND must end with SIZE_RESTORED and the
    // earlier 400 x 260.
    host->SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE);
    ASSERT_TRUE(WaitUntil([&] { return host->Only(WM_SIZE).back().wParam == SIZE_MAXIMIZED; }));
    host->SendMessage(WM_SYSCOMMAND, SC_RESTORE);
    ASSERT_TRUE(WaitUntil([&] { return host->Only(WM_SIZE).back().wParam == SIZE_RESTORED; }));
    EXPECT_EQ(host->size(), QSize(400, 260));
}

// keys_play has zero size yet still answers F7. btn_play ignores F9 while disabled and answers it
// once enabled, so exactly two events arrive in that order.
TEST(Accelerators, FunctionKeysClickEnabledButtonsOnly) {
    auto host = MakeRecordingHost(
        "<button name=\"keys_play\" pos=\"0,0\" size=\"0,0\" accel=\"F7\"/>"
        "<imgbtn name=\"btn_play\" pos=\"10,10\" skin=\"_skin.btn.pause\" accel=\"F9\" "
        "enable=\"0\"/>");
    host->ShowWindow(SW_SHOWNORMAL);
    host->activateWindow();
    // Key clicks go to the window, so it must be active before the accelerators can fire.
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    QTest::keyClick(host.get(), Qt::Key_F7);
    QTest::keyClick(host.get(), Qt::Key_F9);  // disabled: nothing
    host->FindChildByName("btn_play")->EnableWindow(true);
    QTest::keyClick(host.get(), Qt::Key_F9);
    ASSERT_EQ(host->events.size(), 2u);
    EXPECT_EQ(host->events[0].nameFrom, "keys_play");
    EXPECT_EQ(host->events[1].nameFrom, "btn_play");
    // An accelerator string that does not parse is refused by SetAttribute.
    EXPECT_FALSE(host->FindChildByName("btn_play")->SetAttribute("accel", "NoSuchKey+"));
}

}  // namespace
