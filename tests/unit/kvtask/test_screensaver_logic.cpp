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

#include "kvtask/kvtask.h"
#include "kvtask/screensaver.h"

namespace {

TEST(ScreensaverLogic, WhatCountsAsAPicture)
{
    struct Case {
        const char *name;
        bool want;
    } cases[] = {
        {"a.jpg", true},  {"B.JPG", true},   {"c.Jpeg", true}, {"d.bmp", true},
        {"e.TIFF", true}, {"x.tar.jpg", true}, {"f.png", false}, {"g.tif", false},
        {"jpg", false},   {".", false},      {"..", false},    {"h.", false},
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
    auto never = [&] { ++calls; return 0; };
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
        {SCREENSAVER_WALLPAPER, 100, 120, false},
        {SCREENSAVER_WALLPAPER, 101, 120, true},
        {SCREENSAVER_SLIDESHOW, 500, 120, true},
        {SCREENSAVER_TIME, 500, 120, false},
        {SCREENSAVER_BLACK, 500, 120, false},
        {SCREENSAVER_NONE, 500, 120, false},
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
        {SCREENSAVER_SLIDESHOW, 125, false, SCREENSAVER_STEP_NOTHING, false},  // every 10 ticks
        {SCREENSAVER_SLIDESHOW, 130, false, SCREENSAVER_STEP_LOAD, false},
        {SCREENSAVER_TIME, 121, true, SCREENSAVER_STEP_CLOCK, false},
        {SCREENSAVER_BLACK, 120, false, SCREENSAVER_STEP_BLACK, true},
        {SCREENSAVER_BLACK, 150, true, SCREENSAVER_STEP_NOTHING, true},       // prepared once
        {SCREENSAVER_BLACK, 10, true, SCREENSAVER_STEP_NOTHING, true},        // kept across idle
        {SCREENSAVER_NONE, 200, true, SCREENSAVER_STEP_NOTHING, false},
    };
    for (const Case &c : cases) {
        bool once = c.once_before;
        EXPECT_EQ(screensaver_show_step(c.type, c.idle, 120, &once), c.want) << c.type << " " << c.idle;
        EXPECT_EQ(once, c.once_after) << c.type << " " << c.idle;
    }
}

TEST(ScreensaverLogic, ConversionCommandKeepsPathsWhole)
{
    const std::string pic = "/tmp/it's a \"dir\"/$(x).jpg";
    std::vector<std::string> argv = screensaver_convert_argv(pic, 1280, 720, screensaver_work_file(2));
    EXPECT_EQ(argv, (std::vector<std::string>{"magick", "convert", pic, "-resize", "1280x720",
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

}  // namespace
