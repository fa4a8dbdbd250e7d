// Child and window records: the termination sequence on real children and
// its log lines, the checks before a signal, which process a release ends,
// and that the table lock is free while a release runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>

#include "common/proc.h"
#include "kvwm/endings.h"
#include "kvwm/jobs.h"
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

// A child that ignores SIGTERM; *terms gets the reading end of a pipe on
// which it writes a byte for every SIGTERM.  -1 when it cannot be made.
pid_t spawn_stubborn(int *terms)
{
    int p[2];
    if (pipe(p) != 0)
        return -1;
    pid_t pid = spawn(Kind::IgnoresTerm, p[1]);
    close(p[1]);
    *terms = p[0];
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
void callback(KvChild *)
{
    ++s_callback_calls;
}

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
    testing::internal::CaptureStdout();
    kv_child_free(kv_child_new(pid, "app", callback));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(elapsed_ms(t0), 1000);
    EXPECT_EQ(1, s_callback_calls);
    int st = wait_status(pid);
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(SIGTERM, WTERMSIG(st)) << "no SIGKILL for a process that obeys SIGTERM";
    std::string line = "[KVCHILD] kill pid = " + std::to_string(pid) + " with id = 15\n";
    EXPECT_NE(std::string::npos, out.find(line)) << out;
    EXPECT_EQ(std::string::npos, out.find("with id = 9")) << out;
}

TEST(ChildRecord, FiveSigtermsThenSigkill)
{
    int terms = -1;
    pid_t pid = spawn_stubborn(&terms);
    ASSERT_GT(pid, 0);
    auto t0 = Clock::now();
    testing::internal::CaptureStdout();
    kv_child_free(kv_child_new(pid, "stubborn", nullptr));
    std::string out = testing::internal::GetCapturedStdout();
    long ms = elapsed_ms(t0);
    std::string term = "[KVCHILD] kill pid = " + std::to_string(pid) + " with id = 15\n";
    std::string kill9 = "[KVCHILD] kill pid = " + std::to_string(pid) + " with id = 9\n";
    size_t terms_logged = 0;
    for (size_t at = out.find(term); at != std::string::npos; at = out.find(term, at + 1))
        ++terms_logged;
    EXPECT_EQ(5u, terms_logged) << out;
    EXPECT_GT(out.find(kill9), out.rfind(term)) << "SIGKILL logged after the SIGTERMs:\n" << out;
    int st = wait_status(pid);
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(SIGKILL, WTERMSIG(st));
    fcntl(terms, F_SETFL, O_NONBLOCK);
    char buf[32];
    ssize_t n = read(terms, buf, sizeof buf);
    EXPECT_EQ(5, n) << "exactly five SIGTERMs";
    EXPECT_GE(ms, 5 * 200 - 50);
    EXPECT_LT(ms, 2500);
    close(terms);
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
    kvwm_terminate(getpid(), kill_if_not_exist);
    SUCCEED() << "still alive";

    pid_t pid = spawn(Kind::Plain);
    EXPECT_EQ(0, kill_if_not_exist(pid, SIGTERM));
    int st = wait_status(pid);
    EXPECT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(1, kill_if_not_exist(pid, SIGTERM)) << "no /proc entry after the reap";
}

KvXWindow *window_of(Window w, pid_t pid, const char *name = "app")
{
    KvXWindow *rec = KV_XWINDOW(g_object_new(KV_TYPE_XWINDOW, nullptr));
    rec->window = w;
    rec->pid = pid;
    g_string_assign(rec->name, name);
    return rec;
}

// A KvWM object of the test's own, with empty tables.
struct Manager {
    KvWM *obj;
    Manager()
    {
        obj = KV_WM(g_object_new(KV_TYPE_WM, nullptr));
        kvwm_object_setup(obj);
    }
    ~Manager()
    {
        g_hash_table_destroy(obj->childs);
        g_hash_table_destroy(obj->windows);
        g_string_free(obj->last_execution, TRUE);
        if (obj->display)
            XCloseDisplay(obj->display);
        g_object_unref(obj);
    }
    void add_window(Window w, pid_t pid, const char *name = "app")
    {
        bool end = false;
        KvWMLock lock(obj->mutex);
        EXPECT_EQ(nullptr, kvwm_put_window_locked(obj, window_of(w, pid, name), &end));
    }
    void add_child(pid_t pid, const char *name)
    {
        KvWMLock lock(obj->mutex);
        EXPECT_EQ(nullptr, kvwm_put_child_locked(obj, kv_child_new(pid, name, nullptr)));
    }
};

// Which processes go when records go: a window takes its process along
// only as the first window (with an owner) released after a child record.
TEST(Records, AWindowEndsItsProcessOnlyAfterAChildWent)
{
    Manager m;
    pid_t child = spawn(Kind::Plain);
    pid_t w1 = spawn(Kind::Plain), w2 = spawn(Kind::Plain), w3 = spawn(Kind::Plain);
    m.add_child(child, "launcher");
    m.add_window(1, w1);
    m.add_window(2, 0);  // no owner: never counts
    m.add_window(3, w2);
    m.add_window(4, w3);

    kvwm_forget_window(m.obj, 1);
    EXPECT_TRUE(kv_proc_alive(w1)) << "no child released yet: the window's process stays";

    kvwm_forget_child(m.obj, child);
    EXPECT_TRUE(WIFSIGNALED(wait_status(child))) << "a released child record ends its process";

    kvwm_forget_window(m.obj, 2);
    testing::internal::CaptureStdout();
    kvwm_forget_window(m.obj, 3);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(WIFSIGNALED(wait_status(w2))) << "the first owned window after it goes with it";
    EXPECT_NE(std::string::npos,
              out.find("[KVWINDOW] kill pid = " + std::to_string(w2) + " with id = 15\n"))
        << out;

    kvwm_forget_window(m.obj, 4);
    EXPECT_TRUE(kv_proc_alive(w3)) << "only one window per child record";
    kvwm_forget_window(m.obj, 99);  // unknown: nothing happens

    for (pid_t p : {w1, w3}) {
        kill(p, SIGKILL);
        wait_status(p);
    }
}

// A record that takes the place of one with the same pid (the pid came back
// for a new child) leaves that new process alone.
TEST(Records, ReplacedRecordOfTheSamePidEndsNothing)
{
    Manager m;
    pid_t pid = spawn(Kind::Plain);
    m.add_child(pid, "old");
    KvChild *old;
    {
        KvWMLock lock(m.obj->mutex);
        old = kvwm_put_child_locked(m.obj, kv_child_new(pid, "new", nullptr));
    }
    ASSERT_NE(nullptr, old);
    EXPECT_STREQ("old", old->name->str);
    kv_child_free(old, false);
    EXPECT_TRUE(kv_proc_alive(pid));
    kvwm_forget_child(m.obj, pid);
    EXPECT_TRUE(WIFSIGNALED(wait_status(pid)));
}

// While a release ends a process that ignores SIGTERM (about a second of
// SIGTERMs), the table lock is free: another thread takes it at once.
TEST(Records, TheLockIsFreeWhileAReleaseEndsAProcess)
{
    Manager m;
    int terms = -1;
    pid_t pid = spawn_stubborn(&terms);
    ASSERT_GT(pid, 0);
    m.add_child(pid, "stubborn");
    std::thread releaser([&] { kvwm_forget_child(m.obj, pid); });
    // The first SIGTERM has arrived: the sequence is under way.
    char c;
    ASSERT_EQ(1, read(terms, &c, 1));
    bool taken_while_alive = false;
    for (int i = 0; i < 50 && !taken_while_alive; ++i) {
        std::unique_lock<std::mutex> lock(m.obj->mutex, std::try_to_lock);
        if (lock.owns_lock())
            taken_while_alive = kv_proc_alive(pid);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(taken_while_alive);
    releaser.join();
    EXPECT_EQ(SIGKILL, WTERMSIG(wait_status(pid)));
    close(terms);
}

// A switch's kills spare what started after the switch was decided (a
// new player and its window), and its caller does not wait for the ending:
// the old player, which ignores SIGTERM, is ended on the ending thread.
TEST(Records, ASwitchEndsOnlyWhatStartedBeforeItWasAskedAndDoesNotWait)
{
    Manager m;
    int terms = -1;
    pid_t old_player = spawn_stubborn(&terms);
    ASSERT_GT(old_player, 0);
    m.add_child(old_player, "kvplayer");
    KvSwitchAsk ask;
    {
        KvWMLock lock(m.obj->mutex);
        ask = kvwm_ask_locked(m.obj, TASK_KVTASK);
    }
    pid_t new_player = spawn(Kind::Plain);
    m.add_child(new_player, "KVPLAYER");
    m.add_window(1, new_player, "kvplayer");

    EXPECT_TRUE(kvwm_kill_processes_later(m.obj, {"boxee", "kvplayer", "mplayer"}, ask));
    EXPECT_TRUE(kv_proc_alive(old_player)) << "the call returns before the ending";
    char c;
    EXPECT_EQ(1, read(terms, &c, 1)) << "the old player gets its SIGTERMs";
    auto t0 = Clock::now();
    while (kv_proc_alive(old_player) && elapsed_ms(t0) < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(kv_proc_alive(old_player));
    EXPECT_TRUE(kv_proc_alive(new_player)) << "the player started after the ask stays";
    {
        KvWMLock lock(m.obj->mutex);
        EXPECT_TRUE(g_hash_table_contains(m.obj->childs, GINT_TO_POINTER(new_player)));
        EXPECT_FALSE(g_hash_table_contains(m.obj->childs, GINT_TO_POINTER(old_player)));
    }
    EXPECT_FALSE(kvwm_kill_processes_later(m.obj, {"kvplayer"}, ask)) << "nothing left to end";
    // The ending thread has finished its job (the reaping) once a job
    // posted after it has run.
    std::promise<void> done;
    kvwm_end_jobs().post([&] { done.set_value(); });
    done.get_future().wait();
    kill(new_player, SIGKILL);
    wait_status(new_player);
    close(terms);
}

bool readable(int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// The X thread may serve an ask between the moment the asker queued it and
// the asker's wake-up write (it woke for an X event meanwhile).  The late
// wake-up is taken by the next pass, which finds nothing to do: a wake-up
// left readable would make the loop's every wait return at once.
TEST(SwitchAsks, AWakeUpWrittenAfterItsAskWasServedIsTakenByTheNextPass)
{
    Manager m;
    m.add_window(1, getpid(), "/usr/local/Stallhouse/kvlumbra/server/kvwm");
    const int fd = kvwm_task_switch_wake_fd();
    ASSERT_GE(fd, 0);
    KvSwitchAsk ask;
    {
        KvWMLock lock(m.obj->mutex);
        ask = kvwm_ask_locked(m.obj, TASK_FREE);
    }
    testing::internal::CaptureStdout();
    ASSERT_TRUE(kvwm_task_switch_queue(m.obj, ask));
    kvwm_serve_task_switches(m.obj);
    std::string served = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, served.find("Ready to switch window (task id=3)")) << served;
    kvwm_task_switch_wake();
    EXPECT_TRUE(readable(fd));
    testing::internal::CaptureStdout();
    kvwm_serve_task_switches(m.obj);
    std::string empty = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(readable(fd)) << "the late wake-up was taken";
    EXPECT_EQ(std::string::npos, empty.find("Ready to switch window")) << "nothing served twice";
}

// A victim claimed for a switch: the reaping that finds it dead says so,
// with the alarm generation of its cause; any other child's end is its own.
// An ending that reaps its victim itself tells its caller so.
TEST(Victims, AClaimedChildsDeathIsToldApartFromOthers)
{
    const unsigned long cause = 7;
    pid_t claimed = spawn(Kind::Plain), other = spawn(Kind::Plain);
    KvVictim v = kvwm_victim(claimed, &cause);
    ASSERT_NE(nullptr, v.claim) << "a child of ours is claimed";
    ASSERT_GE(v.ref().pidfd, 0);
    EXPECT_EQ(nullptr, kvwm_victim(getppid(), &cause).claim) << "not a child of ours";
    EXPECT_EQ(nullptr, kvwm_victim(other, nullptr).claim) << "no cause, no claim";

    kill(other, SIGKILL);
    ASSERT_TRUE(wait_zombie(other));
    KvReaped r = kvwm_reap(other);
    EXPECT_EQ(other, r.pid);
    EXPECT_FALSE(r.claimed);

    kill(claimed, SIGKILL);
    ASSERT_TRUE(wait_zombie(claimed));
    EXPECT_EQ(1, kill_if_not_exist(v.ref(), SIGTERM)) << "ended: nothing sent";
    r = kvwm_reap(-1);
    EXPECT_EQ(claimed, r.pid);
    EXPECT_TRUE(r.claimed);
    EXPECT_EQ(cause, r.cause_gen);
    int status = 0;
    bool here = true;
    EXPECT_TRUE(kvwm_victim_reaped(v, 100, &status, &here)) << "the sweep's status is kept";
    EXPECT_FALSE(here);
    EXPECT_EQ(SIGKILL, WTERMSIG(status));

    pid_t third = spawn(Kind::Plain);
    KvVictim w = kvwm_victim(third, &cause);
    kill(third, SIGKILL);
    EXPECT_TRUE(kvwm_victim_reaped(w, 2000, &status, &here));
    EXPECT_TRUE(here) << "reaped by the ending itself";
    EXPECT_FALSE(kvwm_is_own_child(third));
}

}  // namespace
