// App launch without a screen: window size for the overscan, placeholder
// filling, the start command (run for real under bash), the kvwm route,
// the recorded start, and the loading-window countdown.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "kvtask/controllers/launch.h"

namespace {

// Each expected size is the screen with the cropping taken off both sides and the fraction
// dropped: 1920 * (1 - 2 * 0.03) = 1804.8 gives 1804. At 5 % the exact result would be 1728, but 5
// / 100.0f lies just above 0.05, so the product falls just short and 1727 is right. YouTube drops
// only the configured cropping; the 2 % minimum for browsers on wide screens still applies to it,
// 4096 * 0.96 = 3932.16.
TEST(LaunchSize, OverscanYouTubeWideAndSmallScreens)
{
    struct Case {
        const char *what;
        int sw, sh;
        // Fraction of the screen cut from each side, not the total: 0.03 takes 6 % off the width.
        float cropping;
        const char *name, *exec;
        int w, h;
    } cases[] = {
        {"3 % overscan", 1920, 1080, 3 / 100.0f, "News", "/bin/app", 1804, 1015},
        {"5 % overscan", 1920, 1080, 5 / 100.0f, "News", "/bin/app", 1727, 971},
        {"10 % overscan", 1920, 1080, 10 / 100.0f, "News", "/bin/app", 1535, 863},
        {"no overscan", 1920, 1080, 0.0f, "News", "/bin/app", 1920, 1080},
        {"YouTube ignores overscan", 1920, 1080, 3 / 100.0f, "YouTube", "/bin/app", 1920, 1080},
        {"browser wider than 4K gets 2 %", 4096, 2160, 0.0f, "News", "/x/chromium --kiosk", 3932,
         2073},
        {"browser on 4K itself: none", 3840, 2160, 0.0f, "News", "/x/chromium", 3840, 2160},
        {"browser rule is case-sensitive", 4096, 2160, 0.0f, "News", "/x/Chrome", 4096, 2160},
        {"browser above 2 % keeps its own", 4096, 2160, 3 / 100.0f, "News", "/x/chrome", 3850,
         2030},
        {"browser below 2 % raised to 2 %", 4096, 2160, 1 / 100.0f, "News", "/x/chrome", 3932,
         2073},
        {"YouTube browser on a wide screen", 4096, 2160, 0.0f, "YouTube", "/x/chrome", 3932, 2073},
        {"small screen counts as 640 x 480", 600, 400, 0.0f, "News", "/bin/app", 640, 480},
        {"small screen with overscan", 320, 240, 5 / 100.0f, "News", "/bin/app", 575, 431},
    };
    // The small-screen minimum comes before the cropping: 320 x 240 is first raised to 640 x 480,
    // and 5 % of that leaves 575 x 431.
    for (const Case &c : cases) {
        LaunchSize s = launch_app_size(c.sw, c.sh, c.cropping, c.name, c.exec);
        EXPECT_EQ(s.w, c.w) << c.what;
        EXPECT_EQ(s.h, c.h) << c.what;
    }
}

// The width placeholder decides whether anything is filled. A command that holds only the height
// one comes back as it was, while one that holds the width gets every occurrence of both replaced.
TEST(LaunchFill, PlaceholdersFilledOnlyWithTheWidthOne)
{
    struct Case {
        const char *exec, *expected;
    } cases[] = {
        {"run --w ${RESOLUTION_W} --h ${RESOLUTION_H}", "run --w 1804 --h 1015"},
        {"run ${RESOLUTION_W}x${RESOLUTION_H} ${RESOLUTION_W}", "run 1804x1015 1804"},
        {"run --h ${RESOLUTION_H}", "run --h ${RESOLUTION_H}"},  // no width: unchanged
        {"run ${RESOLUTION_W}", "run 1804"},
        {"run plain", "run plain"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(launch_fill_resolution(c.exec, 1804, 1015), c.expected) << c.exec;
}

// Text that was just put in is not searched again. Replacing "a" by "aa" would never end
// otherwise. In "aaa" the first two characters are used up by the match, so the third stays and
// the result is "ba".
TEST(LaunchFill, ReplaceScansLeftToRightWithoutRescanning)
{
    EXPECT_EQ(launch_replace_all("aXa", "a", "aa"), "aaXaa");
    EXPECT_EQ(launch_replace_all("aaa", "aa", "b"), "ba");
    // An empty search text would match at every position, so it has to leave the input unchanged.
    EXPECT_EQ(launch_replace_all("abc", "", "z"), "abc");
    // str_replace hands back a C string that the caller owns and must release with g_free.
    char *s = str_replace("x${RESOLUTION_W}y", "${RESOLUTION_W}", "1920");
    EXPECT_STREQ(s, "x1920y");
    g_free(s);
}

// Two separate decisions. The kvwm route compares the tile name exactly, case included. The black
// loading window goes by the names XBMC and KODI or by a browser in the command line, so Boxee and
// Surveillance take the kvwm route without being black.
TEST(LaunchRoute, KvwmTilesAndBlackWindows)
{
    for (const char *n : {"XBMC", "KODI", "Boxee", "Surveillance"})
        EXPECT_TRUE(launch_by_kvwm(n)) << n;
    for (const char *n : {"xbmc", "Kodi", "YouTube", "web_News", ""})
        EXPECT_FALSE(launch_by_kvwm(n)) << n;

    EXPECT_TRUE(launch_wants_black_loading("XBMC", ""));
    EXPECT_TRUE(launch_wants_black_loading("KODI", "/bin/kodi"));
    // "Chrome" with a capital counts here, unlike in launch_app_size, where "/x/Chrome" is not
    // taken for a browser.
    EXPECT_TRUE(launch_wants_black_loading("News", "/opt/Google/Chrome/run"));
    EXPECT_TRUE(launch_wants_black_loading("News", "chromium-browser --kiosk"));
    EXPECT_FALSE(launch_wants_black_loading("Boxee", "/opt/boxee/run"));
    EXPECT_FALSE(launch_wants_black_loading("Surveillance", "/opt/cam/run"));
}

// The order of choice is: runCamPane.sh gives CamPane even over a registered control name, then
// the registered name is used, and last the base name of a path under /usr/local/Stallhouse. If
// several such paths occur the last one counts, and trailing slashes are dropped. With neither a
// registered name nor such a path the result is empty.
TEST(LaunchInfo, ControlNameFromTheAppPath)
{
    struct Case {
        const char *exec, *ctrl, *expected;
    } cases[] = {
        {"/usr/local/Stallhouse/CamPane/runCamPane.sh --full", "Viewer", "CamPane"},
        {"sh /usr/local/Stallhouse/Media/bin/run.sh", "", "run.sh"},
        {"sh /usr/local/Stallhouse/Media/bin/run.sh", "mediad", "mediad"},
        {"/usr/local/Stallhouse/a/one.sh /usr/local/Stallhouse/b/two.sh", "", "two.sh"},
        {"/usr/local/Stallhouse/a/dir/", "", "dir"},
        {"/usr/local/Stallhouse/a/dir// --x", "", "dir"},
        {"\t/usr/local/Stallhouse/a/tabbed.sh\t--x", "", "tabbed.sh"},
        {"/opt/app/run.sh", "appd", "appd"},
        {"/opt/app/run.sh", "", ""},
        {"", "", ""},
        {"cd /x; '/usr/local/Stallhouse/q/run.sh'", "", ""},  // quoted: not under the root
    };
    // The command line is split into words at blanks and tabs, which is why the tabbed case works
    // and the quoted one, whose word starts with a quote, does not.
    for (const Case &c : cases)
        EXPECT_EQ(launch_last_ctrl(c.exec, c.ctrl), c.expected) << c.exec << " / " << c.ctrl;

    // One trailing slash is not a name of its own, the root stays "/", and empty input stays
    // empty, where g_path_get_basename would give ".".
    EXPECT_EQ(launch_base_name("/usr/local/Stallhouse/"), "Stallhouse");
    EXPECT_EQ(launch_base_name("/"), "/");
    EXPECT_EQ(launch_base_name(""), "");
    EXPECT_EQ(launch_base_name("file"), "file");
}

// The command line is stored with its placeholder still in it, so the record matches what was
// registered and not the filled-in command that was run.
TEST(LaunchInfo, RecordKeepsTheRegisteredCommandLine)
{
    // Static storage gives an all-zero struct without running the GObject instance setup, so
    // launch_record_start must not need anything that setup would create.
    static KvTask task;  // only the four plain fields are used
    launch_record_start(&task, "News", "/usr/local/Stallhouse/News/run.sh ${RESOLUTION_W}", "",
                        "/usr/local/Stallhouse/News/exit.sh");
    EXPECT_STREQ(task.kvtask_last_name, "News");
    EXPECT_STREQ(task.kvtask_last_exec, "/usr/local/Stallhouse/News/run.sh ${RESOLUTION_W}");
    EXPECT_STREQ(task.kvtask_last_ctrl, "run.sh");
    EXPECT_STREQ(task.kvtask_last_exit, "/usr/local/Stallhouse/News/exit.sh");

    // The second call on the same task must leave nothing of the first: the empty exit command
    // replaces the News one.
    launch_record_start(&task, "Cam", "/usr/local/Stallhouse/Cam/runCamPane.sh", "camd", "");
    EXPECT_STREQ(task.kvtask_last_ctrl, "CamPane");
    EXPECT_STREQ(task.kvtask_last_exit, "");
}

// ------------------------------------------------------------ start command
class LaunchShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/kvlaunchXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The started shells run here, so a stray command substitution in
        // a path would leave its file here.
        ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    // Leaves the folder before deleting it, because it is the current directory of the test
    // process. The single quotes are enough for the shell since dir_ is only the mkdtemp name; odd
    // names below it are handled by rm itself.
    void TearDown() override
    {
        EXPECT_EQ(chdir(old_cwd_), 0);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // A file that is missing reads as an empty string, the same as one that is still empty.
    static std::string read(const std::string &path)
    {
        std::ifstream f(path);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // Waits for the shell, then for the backgrounded app to write `path`.
    static bool wait_file(pid_t shell, const std::string &path)
    {
        int st;
        // A pid of -1 means the shell has already been reaped. Passed on to waitpid, -1 would wait
        // for any child instead.
        if (shell > 0)
            waitpid(shell, &st, 0);
        // 200 rounds of 20 ms allow the app about four seconds.
        for (int i = 0; i < 200; i++) {
            // Existence alone is not enough: the shell creates the file when it sets up the
            // redirection, before echo has written into it.
            if (access(path.c_str(), F_OK) == 0 && !read(path).empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::string dir_;
    char old_cwd_[4096];
};

// The quote in the path would end a plain single-quoted word, and the blank would split an
// unquoted one. The greeting in the marker shows that the envi file was sourced in the shell that
// then ran the app, and the 1804x1015 text that the redirection in the command line kept its
// meaning.
TEST_F(LaunchShell, EnviIsSourcedAsOneWordAndExecRunsAsACommandLine)
{
    // An envi path with a blank, a quote and a command substitution in it.
    std::string sub = dir_ + "/it's $(touch pwned) dir";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    std::string envi = sub + "/envi.sh";
    std::ofstream(envi) << "export APP_GREETING=sourced\n";
    std::string marker = dir_ + "/marker";
    // The tile's command line uses shell syntax of its own.  (Its last
    // command's output goes to /dev/null, so the marker is written first.)
    std::string exec = "echo \"$APP_GREETING 1804x1015\" > " + marker + "; true";

    std::string cmd = launch_shell_command(envi, exec);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(cmd.rfind("source '", 0), 0u) << cmd;
    EXPECT_NE(cmd.find(" > /dev/null 2>&1 &"), std::string::npos) << cmd;

    pid_t pid = launch_spawn_shell(cmd);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_file(pid, marker)) << cmd;
    EXPECT_EQ(read(marker), "sourced 1804x1015\n");
    // Checked only after the marker exists: sourcing comes before the app, so a stray touch would
    // have left its file in the current folder by now.
    EXPECT_NE(access((dir_ + "/pwned").c_str(), F_OK), 0) << "envi path was interpreted";
}

// With an empty envi path the app has to start all the same. The final "true" takes the
// redirection to /dev/null, so that echo can still write the marker.
TEST_F(LaunchShell, MissingEnviStillRunsTheApp)
{
    std::string marker = dir_ + "/marker";
    pid_t pid = launch_spawn_shell(launch_shell_command("", "echo ran > " + marker + "; true"));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_file(pid, marker));
    EXPECT_EQ(read(marker), "ran\n");
}

// The app sleeps one second, so a shell that ends within 800 ms, with no marker written yet,
// cannot have waited for it.
TEST_F(LaunchShell, TheAppRunsInTheBackground)
{
    // The shell returns at once; the app goes on after it.
    std::string marker = dir_ + "/marker";
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid =
        launch_spawn_shell(launch_shell_command("", "sh -c 'sleep 1; echo late > " + marker + "'"));
    ASSERT_GT(pid, 0);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(800));
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
    // The shell was reaped above, hence -1: only the file is waited for.
    ASSERT_TRUE(wait_file(-1, marker));
    EXPECT_EQ(read(marker), "late\n");
}

// ------------------------------------------------------------ loading countdown
struct Loading {
    int shows = 0;
    int hides = 0;
    // Monotonic time in microseconds, 0 until the window is hidden.
    gint64 hidden_at = 0;
};

// The hooks get their Loading through the context pointer set by hooks_for, and only count calls,
// so no window is needed.
void on_show(void *ctx)
{
    static_cast<Loading *>(ctx)->shows++;
}
void on_hide(void *ctx)
{
    auto *l = static_cast<Loading *>(ctx);
    l->hides++;
    l->hidden_at = g_get_monotonic_time();
}

// Runs the default main context until the countdown ends or `limit_ms`
// passes, calling `midway` once after `midway_ms`.
void run_until_hidden(Loading &l, int limit_ms, int midway_ms = -1, void (*midway)() = nullptr)
{
    gint64 start = g_get_monotonic_time();
    bool midway_done = false;
    while (launch_loading_active() && g_get_monotonic_time() - start < limit_ms * 1000) {
        // Does not block when no event is ready, so the time limit and the midway call are still
        // checked; the 5 ms sleep below keeps the loop from spinning.
        g_main_context_iteration(nullptr, FALSE);
        if (midway && !midway_done && g_get_monotonic_time() - start >= midway_ms * 1000) {
            midway();
            midway_done = true;
        }
        g_usleep(5000);
    }
    (void)l;
}

// The midway argument is a plain function pointer, and a lambda converts to one only without
// captures. The tests therefore reach their Loading through this global, which must be set before
// run_until_hidden.
Loading *g_loading;
// The hooks hold the address of l, so l has to live until the countdown has ended.
LaunchLoadingHooks hooks_for(Loading &l)
{
    return {on_show, on_hide, &l};
}

// A request for 1 s hides after about 2 s. The show count is checked before the main loop has run,
// so the window has to be shown within the request itself.
TEST(LaunchLoading, RequestKeepsTheWindowUpOneSecondLonger)
{
    Loading l;
    gint64 t0 = g_get_monotonic_time();
    launch_loading_request(hooks_for(l), 1);
    EXPECT_EQ(l.shows, 1);
    EXPECT_TRUE(launch_loading_active());
    run_until_hidden(l, 5000);
    EXPECT_EQ(l.hides, 1);
    gint64 up_ms = (l.hidden_at - t0) / 1000;
    EXPECT_GE(up_ms, 1900);
    EXPECT_LT(up_ms, 2600);
}

// The first request alone would last for 50 s. The second, sent after 300 ms, shows the window
// again but must join the running countdown: a second timer would give a second hide. The upper
// bound is the 300 ms plus one second and some slack.
TEST(LaunchLoading, ZeroTakesARunningCountdownDownWithinASecond)
{
    Loading l;
    g_loading = &l;
    launch_loading_request(hooks_for(l), 50);  // SIGUSR1
    gint64 t0 = g_get_monotonic_time();
    run_until_hidden(l, 4000, 300, [] { launch_loading_request(hooks_for(*g_loading), 0); });
    EXPECT_EQ(l.shows, 2);
    EXPECT_EQ(l.hides, 1) << "one countdown, hidden once";
    EXPECT_FALSE(launch_loading_active());
    EXPECT_LT((l.hidden_at - t0) / 1000, 300 + 1300);
}

// A negative time acts like 0: the window goes within about a second and the countdown does not
// run on below zero.
TEST(LaunchLoading, NegativeRequestHidesToo)
{
    Loading l;
    gint64 t0 = g_get_monotonic_time();
    launch_loading_request(hooks_for(l), -3);
    run_until_hidden(l, 3000);
    EXPECT_EQ(l.hides, 1);
    EXPECT_FALSE(launch_loading_active());
    EXPECT_LT((l.hidden_at - t0) / 1000, 1300);
}

// The second request comes at 500 ms and adds 2 s and the extra second, so the window goes at
// about 3500 ms. Had the first request stayed in force, it would have gone after about a second.
TEST(LaunchLoading, ANewRequestReplacesTheRemainingTime)
{
    Loading l;
    g_loading = &l;
    gint64 t0 = g_get_monotonic_time();
    launch_loading_request(hooks_for(l), 0);
    // Before the first tick, ask for 2 s: the window stays up 3 s from then.
    run_until_hidden(l, 6000, 500, [] { launch_loading_request(hooks_for(*g_loading), 2); });
    EXPECT_EQ(l.hides, 1);
    gint64 up_ms = (l.hidden_at - t0) / 1000;
    EXPECT_GE(up_ms, 3400);
    EXPECT_LT(up_ms, 4200);
}

}  // namespace
