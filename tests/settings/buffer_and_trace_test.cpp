/*
 * Checks that the text buffer grows by doubling while keeping its text and formats long messages
 * whole, and that the trace writer prints one whole stderr line with its switch variable at 1 and
 * nothing at 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/buffer_dynamic.h"
#include "settings/debug_trace.h"

// Grow(n) doubles until capacity exceeds n, which leaves room for a terminator: 259 fits in 260,
// 260 needs 520, and 1500 goes 520, 1040, 2080.
TEST(BufferDynamic, StartsEmptyAt260AndDoublesUntilTextFits) {
    CBufferDynamic buffer;
    EXPECT_EQ(buffer.Capacity(), 260u);
    EXPECT_STREQ(buffer.Text(), "");
    buffer.Grow(259);
    EXPECT_EQ(buffer.Capacity(), 260u);
    buffer.Assign("kept");
    buffer.Grow(260);
    EXPECT_EQ(buffer.Capacity(), 520u);
    EXPECT_STREQ(buffer.Text(), "kept");
    buffer.Grow(1500);
    EXPECT_EQ(buffer.Capacity(), 2080u);
}

TEST(BufferDynamic, FormatsLongMessagesWhole) {
    CBufferDynamic buffer;
    const std::string long_text(1000, 'x');
    EXPECT_TRUE(buffer.Format("Type:%d,%s", 3, long_text.c_str()));
    EXPECT_EQ(std::string(buffer.Text()), "Type:3," + long_text);
}

TEST(DebugTrace, WritesWholeLineOnlyWhenEnabled) {
    const std::string long_text(600, 'y');
    setenv("PELICAP_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    DebugTrace("Type:%d,%s", 1, long_text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Type:1," + long_text + "\n");

    setenv("PELICAP_TRACE", "0", 1);
    testing::internal::CaptureStderr();
    DebugTrace("hidden");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    unsetenv("PELICAP_TRACE");
}
