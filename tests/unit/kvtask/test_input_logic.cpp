// Motion filter, choice-box stepping, the shared repeat guard.
#include <gtest/gtest.h>

#include "kvtask/logic/input_logic.h"

namespace {

TEST(InputMotion, JitterAndJumpsDoNotCount)
{
    struct Case {
        int dx, dy, w, h;
        bool counts;
    } cases[] = {
        {4, 0, 1920, 1080, false},   // jitter
        {0, -4, 1920, 1080, false},  // jitter upwards
        {5, 0, 1920, 1080, true},    // smallest real move
        {-5, 0, 1920, 1080, true},   // to the left
        {0, 5, 1920, 1080, true},
        {639, 0, 1920, 1080, true},   // just under a third of the width
        {640, 0, 1920, 1080, false},  // a third of the width: a jump
        {0, 360, 1920, 1080, false},  // a third of the height
        {700, 6, 1920, 1080, true},   // a jump sideways but a real move down
        {700, 400, 1920, 1080, false},
        {4, 4, 1920, 1080, false},
        {213, 0, 640, 480, false},  // 640 / 3 = 213
        {212, 0, 640, 480, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(input_motion_counts(c.dx, c.dy, c.w, c.h), c.counts)
            << c.dx << "," << c.dy << " on " << c.w << "x" << c.h;
}

TEST(InputCombo, ReturnStepsWrapAtBothEnds)
{
    struct Case {
        int index, count;
        bool right;
        int expected;
    } cases[] = {
        {4, 5, true, 0},                                        // past the last item: the first
        {0, 5, false, 4},                                       // below the first: the last
        {2, 5, true, 3},   {2, 5, false, 1}, {-1, 5, true, 0},  // nothing selected yet
        {-1, 5, false, 4}, {0, 1, true, 0},  {0, 0, true, -1},  // empty box
    };
    for (const Case &c : cases)
        EXPECT_EQ(input_combo_step(c.index, c.count, c.right), c.expected)
            << c.index << "/" << c.count << (c.right ? " right" : " left");
}

TEST(InputNames, NumberAfterPrefix)
{
    EXPECT_EQ(input_number_after("page_0", "page_"), 0);
    EXPECT_EQ(input_number_after("page_5", "page_"), 5);
    EXPECT_EQ(input_number_after("filter_2", "filter_"), 2);
    EXPECT_EQ(input_number_after("filter_2", "page_"), -1);
    EXPECT_EQ(input_number_after("page_", "page_"), -1);
    EXPECT_EQ(input_number_after(nullptr, "page_"), -1);
}

TEST(InputGuard, SameNameRefusedUntilReset)
{
    KvLauncherState st;
    EXPECT_TRUE(input_guard_claim(st, "forward"));
    EXPECT_FALSE(input_guard_claim(st, "forward"));  // second press while pending
    EXPECT_TRUE(input_guard_claim(st, "backward"));  // another widget goes through
    EXPECT_FALSE(input_guard_claim(st, "backward"));
    EXPECT_TRUE(input_guard_claim(st, "forward"));  // the guard holds only the last name
    EXPECT_FALSE(reset_cmd(&st));                   // one-shot timer
    EXPECT_STREQ(st.last_cmd, "");
    EXPECT_TRUE(input_guard_claim(st, "forward"));
}

}  // namespace
