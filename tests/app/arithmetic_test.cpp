// The numbers behind the windows: the clock, the quality lists, the level meter's ceiling and
// draws, the maximised layout and the floating window's docking.
#include <gtest/gtest.h>

#include "ui/app/clock_text.h"
#include "ui/app/edge_docking.h"
#include "ui/app/level_meter.h"
#include "ui/app/quality_list.h"

TEST(ClockText, SplitsElapsedSecondsIntoHoursMinutesSeconds) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {3725.9, "01:02:05"}, {0.4, "00:00:00"},       {59.99, "00:00:59"},
        {3600, "01:00:00"},   {360000.5, "100:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatClock(SplitClock(c.seconds)).toStdString(), c.text) << c.seconds;
}

TEST(QualityList, LevelsForOggAndFlacBitRatesForTheRest) {
    struct Case {
        int format;
        int count;
        const char* first;
        const char* selectedText;
        int value;  // (selected + 1) × 64, the quality value the export receives
    };
    const Case cases[] = {
        {0, 5, "64kbps", "128kbps", 128},  // mp3
        {2, 8, "1", "5", 320},             // ogg
        {3, 8, "1", "5", 320},             // flac
        {7, 5, "64kbps", "128kbps", 128},  // wma
    };
    for (const Case& c : cases) {
        const QualityList list = QualityListFor(c.format);
        ASSERT_EQ(list.items.size(), c.count) << c.format;
        EXPECT_EQ(list.items.front().toStdString(), c.first);
        EXPECT_EQ(list.items[list.selected].toStdString(), c.selectedText);
        EXPECT_EQ((list.selected + 1) * 64, c.value);
    }
    EXPECT_EQ(QualityListFor(0).items.back().toStdString(), "320kbps");
    EXPECT_EQ(QualityListFor(2).items.back().toStdString(), "8");
}

TEST(LevelMeter, CeilingFollowsTheLouderLevel) {
    struct Case {
        int primary, secondary;
        double ceiling;
        int highestDraw;  // values are 0 .. trunc(ceiling) - 1
    };
    const Case cases[] = {
        {3, 0, 5, 4}, {-53, -53, 5, 4},      {40, 60, 40.3191, 39}, {50, 50, 25, 24},
        {4, 4, 2, 1}, {90, 10, 86.2766, 86}, {97, 0, 97, 96},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(LevelCeiling(std::max(c.primary, c.secondary)), c.ceiling, 1e-3);
        int highest = -1;
        for (std::time_t second = 1000; second < 1040; ++second)
            for (const int value : MeterValues(c.primary, c.secondary, second)) {
                EXPECT_GE(value, 0);
                highest = std::max(highest, value);
            }
        EXPECT_LE(highest, c.highestDraw) << c.primary << "," << c.secondary;
        EXPECT_GE(highest, c.highestDraw / 2) << "draws should spread below the ceiling";
    }
}

TEST(LevelMeter, TicksWithinOneSecondDrawTheSameSequence) {
    EXPECT_EQ(MeterValues(60, 0, 5000), MeterValues(60, 0, 5000));
    EXPECT_NE(MeterValues(60, 0, 5000), MeterValues(60, 0, 5001));
}

TEST(LevelMeter, MaximisedGeometryScalesWithTheClientWidth) {
    const MaximisedGeometry at1920 = ComputeMaximisedGeometry(1920);
    EXPECT_EQ(at1920.barWidth, 37);
    EXPECT_EQ(at1920.barHeight, 394);
    EXPECT_EQ(at1920.reflectionY, 410);
    EXPECT_EQ(at1920.firstBarX, 56);
    EXPECT_EQ(at1920.micGap, 90);
    const MaximisedGeometry design = ComputeMaximisedGeometry(1020);
    EXPECT_EQ(design.barWidth, 20);
    EXPECT_EQ(design.barHeight, 200);
    EXPECT_EQ(design.reflectionY, 216);
}

TEST(EdgeDocking, BoundsComeFromTheScreens) {
    struct Case {
        std::vector<QRect> screens;
        DockBounds expected;
    };
    const Case cases[] = {
        {{QRect(0, 0, 1920, 1080)}, {0, 1920}},
        // One above the other: every left edge is 0.
        {{QRect(0, 0, 1920, 1080), QRect(0, -1080, 2560, 1080)}, {0, 1920}},
        {{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)}, {0, 3200}},
        {{QRect(0, 0, 1920, 1080), QRect(-1280, 0, 1280, 1024)}, {-1280, 1920}},
        // Three screens: the last two decide.
        {{QRect(0, 0, 800, 600), QRect(800, 0, 1024, 768), QRect(1824, 0, 1280, 1024)},
         {800, 3104}},
    };
    for (const Case& c : cases) {
        const DockBounds bounds = DockingBounds(c.screens, 1920);
        EXPECT_EQ(bounds.left, c.expected.left);
        EXPECT_EQ(bounds.right, c.expected.right);
    }
}

TEST(EdgeDocking, OneStepAtEachEdge) {
    const DockBounds bounds{0, 1920};
    struct Case {
        int left;
        bool pointerInside;
        std::optional<int> next;
    };
    const Case cases[] = {
        {10, false, 7},       // inside the 20-pixel capture distance: slides left by 3
        {-143, false, -146},  // a step may pass the parking spot ...
        {-146, false, -145},  // ... and the next one places it there
        {-145, false, -145},  // parked with 5 pixels visible (150 wide)
        {-145, true, -142},   // pointer on the strip: comes back by 3
        {-1, true, 2},
        {5, true, 0},  // meets the left bound
        {20, false, std::nullopt},
        {500, true, std::nullopt},
        {1761, false, 1766},  // right bound - R = 9: slides right by 5
        {1760, false, std::nullopt},
        {1908, false, 1913},
        {1913, false, 1910},  // parked with 10 pixels visible
        {1910, false, 1910},
        {1910, true, 1905},  // comes back by 5
        {1772, true, 1767},
        {1767, true, 1770},  // meets the right bound
    };
    for (const Case& c : cases)
        EXPECT_EQ(DockStep(QRect(c.left, 100, 150, 80), bounds, c.pointerInside), c.next)
            << "left " << c.left << (c.pointerInside ? " inside" : " outside");
}

TEST(EdgeDocking, SlidesUntilParkedThenBackToTheBound) {
    const DockBounds bounds{0, 1920};
    int left = 10;
    int steps = 0;
    while (true) {
        const int next = *DockStep(QRect(left, 0, 150, 80), bounds, false);
        if (next == left) break;
        EXPECT_LE(std::abs(left - next), 3);
        left = next;
        ASSERT_LT(++steps, 100);
    }
    EXPECT_EQ(left, -145);
    while (left != 0) {
        left = *DockStep(QRect(left, 0, 150, 80), bounds, true);
        ASSERT_LT(++steps, 200);
    }
}

// The first position is wholly on the screen and out of the docking distance, so the window
// is not slid into a sliver at the right edge the moment it appears.
TEST(EdgeDocking, FirstPositionNearTheTopRightOfTheFirstScreenStaysOnScreen) {
    const struct {
        QRect screen;
        QPoint expected;
    } cases[] = {{QRect(0, 0, 1920, 1080), QPoint(1740, 60)},
                 {QRect(-1280, 100, 1280, 1024), QPoint(-180, 160)}};
    for (const auto& c : cases) {
        const QPoint at = InitialFloatingPosition(c.screen, 150);
        EXPECT_EQ(at, c.expected);
        const QRect window(at, QSize(150, 80));
        EXPECT_TRUE(c.screen.contains(window));
        const DockBounds bounds{c.screen.left(), c.screen.left() + c.screen.width()};
        EXPECT_FALSE(DockStep(window, bounds, false).has_value());
    }
}
