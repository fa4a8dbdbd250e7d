// Geometry of the home screen and the volume bar, for the design size and
// for scaled screens.
#include <gtest/gtest.h>

#include <string>

#include "kvtask/screens/layout.h"
#include "kvtask/screens/layout_windows.h"

namespace {

// Slots run along rows of four: column slot % 4, row slot / 4. Slot 5 is column 1, row 1, so x =
// 231 + 396 = 627 and y = 260 + 270 = 530. The shadow lies 15 up and left of the tile and the name
// 198 below its top. Start and pitch are scaled first and multiplied afterwards, as the 1280 x 720
// case spells out.
TEST(LayoutGeometry, TileSlotsScaleWithTheScreen)
{
    struct Case {
        int w, h, slot;
        LayoutPoint tile, shadow, name;
    } cases[] = {
        {1920, 1080, 0, {231, 260}, {216, 245}, {231, 458}},
        {1920, 1080, 5, {627, 530}, {612, 515}, {627, 728}},
        {1920, 1080, 11, {1419, 800}, {1404, 785}, {1419, 998}},
        // 1280 x 720: sx(231)=154, sx(396)=264, sy(260)=173, sy(270)=180.
        {1280, 720, 7, {3 * 264 + 154, 180 + 173}, {946 - 10, 353 - 10}, {946, 353 + 132}},
    };
    for (const Case &c : cases) {
        LayoutPoint t = layout_slot_position(c.w, c.h, c.slot);
        LayoutPoint s = layout_shadow_position(c.w, c.h, c.slot);
        LayoutPoint n = layout_name_position(c.w, c.h, c.slot);
        EXPECT_EQ(t.x, c.tile.x) << c.w << " slot " << c.slot;
        EXPECT_EQ(t.y, c.tile.y) << c.w << " slot " << c.slot;
        EXPECT_EQ(s.x, c.shadow.x) << c.w << " slot " << c.slot;
        EXPECT_EQ(s.y, c.shadow.y) << c.w << " slot " << c.slot;
        EXPECT_EQ(n.x, c.name.x) << c.w << " slot " << c.slot;
        EXPECT_EQ(n.y, c.name.y) << c.w << " slot " << c.slot;
    }
    // 231 * 1366 / 1920 = 164.35 and 65 * 768 / 1080 = 46.2; the fraction is dropped.
    EXPECT_EQ(layout_sx(1366, 231), 164);  // truncated toward zero
    EXPECT_EQ(layout_sy(768, 65), 46);
}

// A page holds twelve tiles, so the thirteenth is the first to need arrows. Both arrows sit 23
// below the top of the middle tile row, and the forward one, 70 wide here, keeps the same 66
// margin on the right that the backward one has on the left.
TEST(LayoutGeometry, ArrowsOnlyWithMoreThanOnePage)
{
    EXPECT_FALSE(layout_arrows_shown(12));
    EXPECT_TRUE(layout_arrows_shown(13));
    LayoutPoint b = layout_backward_position(1920, 1080);
    LayoutPoint f = layout_forward_position(1920, 1080, 70);
    EXPECT_EQ(b.x, 66);
    EXPECT_EQ(b.y, 260 + 270 + 23);
    EXPECT_EQ(f.x, 1920 - 70 - 66);
    EXPECT_EQ(f.y, b.y);
}

TEST(LayoutGeometry, PageDots)
{
    // 12 tiles: one page, no dot shows.
    LayoutDots one = layout_page_dots(1920, 1080, 12, 0, 24);
    EXPECT_EQ(one.total_pages, 1);
    // Dots that are not needed still get a position, the parking one, so no entry of the array is
    // left without coordinates.
    for (const LayoutDot &d : one.dot) {
        EXPECT_FALSE(d.placed);
        EXPECT_EQ(d.at.x, LAYOUT_PARK_X);
    }

    // 24 tiles: two dots at the right edge, page 1's left of page 2's.
    LayoutDots two = layout_page_dots(1920, 1080, 24, 0, 24);
    EXPECT_EQ(two.total_pages, 2);
    EXPECT_EQ(two.selected, 0);
    ASSERT_TRUE(two.dot[0].placed);
    ASSERT_TRUE(two.dot[1].placed);
    // Dots are numbered from the right while pages count from the left, so dot 0 stands for the
    // last page.
    EXPECT_EQ(two.dot[0].page, 1);
    EXPECT_EQ(two.dot[1].page, 0);
    EXPECT_EQ(two.dot[0].at.x, 1920 - 134 - 24);
    // Each further dot moves left by its own width plus a gap of 11: 1762, then 1727. The height
    // 170 - 12 centres a 24 high dot on 170.
    EXPECT_EQ(two.dot[1].at.x, 1920 - 134 - 48 - 11);
    EXPECT_EQ(two.dot[0].at.y, 170 - 12);
    for (int q = 2; q < KV_MAX_PAGES; ++q)
        EXPECT_FALSE(two.dot[q].placed);

    // 72 tiles on the last page: six dots, the rightmost selected.
    LayoutDots six = layout_page_dots(1920, 1080, 72, 60, 24);
    EXPECT_EQ(six.total_pages, 6);
    // The selected value is a page index, not a dot index: first tile 60 is on page 60 / 12 = 5,
    // which dot 0 shows.
    EXPECT_EQ(six.selected, 5);
    EXPECT_EQ(six.dot[0].page, 5);
    EXPECT_EQ(six.dot[5].page, 0);

    // 13 tiles count as two pages (rounded up).
    EXPECT_EQ(layout_page_dots(1920, 1080, 13, 0, 24).total_pages, 2);
}

// 84 tiles would make seven pages. The count is capped, and each dot's page number must stay
// inside the array as well, since it is worked out from the count.
TEST(LayoutGeometry, MoreThan72TilesStayOnTheSixDots)
{
    LayoutDots d = layout_page_dots(1920, 1080, 84, 0, 24);
    EXPECT_EQ(d.total_pages, KV_MAX_PAGES);
    for (const LayoutDot &dot : d.dot) {
        EXPECT_TRUE(dot.placed);
        EXPECT_GE(dot.page, 0);
        EXPECT_LT(dot.page, KV_MAX_PAGES) << "a dot that does not exist";
    }
}

// Tabs are spaced by their width plus 50, here 350. The buttons are placed from the right edge by
// their own width and a margin, and centred on y = 65. The focus frame starts 22 up and left of a
// tile position that is already scaled for the 1280 x 720 screen.
TEST(LayoutGeometry, TabsButtonsAndFocusFrame)
{
    LayoutPoint t0 = layout_filter_position(1920, 1080, 0, 300);
    LayoutPoint t2 = layout_filter_position(1920, 1080, 2, 300);
    EXPECT_EQ(t0.x, 115);
    EXPECT_EQ(t2.x, 115 + 2 * 350);
    EXPECT_EQ(t2.y, 130);
    LayoutPoint p = layout_power_position(1920, 1080, 60, 60);
    LayoutPoint s = layout_setting_position(1920, 1080, 60, 60);
    EXPECT_EQ(p.x, 1920 - 60 - 151);
    EXPECT_EQ(p.y, 65 - 30);
    EXPECT_EQ(s.x, 1920 - 60 - 58);
    LayoutPoint f = layout_focus_position(1280, 720, 154, 173);
    EXPECT_EQ(f.x, 154 - 22);
    EXPECT_EQ(f.y, 173 - 22);
}

TEST(LayoutGeometry, NamesOverlaysAndTabIcons)
{
    // Only the full prefix "web_" is removed; a name that merely starts with "web" stays whole.
    EXPECT_EQ(layout_display_name("web_News"), "News");
    EXPECT_EQ(layout_display_name("YouTube"), "YouTube");
    EXPECT_EQ(layout_display_name("webcam"), "webcam");

    EXPECT_EQ(layout_focus_overlay("backward"), "Channel_previouspage_focus.png");
    EXPECT_EQ(layout_focus_overlay("forward"), "Channel_nextpage_focus.png");
    EXPECT_EQ(layout_focus_overlay("powersetting"), "Power_focus.png");
    EXPECT_EQ(layout_focus_overlay("lumbrasetting"), "Setting_focus.png");
    EXPECT_EQ(layout_focus_overlay("filter_1"), "filter_name_over_1.png");
    // All page dots share one focus picture, while each tab has its own, numbered like the tab.
    // Names without an overlay, such as tiles, give an empty string.
    EXPECT_EQ(layout_focus_overlay("page_4"), "PageDot_focus.png");
    EXPECT_EQ(layout_focus_overlay("YouTube"), "");
    EXPECT_EQ(layout_focus_overlay("empty_3"), "");

    // A selection of -1 means that no tab was chosen yet, and tab 0 is then drawn as selected.
    EXPECT_EQ(layout_filter_icon(0, -1), "filter_name_sel_0.png");
    EXPECT_EQ(layout_filter_icon(1, -1), "filter_name_1.png");
    EXPECT_EQ(layout_filter_icon(2, 2), "filter_name_sel_2.png");
    EXPECT_EQ(layout_filter_icon(0, 2), "filter_name_0.png");
}

// Without any text the second argument decides between 100 and 0. With several lines the last one
// that is not empty counts, so a trailing blank line changes nothing.
TEST(VolumeBar, VolumeFileAndOpeningStep)
{
    EXPECT_EQ(windows_parse_volume("", false), 100);
    EXPECT_EQ(windows_parse_volume("", true), 0);
    EXPECT_EQ(windows_parse_volume("30\n60\n", true), 60);
    EXPECT_EQ(windows_parse_volume("30\n60\n\n", true), 60);

    struct Case {
        int volume;
        bool muted;
        const char *focus;
    } cases[] = {
        {100, false, "volStep_20"}, {1, false, "volStep_1"},    {5, false, "volStep_1"},
        {6, false, "volStep_2"},    {42, false, "volStep_9"},   {60, true, "volume_off"},
        {0, false, "volume_off"},   {130, false, "volStep_20"},
    };
    // Twenty steps of five, rounded up: 42 / 5 = 8.4 gives step 9, and 1 already gives step 1.
    // Volumes above 100 stay on step 20, and both 0 and muted focus the off button.
    for (const Case &c : cases)
        EXPECT_EQ(windows_volume_focus(c.volume, c.muted), c.focus) << c.volume;

    // The height follows the screen width: 210 * 1280 / 1920 = 140.
    EXPECT_EQ(windows_volume_bar_height(1920), 210);
    EXPECT_EQ(windows_volume_bar_height(1280), 140);
}

}  // namespace
