// The signal protocol: arrival order of queued signals, start requests, and
// reaping only the children the launcher itself waits for nobody else.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kv_test_env.h"
#include "kvtask/controllers/signals.h"

namespace {

std::vector<int> g_served;
void record(int sig)
{
    g_served.push_back(sig);
}

TEST(SignalQueue, ServedInArrivalOrderOnTheLoop)
{
    g_served.clear();
    GMainContext *ctx = g_main_context_new();
    ASSERT_TRUE(signals_install_with(record, ctx));
    const std::vector<int> sent = {SIGUSR1, SIGHUP, SIGTERM, SIGUSR2, SIGHUP, SIGCHLD, SIGINT};
    for (int sig : sent)
        raise(sig);
    EXPECT_TRUE(g_served.empty()) << "the handler must not run the work itself";
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_served.size() < sent.size() && std::chrono::steady_clock::now() < end)
        g_main_context_iteration(ctx, FALSE);
    EXPECT_EQ(g_served, sent);
    signals_uninstall();
    g_main_context_unref(ctx);
}

// Signals that become pending together (here: raised while blocked, as
// when they are sent back to back to a busy launcher) are served as sent,
// show-then-hide of the loading window above all.
TEST(SignalQueue, SignalsPendingTogetherServedAsSent)
{
    const std::vector<std::vector<int>> cases = {
        {SIGUSR1, SIGUSR2},
        {SIGHUP, SIGUSR1, SIGUSR2, SIGTERM},
    };
    for (const std::vector<int> &sent : cases) {
        g_served.clear();
        ASSERT_TRUE(signals_install_with(record, nullptr));
        sigset_t set, old;
        sigemptyset(&set);
        for (int sig : sent)
            sigaddset(&set, sig);
        ASSERT_EQ(0, sigprocmask(SIG_BLOCK, &set, &old));
        for (int sig : sent)
            raise(sig);
        ASSERT_EQ(0, sigprocmask(SIG_SETMASK, &old, nullptr));  // all delivered here
        while (signals_serve_pending() > 0) {
        }
        EXPECT_EQ(g_served, sent);
        signals_uninstall();
    }
}

// A work function that raises further signals: they wait for the running
// work to end and are served afterwards, in order.
void reentrant(int sig)
{
    g_served.push_back(sig);
    if (sig == SIGHUP) {
        raise(SIGUSR2);
        raise(SIGTERM);
        g_served.push_back(-1);  // end of the SIGHUP work
    }
}

TEST(SignalQueue, SignalsDuringWorkWaitTheirTurn)
{
    g_served.clear();
    ASSERT_TRUE(signals_install_with(reentrant, nullptr));
    raise(SIGHUP);
    raise(SIGUSR1);
    while (signals_serve_pending() > 0) {
    }
    EXPECT_EQ(g_served, (std::vector<int>{SIGHUP, -1, SIGUSR1, SIGUSR2, SIGTERM}));
    signals_uninstall();
}

TEST(StartRequest, LineMapping)
{
    struct Case {
        const char *line;
        bool home;
        const char *name;
    } cases[] = {
        {"Korvane Lumbra", true, ""},
        {"Web News", false, "web_News"},
        {"Web My Site", false, "web_My Site"},
        {"YouTube", false, "YouTube"},
        {"Web", false, "Web"},
        {"korvane lumbra", false, "korvane lumbra"},
        {"Korvane Lumbra ", false, "Korvane Lumbra "},
    };
    for (const Case &c : cases) {
        StartRequest r = signals_parse_request(c.line);
        EXPECT_EQ(r.home, c.home) << c.line;
        EXPECT_EQ(r.name, c.name) << c.line;
    }
}

// Serves request lines against fixed lists and a scripted foreground.
std::vector<std::string> serve(const std::vector<std::string> &lines, const char *top)
{
    std::vector<std::string> log;
    StartRequestHooks hooks;
    hooks.read_top = [&](std::string *out) {
        if (!top || !*top)
            return false;
        *out = top;
        return true;
    };
    hooks.kill_apps = [&] { log.push_back("kill"); };
    hooks.start = [&](int list, int index) {
        log.push_back(std::string(list == 0 ? "visible:" : "hidden:") + std::to_string(index));
    };
    signals_serve_requests(lines, {"YouTube", "web_News", "KODI"}, {"Plex", "YouTube2"}, hooks);
    return log;
}

TEST(StartRequest, ServingLines)
{
    using V = std::vector<std::string>;
    // From home: start without killing.
    EXPECT_EQ(serve({"KODI"}, "Korvane Lumbra"), V({"visible:2"}));
    // Another app in front: the full-screen apps go first.
    EXPECT_EQ(serve({"KODI"}, "YouTube"), V({"kill", "visible:2"}));
    // The app already in front (display name = request line): nothing.
    EXPECT_EQ(serve({"KODI"}, "KODI"), V());
    EXPECT_EQ(serve({"Web News"}, "Web News"), V());
    EXPECT_EQ(serve({"Web News"}, "Korvane Lumbra"), V({"visible:1"}));
    // Hidden tiles are found too.
    EXPECT_EQ(serve({"Plex"}, "Korvane Lumbra"), V({"hidden:0"}));
    // No foreground known: nothing is started.
    EXPECT_EQ(serve({"KODI"}, ""), V());
    // Unknown names are skipped; "Korvane Lumbra" kills also after a tile.
    EXPECT_EQ(serve({"Nope", "YouTube", "Korvane Lumbra"}, "Korvane Lumbra"),
              V({"visible:0", "kill"}));
}

TEST(StartRequest, RequestFileLinesAreCut)
{
    kvtest::TempDir dir;
    kvtest::write_file(dir / "startup", "YouTube\n" + std::string(200, 'a') + "\nWeb News");
    std::vector<std::string> lines;
    ASSERT_TRUE(signals_read_request_file((dir / "startup").c_str(), &lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"YouTube", std::string(127, 'a'), "Web News"}));
    EXPECT_FALSE(signals_read_request_file((dir / "missing").c_str(), &lines));
}

TEST(Children, OnlyTrackedChildrenAreReaped)
{
    pid_t tracked = signals_spawn_background({"/bin/true"});
    ASSERT_GT(tracked, 0);
    pid_t foreign = fork();  // a child some other code waits for
    if (foreign == 0)
        _exit(7);
    ASSERT_GT(foreign, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    int reaped = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (reaped == 0 && std::chrono::steady_clock::now() < end) {
        reaped += signals_reap_tracked();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(reaped, 1);
    int status = 0;
    EXPECT_EQ(waitpid(tracked, &status, WNOHANG), -1) << "tracked child not reaped";
    ASSERT_EQ(waitpid(foreign, &status, 0), foreign) << "the other waiter lost its child";
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(Children, BackgroundOutputGoesToTheFile)
{
    kvtest::TempDir dir;
    pid_t pid = signals_spawn_background({"/bin/echo", "a b", "'c'"}, dir / "out");
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(kvtest::read_lines(dir / "out"), std::vector<std::string>{"a b 'c'"});
    signals_reap_tracked();  // forgets the pid
    EXPECT_EQ(signals_spawn_background({}), -1);
}

}  // namespace
