// Screensaver decisions: which files are pictures, which folder is used,
// which picture comes next, when the timers act (in 500 ms ticks), the
// conversion command and the clock's geometry.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "kvtask/state/kvtask.h"
#include "kvtask/screens/screensaver.h"

namespace {

TEST(ScreensaverLogic, WhatCountsAsAPicture)
{
    struct Case {
        const char *name;
        bool want;
    } cases[] = {
        {"a.jpg", true},      {"B.JPG", true},     {"c.Jpeg", true}, {"d.bmp", true},
        {"e.TIFF", true},     {"x.tar.jpg", true}, {"f.png", false}, {"g.tif", false},
        {"jpg", false},       {".", false},        {"..", false},    {"h.", false},
        {"i.jpg.txt", false}, {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(screensaver_is_picture(c.name), c.want) << c.name;
    EXPECT_FALSE(screensaver_is_picture(nullptr));
}

TEST(ScreensaverLogic, PicturesOfAFolderAndPathJoin)
{
    char dir[] = "/tmp/test_screensaver_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    for (const char *f : {"one.jpg", "two.BMP", "skip.png", "noext"}) {
        FILE *fp = fopen((d + "/" + f).c_str(), "w");
        ASSERT_NE(fp, nullptr);
        fclose(fp);
    }
    bool opened = false;
    std::vector<std::string> pics = screensaver_pictures(d, &opened);
    EXPECT_TRUE(opened);
    EXPECT_EQ(pics.size(), 2u);
    EXPECT_EQ(total_file(dir), 2);
    EXPECT_EQ(total_file((d + "/missing").c_str()), 0);
    screensaver_pictures(d + "/missing", &opened);
    EXPECT_FALSE(opened);
    for (const char *f : {"one.jpg", "two.BMP", "skip.png", "noext"})
        unlink((d + "/" + f).c_str());
    rmdir(dir);

    char *p = path_cat("/a/b/", "c.jpg");
    EXPECT_STREQ(p, "/a/b/c.jpg");
    g_free(p);
    p = path_cat("/a/b", "c.jpg");
    EXPECT_STREQ(p, "/a/b/c.jpg");
    g_free(p);
}

TEST(ScreensaverLogic, FolderChoice)
{
    std::map<std::string, int> counts = {{"/w/", 3}, {"/photos/", 2}, {"/empty/", 0}};
    auto count = [&](const std::string &f) { return counts.count(f) ? counts[f] : 0; };
    EXPECT_EQ(screensaver_folder(SCREENSAVER_WALLPAPER, "/photos/", "/w/", count), "/w/");
    EXPECT_EQ(screensaver_folder(SCREENSAVER_SLIDESHOW, "/photos/", "/w/", count), "/photos/");
    EXPECT_EQ(screensaver_folder(SCREENSAVER_SLIDESHOW, "/empty/", "/w/", count), "/w/");
    EXPECT_EQ(screensaver_folder(SCREENSAVER_SLIDESHOW, "/missing/", "/w/", count), "/w/");
    counts["/w/"] = 0;
    EXPECT_EQ(screensaver_folder(SCREENSAVER_SLIDESHOW, "/empty/", "/w/", count), "");
    EXPECT_EQ(screensaver_folder(SCREENSAVER_WALLPAPER, "/photos/", "/w/", count), "");
}

TEST(ScreensaverLogic, PictureChoice)
{
    int calls = 0;
    auto never = [&] {
        ++calls;
        return 0;
    };
    EXPECT_EQ(screensaver_pick(0, 0, never), -1);
    EXPECT_EQ(screensaver_pick(1, 0, never), 0);  // one picture: always it
    EXPECT_EQ(screensaver_pick(1, 5, never), 0);
    EXPECT_EQ(calls, 0);
    // Two pictures alternate: draws equal to the last one are repeated.
    std::vector<int> draws = {0, 0, 2, 1};
    size_t i = 0;
    auto seq = [&] { return draws[i++ % draws.size()]; };
    EXPECT_EQ(screensaver_pick(2, 0, seq), 1);  // 0, 0, then 2 % 2 = 0, then 1
    EXPECT_EQ(i, 4u);
    int last = 0;
    for (int k = 0; k < 6; ++k) {
        int next = screensaver_pick(2, last, [] { return rand(); });
        EXPECT_NE(next, last);
        last = next;
    }
    EXPECT_EQ(screensaver_pick(3, 7, [] { return 5; }), 2);  // last beyond the count
}

TEST(ScreensaverLogic, ChoiceStartsTwentyTicksEarly)
{
    struct Case {
        int type, idle, screen_time;
        bool want;
    } cases[] = {
        {SCREENSAVER_WALLPAPER, 100, 120, false}, {SCREENSAVER_WALLPAPER, 101, 120, true},
        {SCREENSAVER_SLIDESHOW, 500, 120, true},  {SCREENSAVER_TIME, 500, 120, false},
        {SCREENSAVER_BLACK, 500, 120, false},     {SCREENSAVER_NONE, 500, 120, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(screensaver_choose_due(c.type, c.idle, c.screen_time), c.want)
            << c.type << " " << c.idle;
}

TEST(ScreensaverLogic, ShowSteps)
{
    struct Case {
        int type, idle;
        bool once_before;
        ScreensaverStep want;
        bool once_after;
    } cases[] = {
        {SCREENSAVER_WALLPAPER, 119, true, SCREENSAVER_STEP_NOTHING, true},  // not yet due
        {SCREENSAVER_WALLPAPER, 120, true, SCREENSAVER_STEP_LOAD, false},
        {SCREENSAVER_SLIDESHOW, 125, false, SCREENSAVER_STEP_LOAD,
         false},  // first run of the period
        {SCREENSAVER_TIME, 121, true, SCREENSAVER_STEP_CLOCK, false},
        {SCREENSAVER_BLACK, 120, false, SCREENSAVER_STEP_BLACK, true},
        {SCREENSAVER_BLACK, 150, true, SCREENSAVER_STEP_NOTHING, true},  // prepared once
        {SCREENSAVER_BLACK, 10, true, SCREENSAVER_STEP_NOTHING, true},   // kept across idle
        {SCREENSAVER_NONE, 200, true, SCREENSAVER_STEP_NOTHING, false},
    };
    for (const Case &c : cases) {
        ScreensaverState st;
        st.do_once = c.once_before;
        EXPECT_EQ(screensaver_show_step(c.type, c.idle, 120, 0, &st), c.want)
            << c.type << " " << c.idle;
        EXPECT_EQ(st.do_once, c.once_after) << c.type << " " << c.idle;
    }
}

TEST(ScreensaverLogic, PicturesLoadAtOnceThenEveryFiveSecondsWhateverTheCountsParity)
{
    // The show timer runs every second while the count grows by 2 a
    // second; whichever parity it sees, the first run of the period loads
    // and the later ones load every 10 to 11 ticks.
    for (int type : {SCREENSAVER_WALLPAPER, SCREENSAVER_SLIDESHOW}) {
        for (int start : {120, 121}) {
            ScreensaverState st;
            EXPECT_EQ(SCREENSAVER_STEP_NOTHING,
                      screensaver_show_step(type, start - 2, 120, 0, &st));
            std::vector<int> loads;
            for (int idle = start; idle < start + 60; idle += 2)
                if (screensaver_show_step(type, idle, 120, 0, &st) == SCREENSAVER_STEP_LOAD)
                    loads.push_back(idle);
            ASSERT_GE(loads.size(), 5u) << start;
            EXPECT_EQ(start, loads[0]);
            for (size_t i = 1; i < loads.size(); ++i)
                EXPECT_EQ(10, loads[i] - loads[i - 1]) << start;
        }
    }
    // Input ends the period: the next one loads on its first run again.
    ScreensaverState st;
    EXPECT_EQ(SCREENSAVER_STEP_LOAD,
              screensaver_show_step(SCREENSAVER_SLIDESHOW, 121, 120, 0, &st));
    EXPECT_EQ(SCREENSAVER_STEP_NOTHING,
              screensaver_show_step(SCREENSAVER_SLIDESHOW, 123, 120, 0, &st));
    EXPECT_EQ(SCREENSAVER_STEP_NOTHING,
              screensaver_show_step(SCREENSAVER_SLIDESHOW, 2, 120, 0, &st));
    EXPECT_EQ(SCREENSAVER_STEP_LOAD,
              screensaver_show_step(SCREENSAVER_SLIDESHOW, 122, 120, 0, &st));
    // A count set back below the last load (it never stops growing) loads too.
    EXPECT_EQ(SCREENSAVER_STEP_LOAD,
              screensaver_show_step(SCREENSAVER_SLIDESHOW, 65535, 120, 0, &st));
    EXPECT_EQ(SCREENSAVER_STEP_LOAD,
              screensaver_show_step(SCREENSAVER_SLIDESHOW, 140, 120, 0, &st));
}

TEST(ScreensaverLogic, AFinishedConversionIsLoadedAtOnce)
{
    ScreensaverState st;
    auto step = [&st](int idle, unsigned published) {
        return screensaver_show_step(SCREENSAVER_WALLPAPER, idle, 120, published, &st);
    };
    EXPECT_EQ(SCREENSAVER_STEP_LOAD, step(120, 3));  // first run: whatever the file holds
    EXPECT_EQ(SCREENSAVER_STEP_NOTHING, step(122, 3));
    EXPECT_EQ(SCREENSAVER_STEP_LOAD, step(124, 4));  // a new picture: no need to wait
    EXPECT_EQ(SCREENSAVER_STEP_NOTHING, step(126, 4));
    EXPECT_EQ(SCREENSAVER_STEP_NOTHING, step(132, 4));
    EXPECT_EQ(SCREENSAVER_STEP_LOAD, step(134, 4));  // 10 ticks after the last load
    // The clock and black types do not look at conversions.
    EXPECT_EQ(SCREENSAVER_STEP_CLOCK, screensaver_show_step(SCREENSAVER_TIME, 136, 120, 5, &st));
}

TEST(ScreensaverLogic, FirstChoiceOfAPeriodIsMadeOnceWhenDue)
{
    ScreensaverState st;
    auto due = [&st](int type, int idle) {
        return screensaver_first_choice_due(type, idle, 120, &st);
    };
    EXPECT_FALSE(due(SCREENSAVER_SLIDESHOW, 99));
    EXPECT_FALSE(due(SCREENSAVER_SLIDESHOW, 100));
    EXPECT_TRUE(due(SCREENSAVER_SLIDESHOW, 102));  // 20 ticks early
    st.chosen = true;                              // what choosing records
    EXPECT_FALSE(due(SCREENSAVER_SLIDESHOW, 104));
    EXPECT_FALSE(due(SCREENSAVER_SLIDESHOW, 300));
    EXPECT_FALSE(due(SCREENSAVER_SLIDESHOW, 10));  // input: a new period...
    EXPECT_TRUE(due(SCREENSAVER_SLIDESHOW, 101));  // ...with its own first choice
    st.chosen = true;
    EXPECT_FALSE(due(SCREENSAVER_WALLPAPER, 103));  // one choice a period, whatever the type
    // A count that started again between two runs is a new period even when
    // choosing never stopped being due (as with a very short idle time).
    st = ScreensaverState();
    EXPECT_TRUE(screensaver_first_choice_due(SCREENSAVER_SLIDESHOW, 30, 10, &st));
    st.chosen = true;
    EXPECT_FALSE(screensaver_first_choice_due(SCREENSAVER_SLIDESHOW, 32, 10, &st));
    EXPECT_TRUE(screensaver_first_choice_due(SCREENSAVER_SLIDESHOW, 1, 10, &st));
    // Other types never choose.
    st = ScreensaverState();
    EXPECT_FALSE(screensaver_first_choice_due(SCREENSAVER_TIME, 110, 120, &st));
    EXPECT_FALSE(screensaver_first_choice_due(SCREENSAVER_BLACK, 110, 120, &st));
}

TEST(ScreensaverLogic, ConversionCommandKeepsPathsWhole)
{
    const std::string pic = "/tmp/it's a \"dir\"/$(x).jpg";
    std::vector<std::string> argv =
        screensaver_convert_argv(pic, 1280, 720, screensaver_work_file(2));
    EXPECT_EQ(argv,
              (std::vector<std::string>{"magick", "convert", pic, "-resize", "1280x720",
                                        "-background", "black", "-gravity", "center", "-extent",
                                        "1280x720", "/tmp/screensaver.png.2.png"}));
}

TEST(ScreensaverLogic, ClockGeometry)
{
    ScreensaverClockLayout c = screensaver_clock_layout(1920, 1080, "");
    EXPECT_EQ(c.time_x, 320);  // a sixth without a mark
    EXPECT_EQ(c.time_y, 540 + 36);
    EXPECT_EQ(c.line_x0, 160);
    EXPECT_EQ(c.line_x1, 1760);
    EXPECT_EQ(c.line_y, 720);
    EXPECT_NEAR(c.date_x, 1920 - 1920 * 0.29, 1e-9);
    EXPECT_NEAR(c.date_y, 1080 * 0.86, 1e-9);
    c = screensaver_clock_layout(1920, 1080, "AM");
    EXPECT_EQ(c.time_x, 384);  // a fifth with a mark
    EXPECT_EQ(c.mark_x, 192);
    EXPECT_EQ(c.mark_y, 270);
    c = screensaver_clock_layout(1921, 1081, "PM");
    EXPECT_EQ(c.time_x, 384);  // integer divisions truncate
    EXPECT_EQ(c.mark_y, 540 + 36);
}

// The clock's canvas on the screen: scaled like every picture of the
// launcher and centred; at 1920 x 1080 it covers the screen unscaled.
TEST(ScreensaverLogic, ClockPlacedAtTheScreensSize)
{
    struct Case {
        int sw, sh, pw, ph;
        ScreensaverClockPlace want;
    } cases[] = {
        {1920, 1080, 1920, 1080, {0, 0, 1920, 1080, 1.0, 1.0}},
        {1280, 720, 1920, 1080, {0, 0, 1280, 720, 2.0 / 3, 2.0 / 3}},
        {3840, 2160, 1920, 1080, {0, 0, 3840, 2160, 2.0, 2.0}},
        {600, 400, 1920, 1080, {0, 0, 640, 480, 1.0 / 3, 4.0 / 9}},     // at least 640 x 480
        {1280, 720, 960, 540, {320, 180, 640, 360, 2.0 / 3, 2.0 / 3}},  // a smaller canvas
    };
    for (const Case &c : cases) {
        ScreensaverClockPlace p = screensaver_clock_place(c.sw, c.sh, c.pw, c.ph);
        const std::string at = std::to_string(c.sw) + "x" + std::to_string(c.sh);
        EXPECT_EQ(c.want.x, p.x) << at;
        EXPECT_EQ(c.want.y, p.y) << at;
        EXPECT_EQ(c.want.w, p.w) << at;
        EXPECT_EQ(c.want.h, p.h) << at;
        EXPECT_NEAR(c.want.sx, p.sx, 1e-9) << at;
        EXPECT_NEAR(c.want.sy, p.sy, 1e-9) << at;
    }

    // The band redrawn each second holds the time and its mark, not the
    // line or the date.
    for (const char *mark : {"", "AM", "PM"}) {
        ScreensaverClockLayout l = screensaver_clock_layout(1920, 1080, mark);
        double top, bottom;
        screensaver_clock_band(l, &top, &bottom);
        EXPECT_LE(top, l.time_y - SCREENSAVER_TIME_FONT_PX) << mark;
        EXPECT_LE(top, l.mark_y - SCREENSAVER_MARK_FONT_PX) << mark;
        EXPECT_GT(bottom, l.time_y) << mark;
        EXPECT_LT(bottom, l.line_y) << mark;
    }

    // The redraw comes just after each turn of the second.
    EXPECT_EQ(1000 + SCREENSAVER_CLOCK_LATE_MS, screensaver_clock_next_ms(5000000));
    EXPECT_EQ(1 + SCREENSAVER_CLOCK_LATE_MS, screensaver_clock_next_ms(5999000));
    EXPECT_EQ(750 + SCREENSAVER_CLOCK_LATE_MS, screensaver_clock_next_ms(1700000250999));
}

// Painted at 1280 x 720, the clock is drawn at that size: its line runs
// from a twelfth to eleven twelfths of the width two thirds down, the time
// stands in its band, and the rest is black.
TEST(ScreensaverLogic, ClockPaintedAtTheScreensSize)
{
    const int W = 1280, H = 720;
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t *cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 0, 0);  // an earlier picture, painted over
    cairo_paint(cr);
    screensaver_paint_clock(cr, screensaver_clock_place(W, H, 1920, 1080), 1920, 1080, "12:34:56",
                            "", "2026/12/18");
    cairo_destroy(cr);
    cairo_surface_flush(s);
    const unsigned char *data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    auto cyan = [&](int x, int y) {
        const uint32_t px = *(const uint32_t *)(data + y * stride + x * 4);
        const int r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
        return r < 40 && g > 90 && b > 90;
    };
    auto count = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += cyan(x, y);
        return n;
    };
    auto red = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += (*(const uint32_t *)(data + y * stride + x * 4) & 0xff0000) != 0;
        return n;
    };
    EXPECT_EQ(0, red(0, 0, W, H)) << "black under the clock";
    EXPECT_GT(count(120, 478, 1160, 482), 1000) << "the line two thirds down";
    EXPECT_EQ(0, count(0, 478, 100, 482)) << "the line starts at a twelfth";
    EXPECT_EQ(0, count(1180, 478, W, 482)) << "and ends at eleven twelfths";
    EXPECT_GT(count(213, 340, 700, 390), 200) << "the time at a sixth, above the line";
    EXPECT_GT(count(880, 590, W, 640), 100) << "the date at the bottom right";
    EXPECT_EQ(0, count(0, 0, W, 300)) << "nothing in the top part";
    cairo_surface_destroy(s);
}

}  // namespace
