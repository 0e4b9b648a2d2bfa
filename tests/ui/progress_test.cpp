// SProgress1, the level bar: fill geometry, painting and the percentage text.
#include <gtest/gtest.h>

#include <QImage>

#include "ui/s_progress1.h"
#include "ui_fixture.h"

namespace {

// Solid test skins, so painted pixels tell which part was drawn where.
class LevelBar : public ::testing::Test {
protected:
    // Registers the two solid images and their skins once for the suite, before any test builds a
    // bar.
    static void SetUpTestSuite() {
        AddTestResource("PNG:TEST_RED", Solid("#ff0000"));
        AddTestResource("PNG:TEST_BLUE", Solid("#0000ff"));
        AddTestSkins(
            "<skin><img name=\"test.red\" src=\"PNG:TEST_RED\"/>"
            "<img name=\"test.blue\" src=\"PNG:TEST_BLUE\"/></skin>");
    }
    // Builds a 4 x 4 SVG filled with a single colour, so any painted pixel tells which skin drew
    // it.
    static QByteArray Solid(const char* colour) {
        return QByteArray(
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
                   "<rect width=\"4\" height=\"4\" fill=\"") +
               colour + "\"/></svg>";
    }

    // The host is sized exactly to the bar, so the bar fills the host. host_ keeps the host alive
    // until the test ends, and a null host gives a null bar.
    SProgress1* MakeBar(const char* attributes, int width, int height) {
        host_ =
            MakeTestHost("",
                         QByteArray("<progress1 name=\"bar\" pos=\"0,0\" size=\"") +
                             QByteArray::number(width) + "," + QByteArray::number(height) +
                             "\" bkgndSkin=\"test.red\" posSkin=\"test.blue\" " + attributes + "/>",
                         width, height);
        return host_ ? host_->FindChildByName2<SProgress1>("bar") : nullptr;
    }

    // Rows (from the top) painted in the foreground colour, in the bar's middle column.
    int BlueRows(SProgress1* bar) {
        // Only the middle column is sampled. The thresholds accept the blue fill and reject the
        // red background. Matching rows are counted whether or not they are contiguous.
        const QImage image = bar->grab().toImage();
        int rows = 0;
        for (int y = 0; y < image.height(); ++y)
            if (qBlue(image.pixel(image.width() / 2, y)) > 200 &&
                qRed(image.pixel(image.width() / 2, y)) < 50)
                ++rows;
        return rows;
    }

    std::unique_ptr<SHostWnd> host_;
};

struct VerticalCase {
    int value;
    int filledRows;
};

// More traces: 200 x 1 / 97 = 2, and 200 x 97 / 97 = 200. The value 500 clamps to the maximum,
// giving 200 rows, and -5 clamps to the minimum, giving 0.
TEST_F(LevelBar, VerticalFillsUpwardsWithIntegerDivision) {
    SProgress1* bar = MakeBar("vertical=\"1\" min=\"0\" max=\"97\" showPercent=\"1\"", 20, 200);
    ASSERT_TRUE(bar);
    // 200 x 48 / 97 = 98 (integer division); out-of-range values are clamped.
    for (const VerticalCase& c :
         {VerticalCase{0, 0}, VerticalCase{48, 98}, VerticalCase{97, 200}, VerticalCase{1, 2},
          VerticalCase{500, 200}, VerticalCase{-5, 0}}) {
        bar->SetValue(c.value);
        const QRect filled = bar->FilledRect(bar->GetClientRect());
        EXPECT_EQ(filled.height(), c.filledRows) << "value " << c.value;
        EXPECT_EQ(filled.bottom(), 199) << "the fill grows from the bottom edge";
        EXPECT_EQ(BlueRows(bar), c.filledRows) << "value " << c.value;
    }
    bar->SetValue(48);
    const QImage image = bar->grab().toImage();
    // A fill of 98 rows covers y = 102..199, so y = 101 is still red and y = 102 is the first blue
    // row.
    EXPECT_EQ(qRed(image.pixel(10, 200 - 99)), 255) << "background just above the fill";
    EXPECT_EQ(qBlue(image.pixel(10, 200 - 98)), 255) << "fill starts at bottom - 98";
}

// An empty range (min equal to max) and a reversed range both draw only the background, whatever
// value is set.
TEST_F(LevelBar, EmptyRangeDrawsOnlyTheBackground) {
    SProgress1* bar = MakeBar("vertical=\"1\" min=\"10\" max=\"10\"", 20, 100);
    ASSERT_TRUE(bar);
    bar->SetValue(10);
    EXPECT_EQ(BlueRows(bar), 0);
    bar->SetRange(20, 10);
    bar->SetValue(15);
    EXPECT_EQ(BlueRows(bar), 0);
}

TEST_F(LevelBar, OnlyTheHorizontalFormShowsThePercentage) {
    SProgress1* bar =
        MakeBar("min=\"0\" max=\"200\" showPercent=\"1\" colorText=\"#00ff00\"", 200, 30);
    ASSERT_TRUE(bar);
    bar->SetValue(50);
    // 50 within 0..200 gives 25%, and the horizontal fill is 200 x 50 / 200 = 50 pixels wide.
    EXPECT_EQ(bar->PercentText(), "25%");
    EXPECT_EQ(bar->FilledRect(bar->GetClientRect()), QRect(0, 0, 50, 30));
    const auto greenPixels = [&] {
        const QImage image = bar->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGreen(image.pixel(x, y)) > 150 && qRed(image.pixel(x, y)) < 100) ++count;
        return count;
    };
    EXPECT_GT(greenPixels(), 0) << "the text is drawn";
    // Switching the same bar to vertical through the attribute removes the green text.
    bar->SetAttribute("vertical", "1");
    EXPECT_EQ(greenPixels(), 0) << "a vertical bar never draws the text";
    EXPECT_TRUE(bar->IsClass("progress")) << "a level bar is a progress bar";
}

}  // namespace
