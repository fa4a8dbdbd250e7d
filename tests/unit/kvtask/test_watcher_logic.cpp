// The foreground watcher's decisions: display names, the lookup order,
// kvwm's window list, the settings files, placement, idle counters and the
// tick's state machine with its restart cases.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kvtask/controllers/watcher.h"
#include "kvtask/logic/watcher_logic.h"

// ------------------------------------------------------------ names
TEST(WatcherNames, DisplayNames)
{
    // A title containing "chrome" or "chromium", in either case, is replaced by the last started
    // name, with a leading "web_" turned into "Web ": "News - Chromium" with "web_News" gives "Web
    // News". An empty last name therefore gives an empty display name. Names outside the table's
    // special cases, such as "unknow" or the VirtualBox manager, come back unchanged even when a
    // last name is set.
    struct Case {
        const char *name, *last, *display;
    } cases[] = {
        {"kvlumbra", "web_News", "Korvane Lumbra"},
        {"News - Chromium", "web_News", "Web News"},
        {"Google Chrome", "web_", "Web "},
        {"YouTube - CHROMIUM", "YouTube", "YouTube"},
        {"chromium-browser", "Netflix", "Netflix"},
        {"chromium", "", ""},
        {"CamPane", "", "Surveillance"},
        {"./Boxee", "", "Boxee"},
        {"MPlayer", "", "Boxee"},
        {"xbmc.bin", "", "XBMC"},
        {"kodi.bin", "", "KODI"},
        {"kodi-x11", "", "KODI"},
        {"Oracle VM VirtualBox Manager", "VirtualBox", "Oracle VM VirtualBox Manager"},
        {"unknow", "", "unknow"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.display, watcher_display_name(c.name, c.last)) << c.name << " / " << c.last;
}

TEST(WatcherNames, PlacementAndPointerRules)
{
    // These are raw program names and window titles, not display names, so "xbmc.bin" is tested
    // here and not "XBMC".
    for (const char *n : {"kvlumbra", "MPlayer", "./Boxee", "xbmc.bin", "kodi.bin", "CamPane"})
        EXPECT_TRUE(watcher_never_placed(n)) << n;
    // kodi-x11 is not in the list of windows left where they are.
    for (const char *n : {"kodi-x11", "My App", "Google Chrome", ""})
        EXPECT_FALSE(watcher_never_placed(n)) << n;
    // This rule takes the display name, so the tick has to translate "xbmc.bin" to "XBMC" before
    // asking it. Boxee is a player too, but it keeps its pointer.
    EXPECT_TRUE(watcher_display_hides_pointer("XBMC"));
    EXPECT_TRUE(watcher_display_hides_pointer("KODI"));
    EXPECT_FALSE(watcher_display_hides_pointer("Boxee"));

    // The volume bar's own items and an empty focus are refused. If one were remembered, closing
    // the bar would hand the focus back to an item of the bar that has just gone.
    EXPECT_TRUE(watcher_remember_focus("app_3"));
    EXPECT_FALSE(watcher_remember_focus(""));
    EXPECT_FALSE(watcher_remember_focus("volStep_7"));
    EXPECT_FALSE(watcher_remember_focus("volume_off"));
}

// ------------------------------------------------------------ finding the foreground
namespace {

// Stands in for the X server and the process table. Both functions it hands out capture this and
// read the fields at call time, so the Probe must outlive them.
struct Probe {
    bool ok = true;
    std::string name;
    int pid = 0;
    std::map<std::string, int> running;  // program name -> pid

    WatcherActiveProbe active()
    {
        return [this](std::string *n, int *p) {
            *n = name;
            *p = pid;
            return ok;
        };
    }
    WatcherPidof pidof()
    {
        // A program missing from the map has pid 0, which the lookup takes as "not running".
        return [this](const std::string &n) {
            auto it = running.find(n);
            return it == running.end() ? 0 : it->second;
        };
    }
};

}  // namespace

TEST(WatcherFind, LookupOrder)
{
    // The order the rows pin down: a running media or surveillance process beats the active
    // window, even the launcher's own; then comes a window with a pid or one whose process is
    // found by name; then the launcher process; and last "unknow" with pid -99. The launcher is
    // reported as "kvlumbra" although its process is "kvtask", and its window's pid alone does not
    // count: with no such process running the result is "unknow".
    struct Case {
        const char *desc;
        const char *name;
        int pid;
        std::map<std::string, int> running;
        const char *want_name;
        int want_pid;
    } cases[] = {
        {"a titled window with a pid", "My App", 500, {{"kvtask", 10}}, "My App", 500},
        {"the launcher's own window", "kvtask", 10, {{"kvtask", 10}}, "kvlumbra", 10},
        {"no active window, only the launcher", "unknow", 0, {{"kvtask", 10}}, "kvlumbra", 10},
        {"nothing at all", "unknow", 0, {}, "unknow", -99},
        {"a window without pid: its process by name",
         "MPlayer",
         0,
         {{"MPlayer", 42}, {"kvtask", 10}},
         "MPlayer",
         42},
        {"the last running media process wins",
         "unknow",
         0,
         {{"xbmc.bin", 20}, {"kodi-x11", 30}, {"kvtask", 10}},
         "kodi-x11",
         30},
        {"surveillance viewer", "kvtask", 10, {{"CamPane", 77}, {"kvtask", 10}}, "CamPane", 77},
        {"a window without pid and no such process", "Foo", 0, {{"kvtask", 10}}, "kvlumbra", 10},
        {"a window titled unknow with a pid", "unknow", 55, {{"kvtask", 10}}, "kvlumbra", 10},
        {"the launcher's title but no launcher process", "kvtask", 10, {}, "unknow", -99},
    };
    // Each case gets a fresh Probe, so no process from an earlier row can decide a later one.
    for (const Case &c : cases) {
        Probe p;
        p.name = c.name;
        p.pid = c.pid;
        p.running = c.running;
        std::string name;
        int pid = 0;
        // Both results are written through pointers. The name starts empty and the pid at 0, so a
        // lookup that wrote nothing would fail every row.
        watcher_find_top(p.active(), p.pidof(), &name, &pid);
        EXPECT_EQ(c.want_name, name) << c.desc;
        EXPECT_EQ(c.want_pid, pid) << c.desc;
    }
}

TEST(WatcherFind, WindowList)
{
    // A null reply, meaning no answer at all, gives an empty list. For an empty reply just the
    // absence of an app is checked.
    EXPECT_TRUE(watcher_parse_windowlist(nullptr).empty());
    EXPECT_FALSE(watcher_windowlist_has_app(watcher_parse_windowlist("")));
    // The launcher and the window manager do not count as apps, the latter even when listed with
    // its full path, and neither does a blank line.
    EXPECT_FALSE(watcher_windowlist_has_app(
        watcher_parse_windowlist("kvtask:12\n/usr/bin/kvwm:3\n\nkvtask:12\n")));
    EXPECT_TRUE(watcher_windowlist_has_app(watcher_parse_windowlist("kvtask:12\nMPlayer:44\n")));

    // Only the first 20 lines count, each cut to 255 bytes.
    std::string reply;
    for (int i = 0; i < 20; i++)
        reply += "kvtask:" + std::to_string(i) + "\n";
    reply += "App:99\n";
    std::vector<std::string> lines = watcher_parse_windowlist(reply.c_str());
    EXPECT_EQ(20u, lines.size());
    EXPECT_FALSE(watcher_windowlist_has_app(lines));
    // The line has 302 characters with its ":1", so the cut to 255 also takes away the pid part.
    std::string long_line(300, 'x');
    lines = watcher_parse_windowlist((long_line + ":1").c_str());
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(255u, lines[0].size());
}

// ------------------------------------------------------------ settings files
TEST(WatcherFiles, Screensaver)
{
    const std::string wall = "/w/";
    // The file gives seconds and the state holds ticks at two per second: 180 becomes 360, and 30
    // is first raised to 60 and then becomes 120. A missing file sets all three values to defaults
    // (0, 360 and the wallpaper folder), while a file that merely lacks a key leaves that value as
    // it was, here 9, 42 and "/old/". The value is the last word of the line, so "/a b/c" ends up
    // as "b/c/".
    struct Case {
        const char *desc;
        const char *content;  // NULL: missing file
        int type, ticks;
        const char *path;
    } cases[] = {
        {"missing file", nullptr, 0, 360, "/w/"},
        {"the page's own file", "screen_type = 3\nscreen_time = 180\nscreen_path = /data/pics/\n",
         3, 360, "/data/pics/"},
        {"short time counts as 60 s", "screen_time = 30\n", 9, 120, "/old/"},
        {"type above 4 is none", "screen_type = 7\n", 0, 42, "/old/"},
        {"negative type is none", "screen_type = -2\n", 0, 42, "/old/"},
        {"path gets its slash", "screen_path = /data/pics", 9, 42, "/data/pics/"},
        {"empty path is the wallpaper folder", "screen_path = \n", 9, 42, "/w/"},
        {"first 11 characters name the key", "screen_types 4\nscreen_time\t=\t600\n", 4, 1200,
         "/old/"},
        {"last word of the line", "screen_path = /a b/c\n", 9, 42, "b/c/"},
        {"no newline at the end, tabs", "screen_type\t2", 2, 42, "/old/"},
        {"other lines ignored", "# comment\nscreen type = 3\n", 9, 42, "/old/"},
    };
    for (const Case &c : cases) {
        KvScreenSaver ss = {};
        ss.screen_type = 9;  // earlier values, kept for keys the file lacks
        ss.screen_time = 42;
        g_strlcpy(ss.screen_path, "/old/", sizeof ss.screen_path);
        // A std::string cannot be built from a null pointer, so a missing file is given an unused
        // empty string here and passed on as null below. An empty file and a missing one are
        // different inputs to the parser.
        std::string content = c.content ? c.content : "";
        watcher_parse_screensaver(c.content ? &content : nullptr, &ss, wall);
        EXPECT_EQ(c.type, ss.screen_type) << c.desc;
        EXPECT_EQ(c.ticks, ss.screen_time) << c.desc;
        EXPECT_STREQ(c.path, ss.screen_path) << c.desc;
    }
    // A key with nothing after the equals sign and a bare key both give an empty string. For the
    // path that means the wallpaper folder.
    EXPECT_EQ("/a", watcher_line_value("screen_path = /a"));
    EXPECT_EQ("", watcher_line_value("screen_path ="));
    EXPECT_EQ("", watcher_line_value("screen_path"));
}

TEST(WatcherFiles, ScreensaverLongLineIsCut)
{
    // The part of a line beyond 2047 characters is dropped, not read as a
    // line of its own.
    KvScreenSaver ss = {};
    // The first 15 characters and 2100 spaces put the second setting at offset 2115, past the cut.
    // Without the cut the last word of the line would be 4, and that would become the type.
    std::string content = "screen_type = 1" + std::string(2100, ' ') + "screen_type = 4\n";
    watcher_parse_screensaver(&content, &ss, "/w/");
    EXPECT_EQ(1, ss.screen_type);
}

TEST(WatcherFiles, CroppingAndVmhost)
{
    // Trailing blank lines are skipped, so the last percent written wins: "3", then "5", then an
    // empty line gives "5".
    EXPECT_EQ("5", watcher_last_nonempty_line("3\n5\n\n"));
    EXPECT_EQ("10", watcher_last_nonempty_line("10"));
    EXPECT_EQ("", watcher_last_nonempty_line(""));
    EXPECT_FLOAT_EQ(0.05f, watcher_cropping_fraction("5"));
    // EXPECT_FLOAT_EQ tolerates a few units in the last place and EXPECT_EQ does not. The exact
    // value matters because placement cuts its products down to whole pixels, where a tiny
    // difference can move an edge by one.
    EXPECT_EQ(0.05f, watcher_cropping_fraction("5"));  // the single-precision value itself
    EXPECT_EQ(0.0f, watcher_cropping_fraction("0"));
    EXPECT_EQ(0.0f, watcher_cropping_fraction("abc"));
    EXPECT_EQ(0.49f, watcher_cropping_fraction("49"));
    // The percent as read: its leading integer, 0 outside 0-49 or without one.
    const std::pair<const char *, int> percents[] = {
        {"0", 0},
        {"3", 3},
        {"3\r", 3},
        {" 7", 7},
        {"12abc", 12},
        {"+5", 5},
        {"49", 49},
        {"50", 0},
        {"60", 0},
        {"100", 0},
        {"-1", 0},
        {"-60", 0},
        {"abc", 0},
        {"", 0},
        {"2147483648", 0},
        {"99999999999999999999999", 0},
        {"-99999999999999999999999", 0},
    };
    // Parsing stops at the first character that is not a digit, so "3\r" from a file with DOS line
    // ends still gives 3. Numbers too large for an int must give 0 and not wrap round into the
    // accepted range.
    for (const auto &c : percents)
        EXPECT_EQ(c.second, watcher_cropping_percent(c.first)) << c.first;
    // Every accepted percent leaves a window of at least 2 % of the screen.
    for (const char *t : {"49", "60", "2147483647", "1e9"}) {
        // The percent is taken off both sides, so 49 leaves 2 % of 1920, about 38 pixels. "60" and
        // "2147483647" are out of range and count as 0, and "1e9" is read as its leading 1.
        WatcherPlacement p =
            watcher_placement(1920, 1080, watcher_cropping_fraction(t), "App", "app");
        EXPECT_GT(p.w, 0) << t;
        EXPECT_GT(p.h, 0) << t;
        EXPECT_GE(p.x, 0) << t;
    }

    // The key must match in full and start the line, unlike the screensaver keys, which match on
    // their first 11 characters. "hidding_tasks" and an indented "hidding_task" are therefore both
    // ignored, and a file without the key gives 0.
    EXPECT_EQ(0, watcher_parse_vmhost("hidding_task = 0\n"));
    EXPECT_EQ(1, watcher_parse_vmhost("hidding_task = 1\n"));
    EXPECT_EQ(1, watcher_parse_vmhost("hidding_other = 0\nhidding_task = 1"));
    EXPECT_EQ(0, watcher_parse_vmhost("hidding_tasks = 1\n hidding_task = 1\n"));
    EXPECT_EQ(0, watcher_parse_vmhost(""));
}

// ------------------------------------------------------------ placement
TEST(WatcherPlacement, Overscan)
{
    // The fraction is taken off each side and results are cut to whole pixels: 1920 * 0.05 is 96,
    // and the width comes out as 1727, one below the exact 1728. A browser on the 4096 wide screen
    // gets at least 2 %: 4096 * 0.02 = 81.92 gives 81, while a set 3 % replaces that margin and is
    // not added to it (122.88 gives 122). YouTube ignores the set fraction at 1920 but still gets
    // the 4096 margin. No window is made smaller than 640x480.
    struct Case {
        int W, H;
        float c;
        const char *last_name, *last_exec;
        int x, y, w, h;
    } cases[] = {
        {1920, 1080, 0.05f, "App", "/bin/app", 96, 54, 1727, 971},
        {1920, 1080, 0.10f, "App", "/bin/app", 192, 108, 1535, 863},
        {1920, 1080, 0.05f, "YouTube", "/bin/app", 0, 0, 1920, 1080},
        {3840, 2160, 0.0f, "web_News", "chromium --kiosk", 0, 0, 3840, 2160},
        {4096, 2160, 0.0f, "web_News", "CHROMIUM --kiosk", 81, 43, 3932, 2073},
        {4096, 2160, 0.03f, "web_News", "chromium", 122, 64, 3850, 2030},
        {4096, 2160, 0.0f, "YouTube", "chrome", 81, 43, 3932, 2073},
        {320, 240, 0.0f, "App", "", 0, 0, 640, 480},
    };
    for (const Case &c : cases) {
        WatcherPlacement p = watcher_placement(c.W, c.H, c.c, c.last_name, c.last_exec);
        EXPECT_EQ(c.x, p.x) << c.W << " " << c.c << " " << c.last_name;
        EXPECT_EQ(c.y, p.y) << c.W << " " << c.c << " " << c.last_name;
        EXPECT_EQ(c.w, p.w) << c.W << " " << c.c << " " << c.last_name;
        EXPECT_EQ(c.h, p.h) << c.W << " " << c.c << " " << c.last_name;
    }
}

// ------------------------------------------------------------ the tick
namespace {

// Records what the watcher did; its answers are set by the test.
class FakeEnv : public WatcherEnv {
public:
    // The defaults describe the home screen with the launcher in front, so a test that sets
    // nothing ticks through an idle launcher.
    std::string top = "kvlumbra";
    int pid = 10;
    bool running = false;
    bool youtube = false;
    int vm_hide = 0;
    std::string name, exec;
    // One request opens the bar once: take_volume_request() clears this when it is read.
    bool volume_request = false;
    std::string focused;
    bool bar_visible = false;
    KvScreenSaver conf = {};
    // Must be set before the first tick, because reread_screensaver() and show_volume_bar() write
    // through it.
    KvLauncherState *state = nullptr;  // the state the tick works on

    std::vector<std::string> log;  // actions in order
    // Published and notified names have lists of their own, so tests can compare the whole action
    // log exactly without them. Unlike the log, these lists keep growing after a restart.
    std::vector<std::string> topwindow;
    std::vector<std::string> notified;
    int reloads = 0;
    int lists = 0;
    bool screensaver_shown = false;

    void find_top(std::string *n, int *p) override
    {
        *n = top;
        *p = pid;
    }
    bool app_running() override { return running; }
    bool youtube_mode() override { return youtube; }
    int vmhost_hide() override { return vm_hide; }
    std::string last_name() override { return name; }
    std::string last_exec() override { return exec; }
    // Overwrites the state's settings with conf whenever the tick rereads them. Tests therefore
    // change conf; a value put straight into the state would be lost at the next reread.
    void reread_screensaver() override { state->screensaver = conf; }
    bool take_volume_request() override
    {
        bool r = volume_request;
        volume_request = false;
        return r;
    }
    std::string focused_name() override { return focused; }
    bool volume_bar_visible() override { return bar_visible; }
    void end_youtube_mode() override
    {
        // The mode is off as soon as it has been ended, so later ticks can learn that it was on
        // just from the watcher's own flag.
        youtube = false;
        note("end_youtube");
    }
    // Returns to the caller, so the tick code carries on after a restart. note() then drops the
    // later actions, which makes "reload" the last entry of the log.
    void reload() override
    {
        note("reload");
        reloads++;
    }
    void write_topwindow(const std::string &d) override { topwindow.push_back(d); }
    void place_window(const std::string &n, bool resize) override
    {
        // The suffix tells the two kinds of placement apart. did() compares whole strings, so
        // "place X" matches just a placement without resizing.
        note("place " + n + (resize ? " resize" : ""));
    }
    void hide_black_windows() override { note("hide_black"); }
    void pointer_right_edge() override { note("pointer_right"); }
    void pointer_top_right() override { note("pointer_top_right"); }
    void park_pointer() override { note("park"); }
    void run_exit_script(const std::string &arg) override { note("exit " + arg); }
    void notify_top(const std::string &n, int p) override
    {
        notified.push_back(n + ":" + std::to_string(p));
    }
    void detect_list() override { lists++; }
    void hide_app_strip() override {}
    void show_screensaver(bool show) override { screensaver_shown = show; }
    // Moves the focus into the bar and sets the idle count back to 0. The closing tests depend on
    // both: the count starts from here, and the old focus has to be saved before this call.
    void show_volume_bar() override
    {
        bar_visible = true;
        focused = "volStep_10";
        state->hidding_volume_idle = 0;
        note("show_volume");
    }
    // Leaves the focus alone, so a test that sees it return knows that the tick asked for it
    // through focus().
    void hide_volume_bar() override
    {
        bar_visible = false;
        note("hide_volume");
    }
    // A null name means that nothing has the focus and is logged as "(none)".
    void focus(const char *n) override
    {
        focused = n ? n : "";
        note(std::string("focus ") + (n ? n : "(none)"));
    }

    // After a restart the launcher is gone: nothing more is recorded.
    void note(const std::string &action)
    {
        if (reloads == 0 || action == "reload")
            log.push_back(action);
    }

    bool did(const std::string &action) const
    {
        for (const std::string &a : log)
            if (a == action)
                return true;
        return false;
    }
};

// Runs the real watcher_tick() on a fresh state and a fake environment for each test. Tests change
// env between calls of ticks() and then look at the state and at what env recorded.
class WatcherTick : public ::testing::Test {
protected:
    void SetUp() override { env.state = &ls; }

    void ticks(int n)
    {
        for (int i = 0; i < n; i++)
            watcher_tick(ls, env);
    }

    KvLauncherState ls;
    // Refers into ls and so has to be declared after it.
    WatcherState &st = ls.watcher;
    FakeEnv env;
};

}  // namespace

TEST_F(WatcherTick, FirstTickPublishesTheLauncherAndTheList)
{
    // The display name is what gets published as the top window, while the notification carries
    // the raw name and the pid.
    ticks(1);
    EXPECT_EQ(std::vector<std::string>{"Korvane Lumbra"}, env.topwindow);
    EXPECT_EQ(std::vector<std::string>{"kvlumbra:10"}, env.notified);
    EXPECT_EQ(1, env.lists);
    ticks(5);
    // No change: nothing rewritten or sent again; the list went out once.
    EXPECT_EQ(1u, env.topwindow.size());
    EXPECT_EQ(1u, env.notified.size());
    EXPECT_EQ(1, env.lists);
}

TEST_F(WatcherTick, NewAppIsPlacedOnceAndPublished)
{
    // The first tick makes the launcher the last known window, and an app is placed when it
    // follows the launcher.
    ticks(1);
    env.top = "My App";
    env.pid = 500;
    env.exec = "/usr/local/Stallhouse/app/run";
    ticks(1);
    EXPECT_EQ("My App", env.topwindow.back());
    EXPECT_TRUE(env.did("place My App resize"));
    EXPECT_EQ("My App:500", env.notified.back());

    // A second app after the first (no launcher between) is not placed.
    env.log.clear();
    // The pid stays 500, so the new name alone is enough to count as a change.
    env.top = "Other";
    ticks(1);
    EXPECT_EQ("Other", env.topwindow.back());
    EXPECT_FALSE(env.did("place Other resize"));

    // Back home, then a browser: placed without resizing.
    env.top = "kvlumbra";
    // Passing through the launcher is what allows the next app to be placed again.
    ticks(1);
    env.top = "News - Chromium";
    env.name = "web_News";
    env.exec = "chromium --app";
    env.log.clear();
    ticks(1);
    EXPECT_EQ("Web News", env.topwindow.back());
    EXPECT_TRUE(env.did("place News - Chromium"));
}

TEST_F(WatcherTick, PlayersAreNotPlacedAndMediaCentresHideThePointer)
{
    ticks(1);
    env.top = "MPlayer";
    ticks(1);
    EXPECT_EQ("Boxee", env.topwindow.back());
    EXPECT_FALSE(env.did("place MPlayer resize"));

    env.top = "kvlumbra";
    ticks(1);
    // With the log emptied, the exact comparison below also proves that the media centre was
    // neither placed nor resized.
    env.log.clear();
    env.top = "xbmc.bin";
    ticks(1);
    EXPECT_EQ("XBMC", env.topwindow.back());
    EXPECT_EQ(std::vector<std::string>{"pointer_right"}, env.log);
}

TEST_F(WatcherTick, UnknownForegroundRestartsOnThe32ndTickInTotal)
{
    env.top = "unknow";
    env.pid = -99;
    // 16 unknown ticks here and 15 further down make 31. The three good ticks between them do not
    // reset the count, so a single unknown tick more reaches 32 and restarts.
    ticks(16);
    env.top = "kvlumbra";
    env.pid = 10;
    ticks(3);
    env.top = "unknow";
    env.pid = -99;
    ticks(15);
    EXPECT_EQ(0, env.reloads);
    EXPECT_EQ(31, st.unknow_timeout);
    ticks(1);
    EXPECT_EQ(1, env.reloads);
    EXPECT_EQ(32, st.unknow_timeout);
}

TEST_F(WatcherTick, UnknownTickLeavesCountersAlone)
{
    env.conf.screen_type = 3;
    env.conf.screen_time = 360;
    // The first tick counts before the settings file has been read.
    ticks(4);
    EXPECT_EQ(3, ls.screensaver_idle);
    EXPECT_EQ(4, ls.hidding_volume_idle);
    env.top = "unknow";
    ticks(2);
    EXPECT_EQ(3, ls.screensaver_idle);
    EXPECT_EQ(4, ls.hidding_volume_idle);
    EXPECT_EQ(1u, env.notified.size());
}

TEST_F(WatcherTick, PendingStartGivesUpAfter82Ticks)
{
    ticks(1);
    env.log.clear();
    ls.on_click_start_flag = 1;
    // Ticks 1 to 81 just wait. The 82nd drops the pending start, hides the black windows and sets
    // check_time to 0, so that the next start gets the full wait again.
    ticks(81);
    EXPECT_FALSE(env.did("hide_black"));
    ticks(1);
    EXPECT_TRUE(env.did("hide_black"));
    EXPECT_EQ(0, ls.on_click_start_flag);
    EXPECT_EQ(0, st.check_time);
    EXPECT_EQ(0, env.reloads);
}

TEST_F(WatcherTick, PendingStartWaitsWhileAnAppRuns)
{
    ticks(1);
    ls.on_click_start_flag = 1;
    env.running = true;
    // 100 ticks are well past the 82 at which a pending start is dropped when no app runs.
    ticks(100);
    EXPECT_EQ(1, ls.on_click_start_flag);
    EXPECT_EQ(0, env.reloads);
}

TEST_F(WatcherTick, PendingStartInYouTubeModeRestarts)
{
    ticks(1);
    env.log.clear();
    env.youtube = true;
    ls.on_click_start_flag = 1;
    ticks(81);
    EXPECT_EQ(0, env.reloads);
    EXPECT_FALSE(env.did("end_youtube"));
    ticks(1);
    ASSERT_EQ(1, env.reloads);
    // The mode has to be ended before the restart, since nothing after the reload would still be
    // carried out. The restart also takes the place of hiding the black windows.
    EXPECT_EQ(std::vector<std::string>({"end_youtube", "reload"}),
              std::vector<std::string>(env.log.end() - 2, env.log.end()));
    EXPECT_FALSE(env.did("hide_black"));
}

TEST_F(WatcherTick, YouTubeModeEndsWhenTheLauncherIsBack)
{
    ticks(1);
    env.youtube = true;
    env.name = "YouTube";
    env.top = "YouTube - Chromium";
    // The mode is ended as soon as the YouTube window shows, but the restart waits until the
    // launcher is back. close_youtube_flag carries that over, because youtube_mode() already
    // answers false at the next tick.
    ticks(1);
    EXPECT_EQ("YouTube", env.topwindow.back());
    EXPECT_TRUE(env.did("end_youtube"));
    EXPECT_TRUE(env.did("pointer_top_right"));
    EXPECT_TRUE(st.close_youtube_flag);
    EXPECT_EQ(0, env.reloads);

    env.top = "kvlumbra";
    ticks(1);
    EXPECT_EQ(1, env.reloads);
}

TEST_F(WatcherTick, VirtualBoxManagerRunsTheExitScriptThenRestarts)
{
    struct Case {
        int hide;
        const char *arg;
    } cases[] = {{0, "exit true"}, {1, "exit false"}};
    for (const Case &c : cases) {
        // Each case needs its own state and environment: after the first restart note() records
        // nothing more, so a shared one would have no log for the second case.
        KvLauncherState state;
        FakeEnv e;
        e.state = &state;
        e.vm_hide = c.hide;
        watcher_tick(state, e);
        e.top = WATCHER_VM_MANAGER;
        e.pid = 700;
        watcher_tick(state, e);
        EXPECT_TRUE(state.watcher.close_vmhost_flag);
        e.top = "kvlumbra";
        e.pid = 10;
        watcher_tick(state, e);
        std::vector<std::string> tail(e.log.end() - 2, e.log.end());
        // The script's argument is the opposite of the hide setting: 0 gives "exit true" and 1
        // gives "exit false". It has to run before the reload.
        EXPECT_EQ(std::vector<std::string>({c.arg, "reload"}), tail) << c.hide;
        EXPECT_FALSE(state.watcher.close_vmhost_flag);
    }
}

TEST_F(WatcherTick, LauncherBackWithAnAppStillRunningIsHandledAgain)
{
    ticks(1);
    env.top = "My App";
    ticks(1);
    env.top = "kvlumbra";
    env.running = true;
    ls.on_click_start_flag = 1;
    // Counted before the ticks so that the checks below see just what the return to the launcher
    // sends.
    size_t notes = env.notified.size();
    ticks(3);
    // Every tick counts as a change: rewritten, black windows hidden, no
    // notification, nothing recorded.
    EXPECT_EQ(std::vector<std::string>(3, "Korvane Lumbra"),
              std::vector<std::string>(env.topwindow.end() - 3, env.topwindow.end()));
    EXPECT_EQ(notes, env.notified.size());
    EXPECT_EQ("My App", st.last_top_window);
    EXPECT_EQ(0, ls.on_click_start_flag);

    // Once the app is gone the launcher is recorded as the last window, which ends the repeated
    // changes: one notification goes out at the first tick and none at the second.
    env.running = false;
    ticks(1);
    EXPECT_EQ("kvlumbra:10", env.notified.back());
    EXPECT_EQ("kvlumbra", st.last_top_window);
    ticks(1);
    EXPECT_EQ(notes + 1, env.notified.size());
}

TEST_F(WatcherTick, ScreensaverShowsAfterItsTimeAndStays)
{
    env.conf.screen_type = 3;
    env.conf.screen_time = 360;  // 180 s
    ticks(1);                    // the settings file is read after the first count
    // The first tick leaves the count at 0, so these bring it to 359, one short of the limit. The
    // next tick reaches 360, shows the screensaver and parks the pointer.
    ticks(359);
    EXPECT_FALSE(env.screensaver_shown);
    EXPECT_FALSE(env.did("park"));
    ticks(1);
    EXPECT_TRUE(env.screensaver_shown);
    EXPECT_TRUE(env.did("park"));
    ticks(50);
    EXPECT_TRUE(env.screensaver_shown);
    // Input resets the count: hidden at the following tick.
    ls.screensaver_idle = 0;
    ticks(1);
    EXPECT_FALSE(env.screensaver_shown);
}

TEST_F(WatcherTick, ScreensaverOffOrAppInFront)
{
    env.conf.screen_type = 0;
    env.conf.screen_time = 120;
    // 200 ticks exceed the limit of 120, so a count that still ran would have shown the
    // screensaver. Type 0 holds the count at 0, and so does an app in front.
    ticks(200);
    EXPECT_FALSE(env.screensaver_shown);
    EXPECT_EQ(0, ls.screensaver_idle);

    env.conf.screen_type = 1;
    env.top = "My App";
    ticks(200);
    EXPECT_FALSE(env.screensaver_shown);
    EXPECT_EQ(0, ls.screensaver_idle);
}

TEST_F(WatcherTick, CountersAreSetBackAboveTheirLimit)
{
    env.conf.screen_type = 1;
    env.conf.screen_time = 120;
    ticks(1);
    ls.screensaver_idle = WATCHER_COUNTER_MAX;
    ls.hidding_volume_idle = WATCHER_COUNTER_MAX;
    ticks(1);
    // Both counts land 20 above their limits of 120 and 3 and not at 0. From 0 the screensaver
    // would be hidden, and the volume count would pass 3 a second time.
    EXPECT_EQ(140, ls.screensaver_idle);
    EXPECT_EQ(23, ls.hidding_volume_idle);
    // The app-strip count drops back to 0: the strip flag is cleared on
    // every tick.
    ls.hidding_app = 1;
    ticks(1);
    EXPECT_EQ(1, ls.hidding_app_idle);
    ticks(1);
    EXPECT_EQ(0, ls.hidding_app_idle);
}

TEST_F(WatcherTick, VolumeBarClosesOnTheThirdTickAndGivesTheFocusBack)
{
    // Lets the volume count run past 3 first, so that what follows comes from the request alone.
    ticks(5);
    env.log.clear();
    env.focused = "app_4";
    env.volume_request = true;
    ticks(1);
    EXPECT_TRUE(env.did("show_volume"));
    // The focus is saved before the bar takes it. It is given back when the bar closes, and the
    // saved name is then emptied so that it cannot be used twice.
    EXPECT_STREQ("app_4", ls.memory_force);
    ticks(2);
    EXPECT_FALSE(env.did("hide_volume"));
    ticks(1);
    EXPECT_TRUE(env.did("hide_volume"));
    EXPECT_EQ("app_4", env.focused);
    EXPECT_STREQ("", ls.memory_force);
}

TEST_F(WatcherTick, VolumeBarOpenedFromAVolumeItemClearsTheFocus)
{
    ticks(5);
    env.focused = "volStep_3";
    env.volume_request = true;
    // One tick opens the bar and three more close it. "volStep_3" is not remembered, so there is
    // nothing to give back and the focus is cleared, as it would otherwise stay on an item of the
    // hidden bar.
    ticks(4);
    EXPECT_TRUE(env.did("focus (none)"));
    EXPECT_EQ("", env.focused);
}

TEST_F(WatcherTick, VolumeBarClosedByAnArrowKeyGivesTheFocusBack)
{
    ticks(5);
    env.focused = "filter_1";
    env.volume_request = true;
    ticks(1);
    // An arrow key closed the bar and set the count to 2.
    env.bar_visible = false;
    // The next tick raises the count to 3, where the focus is given back although the bar is
    // already hidden. The return therefore depends on the count and the saved name, not on the bar
    // being visible.
    ls.hidding_volume_idle = 2;
    ticks(1);
    EXPECT_EQ("filter_1", env.focused);
}

TEST_F(WatcherTick, StartUpKeepsTheHomeScreenFocus)
{
    // The volume count passes 3 once after start with no bar shown.
    env.focused = "app_0";
    ticks(5);
    EXPECT_EQ("app_0", env.focused);
    EXPECT_FALSE(env.did("focus (none)"));
}
