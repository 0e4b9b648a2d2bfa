// Placement by the position syntax, boxes, and re-flow after changes, on real host windows.
#include <gtest/gtest.h>

#include "ui/toolkit/s_controls.h"
#include "ui_fixture.h"

namespace {

// One placement. expected is the rectangle the target must get inside the parent.
struct PosCase {
    const char* pos;
    const char* size;
    const char* extra;  // further attributes of the placed control
    QRect expected;
};

// Lets gtest print each case as its pos and size in failure messages.
void PrintTo(const PosCase& c, std::ostream* os) {
    *os << "pos=" << c.pos << " size=" << c.size;
}

// The parent's content area is 200 x 100 (180 x 80 inside a margin of 10 where noted); the
// previous sibling sits at 20,30 with size 40 x 10.
class PositionSyntax : public ::testing::TestWithParam<PosCase> {};

// The unnamed sibling comes first, at 20,30 with size 40 x 10, so the sibling-relative forms in
// pos refer to it.
TEST_P(PositionSyntax, PlacesTheControlAtTheExpectedRectangle) {
    const PosCase& c = GetParam();
    const QByteArray body =
        QByteArray("<window pos=\"20,30\" size=\"40,10\"/><window name=\"t\" pos=\"") + c.pos +
        "\" size=\"" + c.size + "\" " + c.extra + "/>";
    auto host = MakeTestHost("", body);
    ASSERT_TRUE(host);
    SWindow* target = host->FindChildByName("t");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->GetWindowRect(), c.expected) << "pos " << c.pos << " size " << c.size;
}

// Traces in the 200 x 100 parent: "-40,-30" gives 200-40=160 and 100-30=70. "[5,{0" is 5 past the
// sibling's right edge (20+40+5=65) and level with its top (30). "{10,[5" gives 20+10=30 and
// 30+10+5=45. "[0,{0,-0,[20" spans 60..200 across and 30..60 down. "|-15,|-10" is offset from the
// centre: 100-15=85 and 50-10=40. Size -2 fills to the far edge (200-10=190), and with
// skin="logo", -1 takes the skin's 40 x 40.
INSTANTIATE_TEST_SUITE_P(
    Cases, PositionSyntax,
    ::testing::Values(PosCase{"10,20", "30,40", "", QRect(10, 20, 30, 40)},
                      PosCase{"-40,-30", "30,20", "", QRect(160, 70, 30, 20)},
                      PosCase{"10,10,-10,-10", "-1,-1", "", QRect(10, 10, 180, 80)},
                      PosCase{"0,0,-0,-0", "-1,-1", "", QRect(0, 0, 200, 100)},
                      PosCase{"[5,{0", "10,10", "", QRect(65, 30, 10, 10)},
                      PosCase{"{10,[5", "10,10", "", QRect(30, 45, 10, 10)},
                      PosCase{"[0,{0,-0,[20", "-1,-1", "", QRect(60, 30, 140, 30)},
                      PosCase{"|-15,|-10", "30,20", "", QRect(85, 40, 30, 20)},
                      PosCase{"|0,|0", "30,20", "offset=\"-0.5,-0.5\"", QRect(85, 40, 30, 20)},
                      PosCase{"10,10", "-2,-2", "", QRect(10, 10, 190, 90)},
                      PosCase{"-50,5", "-2,20", "", QRect(150, 5, 50, 20)},
                      PosCase{"5,5", "-1,-1", "skin=\"logo\"", QRect(5, 5, 40, 40)}));

// Each malformed pos, size or margin is refused, along with an unknown attribute name. A negative
// size other than -1 or -2 counts as malformed. After all the refusals, the rectangle is
// unchanged.
TEST(PositionSyntaxErrors, MalformedValuesAreRefusedAndLeaveThePlaceAlone) {
    auto host = MakeTestHost("", "<window name=\"t\" pos=\"10,10\" size=\"20,20\"/>");
    ASSERT_TRUE(host);
    SWindow* t = host->FindChildByName("t");
    for (const char* bad : {"1", "1,2,3", "a,b", "[x,1", "1,,2"})
        EXPECT_FALSE(t->SetAttribute("pos", bad)) << bad;
    for (const char* bad : {"10", "10,x", "-3,10"})
        EXPECT_FALSE(t->SetAttribute("size", bad)) << bad;
    EXPECT_FALSE(t->SetAttribute("margin", "1,2,3"));
    EXPECT_FALSE(t->SetAttribute("noSuchAttribute", "1"));
    EXPECT_EQ(t->GetWindowRect(), QRect(10, 10, 20, 20));
}

// Create fails, and the error text names the offending tag or attribute. A layout name that was
// never registered creates no window.
TEST(LayoutLoading, AnUnknownTagOrBadAttributeFailsWithAReason) {
    AddTestLayout("BAD_TAG", "<host width=\"10\" height=\"10\"><root><nosuch/></root></host>");
    SHostWnd badTag("BAD_TAG");
    EXPECT_FALSE(badTag.Create());
    EXPECT_TRUE(badTag.GetLastError().contains("nosuch")) << badTag.GetLastError().toStdString();

    AddTestLayout("BAD_POS",
                  "<host width=\"10\" height=\"10\"><root><window pos=\"x\"/></root></host>");
    SHostWnd badPos("BAD_POS");
    EXPECT_FALSE(badPos.Create());
    EXPECT_TRUE(badPos.GetLastError().contains("pos"));

    SHostWnd missing("NO_SUCH_LAYOUT");
    EXPECT_FALSE(missing.Create());
    EXPECT_FALSE(missing.IsWindow());
}

// With the root margin of 10, b sits 5 past a's right edge: 10+30+5=45. c sits at 200-10-20=170
// and 100-10-10=80.
TEST(Reflow, ChildrenFollowAttributeChangesOfSiblingsAndParents) {
    auto host = MakeTestHost("margin=\"10\"",
                             "<window name=\"a\" pos=\"0,0\" size=\"30,10\"/>"
                             "<window name=\"b\" pos=\"[5,{0\" size=\"20,10\"/>"
                             "<window name=\"c\" pos=\"-20,-10\" size=\"20,10\"/>");
    ASSERT_TRUE(host);
    SWindow* a = host->FindChildByName("a");
    SWindow* b = host->FindChildByName("b");
    SWindow* c = host->FindChildByName("c");
    EXPECT_EQ(b->GetWindowRect(), QRect(45, 10, 20, 10));
    EXPECT_EQ(c->GetWindowRect(), QRect(170, 80, 20, 10));

    ASSERT_TRUE(a->SetAttribute("size", "50,10"));
    // Widening a to 50 moves b to 10+50+5=65 with no further call.
    EXPECT_EQ(b->GetWindowRect().left(), 65);
    ASSERT_TRUE(a->SetAttribute("pos", "0,20"));
    // Moving a down to y=20 moves b's top with it, to 10+20=30.
    EXPECT_EQ(b->GetWindowRect(), QRect(65, 30, 20, 10));
    ASSERT_TRUE(host->GetRoot()->SetAttribute("margin", "0"));
    // Without the margin, c moves to 200-20=180 and 100-10=90.
    EXPECT_EQ(c->GetWindowRect(), QRect(180, 90, 20, 10));

    host->MoveWindow(0, 0, 300, 150);  // a fixed-size window follows MoveWindow too
    // c moves to 300-20=280 and 150-10=140.
    EXPECT_EQ(c->GetWindowRect(), QRect(280, 140, 20, 10));
}

// The hbox has 180 of its 200 pixels inside the margin. a and b take 40 each, and b's extend adds
// 5 before it, so the weighted gap gets 180-40-40-5=95. Gravity centres a vertically at
// (100-20)/2=40, and b's height of -2 fills all 100.
TEST(Reflow, BoxesSkipHiddenChildrenAndShareTheRestByWeight) {
    auto host = MakeTestHost("layout=\"hbox\" margin=\"10,0,10,0\" gravity=\"center\"",
                             "<window name=\"a\" size=\"40,20\"/>"
                             "<window name=\"gap\" size=\"0,0\" weight=\"1\"/>"
                             "<window name=\"b\" size=\"40,-2\" extend=\"5,0,0,0\"/>");
    ASSERT_TRUE(host);
    SWindow* a = host->FindChildByName("a");
    SWindow* gap = host->FindChildByName("gap");
    SWindow* b = host->FindChildByName("b");
    EXPECT_EQ(a->GetWindowRect(), QRect(10, 40, 40, 20));
    EXPECT_EQ(gap->GetWindowRect().width(), 95);
    EXPECT_EQ(b->GetWindowRect(), QRect(150, 0, 40, 100));

    // The single-button form of the message dialog: the first button hidden, the row's margin
    // changed; the remaining button moves to the row's new start.
    ASSERT_TRUE(a->SetAttribute("show", "0"));
    ASSERT_TRUE(host->GetRoot()->SetAttribute("margin", "82,0,88,0"));
    ASSERT_TRUE(gap->SetAttribute("weight", "0"));
    // a is skipped while hidden, and a gap of weight 0 takes no room, so b starts at 82 + 5 = 87.
    EXPECT_EQ(b->GetWindowRect().left(), 87);
    ASSERT_TRUE(a->SetAttribute("visible", "1"));
    // The visible attribute brings a back with its 40 pixels: 82 + 40 + 5 = 127.
    EXPECT_EQ(b->GetWindowRect().left(), 127);
}

// The host is 100 wide and 200 tall. "|0" with offset -0.5 centres the box's midpoint at y = 100,
// whatever its height.
TEST(Reflow, WrappedTextInAVerticalBoxGetsTheHeightOfItsLines) {
    auto host = MakeTestHost("",
                             "<window name=\"box\" pos=\"0,|0\" size=\"-2,-1\" offset=\"0,-0.5\" "
                             "layout=\"vbox\"><text name=\"t1\" size=\"-2,-1\" multiLines=\"1\"/>"
                             "<text name=\"t2\" size=\"-2,-1\" multiLines=\"1\"/></window>",
                             100, 200);
    ASSERT_TRUE(host);
    SWindow* box = host->FindChildByName("box");
    SWindow* t1 = host->FindChildByName("t1");
    SWindow* t2 = host->FindChildByName("t2");
    t1->SetWindowText("one line");
    const int oneLine = t1->GetWindowRect().height();
    EXPECT_GT(oneLine, 0);
    // t2 still has no text, so it takes no height and the box is only t1 tall.
    EXPECT_EQ(t2->GetWindowRect().height(), 0);  // an empty line takes no room
    EXPECT_EQ(box->GetWindowRect().top(), 100 - box->GetWindowRect().height() / 2)
        << "the block stays centred";
    t2->SetWindowText(QString(40, QChar(u'字')));  // far wider than 100 pixels: wraps
    // Wrapping makes t2 more than two lines tall, while it stays directly under t1.
    EXPECT_GT(t2->GetWindowRect().height(), 2 * oneLine);
    EXPECT_EQ(t2->GetWindowRect().top(), oneLine);
    EXPECT_EQ(box->GetWindowRect().top(), 100 - box->GetWindowRect().height() / 2);
}

}  // namespace
