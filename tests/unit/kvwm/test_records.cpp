// Child and window records: the termination sequence on real children,
// the checks before a signal, and the kill-child flag.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "common/proc.h"
#include "kvwm/kvchild.h"
#include "kvwm/kvwm.h"
#include "kvwm/kvxwindow.h"

namespace {

int g_term_pipe = -1;

void count_term(int)
{
    ssize_t r = write(g_term_pipe, "t", 1);
    (void)r;
}

enum class Kind { Plain, IgnoresTerm, ExitsAtOnce };

// Forks a child; `term_fd` receives one byte per SIGTERM it gets (IgnoresTerm).
pid_t spawn(Kind kind, int term_fd = -1)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        if (kind == Kind::ExitsAtOnce)
            _exit(0);
        if (kind == Kind::IgnoresTerm) {
            g_term_pipe = term_fd;
            struct sigaction sa = {};
            sa.sa_handler = count_term;
            sigaction(SIGTERM, &sa, nullptr);
        }
        ssize_t r = write(ready[1], "r", 1);
        (void)r;
        for (;;)
            pause();
    }
    close(ready[1]);
    char c;
    if (kind != Kind::ExitsAtOnce) {
        EXPECT_EQ(1, read(ready[0], &c, 1));
    }
    close(ready[0]);
    return pid;
}

int wait_status(pid_t pid)
{
    int status = 0;
    EXPECT_EQ(pid, waitpid(pid, &status, 0));
    return status;
}

bool wait_zombie(pid_t pid)
{
    for (int i = 0; i < 200; ++i) {
        if (kv_proc_state(pid) == 'Z')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int s_callback_calls = 0;
void callback(KvChild *) { ++s_callback_calls; }

using Clock = std::chrono::steady_clock;
long elapsed_ms(Clock::time_point t0)
{
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

TEST(ChildRecord, EndsOnFirstSigterm)
{
    pid_t pid = spawn(Kind::Plain);
    s_callback_calls = 0;
    auto t0 = Clock::now();
    kv_child_free(kv_child_new(pid, "app", callback));
    EXPECT_LT(elapsed_ms(t0), 1000);
    EXPECT_EQ(1, s_callback_calls);
    int st = wait_status(pid);
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(SIGTERM, WTERMSIG(st)) << "no SIGKILL for a process that obeys SIGTERM";
    EXPECT_TRUE(g_kill_child_flag);
}

TEST(ChildRecord, FiveSigtermsThenSigkill)
{
    int terms[2];
    ASSERT_EQ(0, pipe(terms));
    pid_t pid = spawn(Kind::IgnoresTerm, terms[1]);
    close(terms[1]);
    auto t0 = Clock::now();
    kv_child_free(kv_child_new(pid, "stubborn", nullptr));
    long ms = elapsed_ms(t0);
    int st = wait_status(pid);
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(SIGKILL, WTERMSIG(st));
    fcntl(terms[0], F_SETFL, O_NONBLOCK);
    char buf[32];
    ssize_t n = read(terms[0], buf, sizeof buf);
    EXPECT_EQ(5, n) << "exactly five SIGTERMs";
    EXPECT_GE(ms, 5 * 200 - 50);
    EXPECT_LT(ms, 2500);
    close(terms[0]);
}

TEST(ChildRecord, ZombieAndReapedChildrenAreNotSignalled)
{
    pid_t pid = spawn(Kind::ExitsAtOnce);
    ASSERT_TRUE(wait_zombie(pid));
    EXPECT_TRUE(kvwm_is_own_child(pid)) << "a zombie still names our child";
    EXPECT_EQ(1, kill_if_not_exist(pid, SIGTERM));
    EXPECT_EQ(1, kv_child_kill_if_not_exist(pid, SIGTERM));
    auto t0 = Clock::now();
    kv_child_free(kv_child_new(pid, "gone", nullptr));
    EXPECT_LT(elapsed_ms(t0), 100);
    int st = wait_status(pid);
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_FALSE(kvwm_is_own_child(pid)) << "once reaped the pid is no longer ours";
}

TEST(ChildRecord, NeverSignalsItselfOrPidZero)
{
    EXPECT_EQ(1, kill_if_not_exist(0, SIGKILL));
    EXPECT_EQ(1, kill_if_not_exist(-1, SIGKILL));
    EXPECT_EQ(1, kill_if_not_exist(getpid(), SIGKILL));
    EXPECT_EQ(1, kv_child_kill_if_not_exist(getpid(), SIGKILL));
    kv_child_free(kv_child_new(getpid(), "self", nullptr));
    kv_child_free(kv_child_new(0, "zero", nullptr));
    kvwm_terminate(getpid());
    SUCCEED() << "still alive";

    pid_t pid = spawn(Kind::Plain);
    EXPECT_EQ(0, kill_if_not_exist(pid, SIGTERM));
    int st = wait_status(pid);
    EXPECT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(1, kill_if_not_exist(pid, SIGTERM)) << "no /proc entry after the reap";
}

KvXWindow *window_of(pid_t pid)
{
    KvXWindow *w = KV_XWINDOW(g_object_new(KV_TYPE_XWINDOW, nullptr));
    w->pid = pid;
    g_string_assign(w->name, "app");
    return w;
}

TEST(WindowRecord, EndsItsProcessOnlyAfterAChildRelease)
{
    pid_t pid = spawn(Kind::Plain);
    g_kill_child_flag = FALSE;
    kvxwindow_free(window_of(pid));
    EXPECT_TRUE(kv_proc_alive(pid)) << "no child released since: the process stays";

    kv_child_free(kv_child_new(0, "launcher", nullptr));   // sets the flag
    ASSERT_TRUE(g_kill_child_flag);
    kvxwindow_free(window_of(pid));
    EXPECT_FALSE(g_kill_child_flag);
    int st = wait_status(pid);
    EXPECT_TRUE(WIFSIGNALED(st));

    // The flag is used up: the next window leaves its process alone.
    pid_t other = spawn(Kind::Plain);
    kvxwindow_free(window_of(other));
    EXPECT_TRUE(kv_proc_alive(other));
    kill(other, SIGKILL);
    wait_status(other);
}

} // namespace
