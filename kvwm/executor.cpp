// Process starter and child supervision: starts the launcher, Boxee, the
// registered apps, MPlayer and the player; records each child; reaps ended
// children on the thread "sigchld" and picks the next task; kills by name.
//
// Every argument list and command line is built before fork; a forked child
// only calls async-signal-safe functions, clears its signal mask and execs.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/proc.h"
#include "common/spawn.h"
#include "kvwm/endings.h"
#include "kvwm/jobs.h"
#include "kvwm/kvwm.h"
#include "kvwm/logic.h"

using namespace kvwm_internal;
using namespace kvwm_logic;

// ------------------------------------------------------------ fork helpers

namespace {

long long now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Records a started child; the caller holds the mutex.  A record of the same
// pid that it replaces is handed back (that pid is the new child's now).
KvChild *record_child_locked(KvWM *obj, pid_t pid, const char *name, KvChildFree free_cb)
{
    return kvwm_put_child_locked(obj, kv_child_new(pid, name, free_cb));
}

// Records the start of `text` as the last one; the caller holds the mutex.
KvChild *record_start_locked(KvWM *obj, pid_t pid, const char *text)
{
    KvChild *old = record_child_locked(obj, pid, text, nullptr);
    obj->last_pid = pid;
    if (obj->last_execution)
        g_string_assign(obj->last_execution, text);
    return old;
}

// Our children keep kvwm's stdin, stdout and stderr.
KvSpawnSpec child_spec(std::vector<std::string> argv)
{
    KvSpawnSpec spec;
    spec.argv = std::move(argv);
    spec.search_path = false;
    spec.in = KV_SPAWN_INHERIT;
    return spec;
}

// Starts `spec` (its before_exec step runs async-signal-safe calls only).
// The parent runs `record(pid)` under the mutex (pid -1 when the fork
// failed): it records the child and sets the task.  The SIGCHLD sweep is
// held back from the fork until the record is in, so a child that ends at
// once is still seen on record by the sweep; no lock is held over the fork.
// The sweep reaps the child.
template <class Record>
pid_t fork_recorded(KvWM *obj, const KvSpawnSpec &spec, Record record)
{
    kvwm_sigchld_suspend();
    pid_t pid = kv_spawn(spec).release();
    if (pid < 0)
        fprintf(stderr, "[EXECUT] fork failed: %s\n", strerror(errno));
    KvChild *replaced;
    {
        KvWMLock lock(obj->mutex);
        replaced = record(pid);
    }
    kvwm_sigchld_resume();
    kv_child_free(replaced, false);
    return pid;
}

// ------------------------------------------------------------ restart throttle

// The launcher and Boxee are started again automatically whenever their
// child ends; one that ends again within RESTART_INTERVAL_MS of such a
// restart is started at most once per RESTART_INTERVAL_MS, the next try
// coming from a timer (restart_delay_ms).
struct Throttle {
    Throttle(const char *w, int t) : what(w), task(t) {}
    const char *what;
    int task;         // the task whose switch starts it
    std::mutex lock;  // guards state and retry_pending only
    RestartState state;
    bool retry_pending = false;
};
Throttle s_launcher_throttle{"launcher", TASK_KVTASK};
Throttle s_boxee_throttle{"boxee", TASK_BOXEE};

gboolean throttle_retry(gpointer data)
{
    Throttle *t = (Throttle *)data;
    {
        std::lock_guard<std::mutex> guard(t->lock);
        t->retry_pending = false;
    }
    if (g_kvwm && !g_kvwm_ending && g_kvwm->task == t->task)
        kvwm_task_switch(g_kvwm, t->task);
    return G_SOURCE_REMOVE;
}

// True when a start may happen now (and notes it); otherwise arms a retry.
// Starts asked for over D-Bus always happen; only the automatic ones of the
// task switch wait.
bool throttle_allows(Throttle &t, bool automatic)
{
    long delay;
    bool arm = false;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        long long now = now_ms();
        delay = automatic ? restart_delay_ms(t.state, now) : 0;
        if (delay <= 0)
            restart_note_start(&t.state, now, automatic);
        else if (!t.retry_pending)
            arm = t.retry_pending = true;
    }
    if (delay <= 0)
        return true;
    printf("[EXECUT] %s restarted less than %ld ms ago; next try in %ld ms\n", t.what,
           RESTART_INTERVAL_MS, delay);
    if (arm)
        g_timeout_add((guint)delay, throttle_retry, &t);
    return false;
}

// ------------------------------------------------------------ the starts

void start_launcher(KvWM *obj, const std::string &text, bool automatic)
{
    if (!throttle_allows(s_launcher_throttle, automatic))
        return;
    // Every running launcher goes first.
    kv_signal_by_name("kvtask", SIGKILL);
    KvSpawnSpec spec = child_spec({"open_kvlumbra"});
    spec.path = KVWM_OPEN_KVLUMBRA;
    spec.exec_fail_status = 1;

    pid_t pid = fork_recorded(obj, spec, [&](pid_t child) -> KvChild * {
        KvChild *old = child > 0 ? record_start_locked(obj, child, text.c_str()) : nullptr;
        kvwm_set_task_locked(obj, TASK_KVTASK);
        return old;
    });
    if (pid > 0)
        printf("[EXECUT]     create child: pid = %d, ppid = %d\n", (int)pid, (int)getpid());
}

void start_app(KvWM *obj, const std::string &text, bool automatic)
{
    const bool boxee = g_ascii_strcasecmp(text.c_str(), "boxee") == 0;
    if (boxee && !throttle_allows(s_boxee_throttle, automatic))
        return;
    std::string envi, exec;
    bool found = kvtask_lookup_environment(false, text.c_str(), &envi, &exec);
    printf("[EXECUT] execute:\n name: %s\n envi: %s\n exec: %s\n", kvwm_log_text(text).c_str(),
           kvwm_log_text(envi).c_str(), kvwm_log_text(exec).c_str());
    std::string cmd = found ? app_command(envi, exec) : std::string();
    printf("[EXECUT] system exec:%s\n", kvwm_log_text(cmd).c_str());
    KvSpawnSpec spec = child_spec({"bash", "-c", cmd});
    spec.path = "/bin/bash";
    spec.exec_fail_status = 1;
    // No registered task of that name: the child runs nothing.
    if (!found)
        spec.before_exec = [] { _exit(1); };

    pid_t pid = fork_recorded(obj, spec, [&](pid_t child) -> KvChild * {
        KvChild *old = child > 0 ? record_start_locked(obj, child, text.c_str()) : nullptr;
        kvwm_set_task_locked(obj, boxee ? TASK_BOXEE : TASK_OTHERS);
        return old;
    });
    if (pid > 0)
        printf("[EXECUT]     create child: pid = %d, ppid = %d\n", (int)pid, (int)getpid());
}

void start_thread(const char *name, GThreadFunc func, const std::string &arg)
{
    char *copy = g_strdup(arg.c_str());
    GThread *t = g_thread_try_new(name, func, copy, nullptr);
    if (t)
        g_thread_unref(t);
    else
        g_free(copy);
}

// A player start runs on the calling thread with `inline_player` (the
// player-job thread), else on a thread of its own.
void execute_text(const std::string &text, bool automatic, bool inline_player = false)
{
    KvWM *obj = g_kvwm;
    if (!obj || g_kvwm_ending)
        return;
    std::string rest;
    switch (classify_start(text, &rest)) {
    case START_NONE: break;
    case START_MPLAYER: start_thread("executeMplayer", thread_mplayer, rest); break;
    case START_KVPLAYER:
        if (inline_player)
            thread_kvplayer(g_strdup(rest.c_str()));
        else
            start_thread("execute", thread_kvplayer, rest);
        break;
    case START_KVTASK: start_launcher(obj, text, automatic); break;
    case START_APP: start_app(obj, text, automatic); break;
    }
}

}  // namespace

gpointer thread_execute(gpointer data)
{
    KV_TRACE();
    std::string text = data ? (const char *)data : "";
    g_free(data);
    execute_text(text, false);
    return nullptr;
}

void kvwm_internal::_execute_and_check_exist(KvWM *obj, const char *name)
{
    std::vector<std::string> names;
    kvwm_snapshot_childs(obj, [&](const KvChild &c) { names.push_back(c.name->str); });
    bool exists = false;
    for (const std::string &n : names)
        exists = exists || strstartswith(name, n.c_str()) || strendswith(name, n.c_str());
    if (!exists)
        execute_text(name, true);
}

void get_execute_environment(const char *name, std::string *envi, std::string *exec)
{
    kvtask_lookup_environment(false, name, envi, exec);
}

void get_invisible_environment(const char *name, std::string *envi, std::string *exec)
{
    kvtask_lookup_environment(true, name, envi, exec);
}

// ------------------------------------------------------------ MPlayer

void mplayer_resource_free(KvChild *child)
{
    unlink(mplayer_fifo_in(child->pid).c_str());
    unlink(mplayer_fifo_out(child->pid).c_str());
}

gpointer thread_mplayer(gpointer data)
{
    std::string file = data ? (const char *)data : "";
    g_free(data);
    KvWM *obj = g_kvwm;
    if (!obj || g_kvwm_ending)
        return nullptr;

    // The FIFO names hold the child's own pid: the child fills them into
    // these buffers and into the argument, all prepared here.
    gchar *found = g_find_program_in_path("mplayer");
    std::string path = found ? found : "mplayer";
    g_free(found);
    std::vector<std::string> words = {"mplayer"};
    for (const std::string &a : mplayer_args("", file))
        words.push_back(a);
    const size_t input_index = 8;  // "file=" + input FIFO
    words[input_index].resize(64, '\0');
    KvSpawnSpec spec = child_spec(std::move(words));
    spec.path = path;
    spec.exec_fail_status = 2;
    char fifo_in[64], fifo_out[64], pidbuf[24];
    char *input_arg = &spec.argv[input_index][0];
    spec.before_exec = [&] {
        kvwm_safe_itoa((long)getpid(), pidbuf);
        strcpy(fifo_in, "/tmp/mp.");
        strcat(fifo_in, pidbuf);
        strcpy(fifo_out, fifo_in);
        strcat(fifo_in, ".in");
        strcat(fifo_out, ".out");
        strcpy(input_arg, "file=");
        strcat(input_arg, fifo_in);
        kvwm_safe_write(STDOUT_FILENO, "start mplayer child\n");
        unlink(fifo_in);
        unlink(fifo_out);
        if (mkfifo(fifo_in, 0600) != 0) {
            kvwm_safe_write(STDERR_FILENO, "Execute mplayer failed: cannot create fifo ");
            kvwm_safe_write(STDERR_FILENO, fifo_in);
            kvwm_safe_write(STDERR_FILENO, "\n");
            _exit(1);
        }
        if (mkfifo(fifo_out, 0600) != 0) {
            kvwm_safe_write(STDERR_FILENO, "Execute mplayer failed: cannot create fifo ");
            kvwm_safe_write(STDERR_FILENO, fifo_out);
            kvwm_safe_write(STDERR_FILENO, "\n");
            _exit(2);
        }
        kvwm_safe_write(STDOUT_FILENO, "waitting open file ");
        kvwm_safe_write(STDOUT_FILENO, fifo_out);
        kvwm_safe_write(STDOUT_FILENO, "\n");
        int fd;
        do {
            fd = open(fifo_out, O_WRONLY);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            kvwm_safe_write(STDERR_FILENO, "Execute mplayer failed: cannot open fifo ");
            kvwm_safe_write(STDERR_FILENO, fifo_out);
            kvwm_safe_write(STDERR_FILENO, "\n");
            _exit(3);
        }
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        if (fd > STDERR_FILENO)
            close(fd);
    };

    fork_recorded(obj, spec, [&](pid_t child) -> KvChild * {
        KvChild *old =
            child > 0 ? record_child_locked(obj, child, "mplayer", mplayer_resource_free) : nullptr;
        kvwm_set_task_locked(obj, TASK_PLAYER);
        return old;
    });
    return nullptr;
}

// ------------------------------------------------------------ the player

gpointer thread_kvplayer(gpointer data)
{
    std::string args = data ? (const char *)data : "";
    g_free(data);
    KvWM *obj = g_kvwm;
    if (!obj || g_kvwm_ending)
        return nullptr;

    std::vector<std::string> words = kvplayer_argv(args);
    if (j_debug) {
        printf("[EXECUT] execute kvplayer: %s\n", kvwm_log_text(args).c_str());
        for (size_t i = 0; i < words.size(); ++i)
            printf("[EXECUT] execute kvplayer: arg[%d]=%s\n", (int)i,
                   kvwm_log_text(words[i]).c_str());
        printf("[EXECUT] kvplayer DEPLOY_ROOT=%s/kvplayer/kvplayer\n", KVWM_BOXEE_ROOT);
    }
    std::string envi, exec;
    get_invisible_environment("kvplayer", &envi, &exec);
    printf("[EXECUT] invisible_environment:\n name: %s\n envi: %s\n exec: %s\n", "kvplayer",
           kvwm_log_text(envi).c_str(), kvwm_log_text(exec).c_str());
    std::string cmd = kvplayer_command(envi, words);
    printf("[EXECUT] system exec:%s\n", kvwm_log_text(cmd).c_str());
    KvSpawnSpec spec = child_spec({"bash", "-c", cmd});
    spec.path = "/bin/bash";
    spec.exec_fail_status = 3;
    spec.before_exec = [] {
        if (chdir(KVWM_KVPLAYER_DIR) != 0)
            kvwm_safe_write(STDERR_FILENO, "[EXECUT] cannot enter " KVWM_KVPLAYER_DIR "\n");
    };
    const bool preview = kvplayer_is_preview(args);

    // The shell execs the player: the recorded pid is the player itself.
    fork_recorded(obj, spec, [&](pid_t child) -> KvChild * {
        KvChild *old = child > 0 ? record_child_locked(obj, child, "kvplayer", nullptr) : nullptr;
        if (preview) {
            obj->player_preview_mode = 1;
        } else {
            obj->player_preview_mode = 0;
            kvwm_set_task_locked(obj, TASK_PLAYER);
        }
        return old;
    });
    return nullptr;
}

// ------------------------------------------------------------ SIGCHLD

namespace {

// SIGCHLD is read from a descriptor (kvwm_signal_fd): an ended child is
// seen whichever thread started it, even one that ended since.
int s_chld_fd = -1;
std::mutex s_suspend_mu;
std::condition_variable s_suspend_cv;
int s_suspend_count = 0;  // guarded by s_suspend_mu

// Reaps every ended child once no start holds the sweep back.  Returns how
// many ended by themselves; *caused tells whether claimed victims ended too
// (*cause_gen: the lowest alarm generation of their causes).
int sweep(bool *caused, unsigned long *cause_gen)
{
    int natural = 0;
    *caused = false;
    *cause_gen = ULONG_MAX;
    std::unique_lock<std::mutex> lock(s_suspend_mu);
    s_suspend_cv.wait(lock, [] { return s_suspend_count == 0; });
    for (;;) {
        KvReaped r = kvwm_reap(-1);
        if (r.pid <= 0)
            break;
        printf("[KVWM] sig child, status = %d\n", r.status);
        if (r.claimed) {
            *caused = true;
            *cause_gen = std::min(*cause_gen, r.cause_gen);
        } else {
            ++natural;
        }
    }
    return natural;
}

gpointer sigchld_thread(gpointer)
{
    // Children that ended before the sweep existed are swept first.
    bool first = true;
    for (;;) {
        bool caused;
        unsigned long cause_gen;
        int natural = sweep(&caused, &cause_gen);
        if ((natural || caused || first) && !g_kvwm_ending) {
            // Deaths that a switch's endings caused, and nothing else: the
            // switch that follows goes on from that switch.
            KvSwitchAsk cause = {TASK_NONE, 0, cause_gen};
            kvwm_switch_after_dead_children(natural || first ? nullptr : &cause);
        }
        first = false;
        // SIGCHLDs that come together are one: one sweep serves them all.
        if (!kvwm_signal_wait(s_chld_fd))
            return nullptr;
    }
}

}  // namespace

void kvwm_sigchld_init(void)
{
    if (s_chld_fd >= 0)
        return;
    // No stop or continue notices; the default action keeps ended children
    // for waitpid.
    s_chld_fd = kvwm_signal_fd(SIGCHLD, SIG_DFL, SA_NOCLDSTOP);
    if (s_chld_fd < 0)
        return;
    // The thread must not take the core's SIGTERM, SIGINT or SIGHUP, which
    // belong to the X thread that runs this.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    GThread *t = g_thread_new("sigchld", sigchld_thread, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    g_thread_unref(t);
}

void kvwm_sigchld_suspend(void)
{
    std::lock_guard<std::mutex> lock(s_suspend_mu);
    ++s_suspend_count;
}

void kvwm_sigchld_resume(void)
{
    std::lock_guard<std::mutex> lock(s_suspend_mu);
    if (s_suspend_count > 0)
        --s_suspend_count;
    s_suspend_cv.notify_all();
}

// ------------------------------------------------------------ dead children

// With /tmp/kvwm_debug: the status line of a recorded child.
static void debug_stat(pid_t pid)
{
    if (!j_debug)
        return;
    gchar *stat = nullptr;
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    g_file_get_contents(path.c_str(), &stat, nullptr, nullptr);
    printf("[KVWM] path = %s\n", path.c_str());
    printf("[KVWM] stat = %s\n", stat ? stat : "");
    g_free(stat);
}

gpointer kvwm_internal::_kvwm_switch_task_after_process_dead(gpointer)
{
    kvwm_switch_after_dead_children(nullptr);
    return nullptr;
}

void kvwm_switch_after_dead_children(const KvSwitchAsk *cause)
{
    KV_TRACE();
    KvWM *obj = g_kvwm;
    if (!obj || g_kvwm_ending)
        return;

    // Under the lock: which records are dead (they leave the table), and
    // what runs.  Reaping, logging and the releases come after it.
    struct Dead {
        KvChild *child;
        bool zombie;
    };
    std::vector<Dead> dead;
    std::vector<std::pair<pid_t, std::string>> running;
    bool boxee = false, player = false;
    int chosen = TASK_NONE, current;
    KvSwitchAsk ask;
    {
        KvWMLock lock(obj->mutex);
        if (!obj->childs)
            return;
        std::vector<pid_t> pids;
        kvwm_each_child_locked(obj, [&](const KvChild &c) { pids.push_back(c.pid); });
        for (pid_t pid : pids) {
            int state = kv_proc_state(pid);
            if (state == -1 || state == 'Z' || state == 'X') {
                KvChild *c = kvwm_take_child_locked(obj, pid);
                if (strcmp(c->name->str, "kvtask") == 0)
                    chosen = TASK_KVTASK;
                dead.push_back(Dead{c, state != -1});
                continue;
            }
            const char *name =
                ((KvChild *)g_hash_table_lookup(obj->childs, GINT_TO_POINTER(pid)))->name->str;
            running.emplace_back(pid, name);
            if (kvwm_name_equal(name, "boxee"))
                boxee = true;
            if (kvwm_name_equal(name, "kvplayer") || kvwm_name_equal(name, "mplayer"))
                player = true;
        }
        current = obj->task;
        // The switch is decided on this state: a child started from here on
        // is no victim of it.
        ask = kvwm_ask_locked(obj, TASK_NONE);
    }

    for (const Dead &d : dead) {
        pid_t pid = d.child->pid;
        debug_stat(pid);
        KvReaped r = d.zombie ? kvwm_reap(pid) : KvReaped{0, 0, false, 0};
        if (r.pid == pid)
            printf("[KVWM] sig child ignore zombie in auto switch, status = %d\n", r.status);
        printf("[KVWM] Remove child pid=%d[%s]\n", (int)pid,
               kvwm_log_text(d.child->name->str).c_str());
        kv_child_free(d.child);
    }
    for (const auto &r : running) {
        debug_stat(r.first);
        printf("[KVWM] process in childs = %s\n", kvwm_log_text(r.second).c_str());
    }
    int task = dead_child_choose(chosen, boxee, player, current);
    printf("[KVWM] after child dead: task = %d (boxee=%d, player=%d)\n", task, boxee ? 1 : 0,
           player ? 1 : 0);
    ask.task = task;
    // The switch that follows a switch's kills goes on from that switch: it
    // leaves an alarm armed after that one was asked.
    if (cause && cause->alarm_gen < ask.alarm_gen)
        ask.alarm_gen = cause->alarm_gen;
    kvwm_task_switch_ask(obj, ask);
}

// ------------------------------------------------------------ kill by name

namespace {

// The victims of a kill by name, chosen under the lock.  Each is fixed by
// a process descriptor when chosen; our children among them are claimed
// for the switch that caused the kill, so the sweep reaps them as they end
// and the switch after them goes on from that one.
struct KillPlan {
    struct Child {
        KvChild *child;  // taken out of the table
        KvVictim victim;
    };
    struct Owner {
        KvVictim victim;
        std::string name;
    };
    std::vector<Child> children;
    std::vector<Owner> window_owners;
    std::vector<std::string> lines;  // "kill Process" lines
    bool empty() const { return children.empty() && window_owners.empty() && lines.empty(); }
};

// Caller holds the mutex.  Takes the children of that name that the ask
// may end out of the table and notes the window owners of that name, but
// not those that are children the ask may not end.
void plan_kill_locked(KvWM *obj, const char *name, const KvSwitchAsk &ask, KillPlan *plan)
{
    std::vector<pid_t> pids;
    kvwm_each_child_locked(obj, [&](const KvChild &c) {
        if (kvwm_name_equal(c.name->str, name) && switch_may_end(ask, c.seq))
            pids.push_back(c.pid);
    });
    for (pid_t pid : pids) {
        plan->lines.push_back("[KVWM] kill Process " + std::to_string(pid) + "[" +
                              kvwm_log_text(name) + "]");
        if (pid <= 0)
            continue;
        KvChild *c = kvwm_take_child_locked(obj, pid);
        plan->children.push_back(KillPlan::Child{c, kvwm_victim(pid, &ask.alarm_gen)});
    }
    kvwm_each_window_locked(obj, [&](const KvXWindow &w) {
        if (!kvwm_name_equal(w.name->str, name) || !kvwm_pid_signallable(w.pid))
            return;
        const KvChild *owner =
            obj->childs ? (const KvChild *)g_hash_table_lookup(obj->childs, GINT_TO_POINTER(w.pid))
                        : nullptr;
        if (owner && !switch_may_end(ask, owner->seq))
            return;
        plan->window_owners.push_back(
            KillPlan::Owner{kvwm_victim(w.pid, &ask.alarm_gen), w.name->str});
    });
}

// What the ending of a plan did.
struct KillResult {
    bool killed = false;       // a killed child of ours was reaped
    bool reaped_here = false;  // ... by the ending itself, not by the sweep
};

// Sends SIGKILL to a victim and, for a claimed child of ours, waits for its
// reaping; true with its status then.
bool kill_and_reap(const KvVictim &v, int *status, KillResult *result)
{
    const KvPidRef p = v.ref();
    if (p.pidfd >= 0)
        kv_pidfd_signal(p.pidfd, SIGKILL);
    else if (kvwm_pid_signallable(p.pid))
        kill(p.pid, SIGKILL);
    bool here = false;
    if (!kvwm_victim_reaped(v, KVWM_REAP_WAIT_MS, status, &here))
        return false;
    result->killed = true;
    result->reaped_here = result->reaped_here || here;
    return true;
}

// Ends the victims: the termination sequence of each child, then SIGKILL
// and reaping; SIGKILL for each window owner.
KillResult carry_out_kill(const KillPlan &plan)
{
    for (const std::string &l : plan.lines)
        printf("%s\n", l.c_str());
    KillResult result;
    for (const KillPlan::Child &v : plan.children) {
        kv_child_free(v.child, false);
        // Only a child of ours that was not reaped when it was chosen.
        if (!v.victim.claim)
            continue;
        kvwm_terminate(v.victim.ref(), kv_child_kill_if_not_exist);
        int status = 0;
        if (kill_and_reap(v.victim, &status, &result))
            printf("[KVWM] sig Child ignore, status = %d\n", status);
    }
    for (const KillPlan::Owner &w : plan.window_owners) {
        printf("[KVWM] kill XWindow %d[%s]\n", (int)w.victim.pid, kvwm_log_text(w.name).c_str());
        int status = 0;
        if (kill_and_reap(w.victim, &status, &result))
            printf("[KVWM] sig Window ignore, status = %d\n", status);
    }
    return result;
}

// The dead-child handling for the victims an ending reaped itself (the
// sweep handles those it reaped).
void after_reaped_here(const KillResult &r, const KvSwitchAsk &cause)
{
    if (r.reaped_here && !g_kvwm_ending)
        kvwm_switch_after_dead_children(&cause);
}

// Kill by name on the calling thread; the switch cause is the state as it
// is now.
KillResult kill_by_name(const char *name)
{
    KV_DEBUG("^^^^^^[kvwm] %s:name=%s\n", "_kvwm_kill_process", kvwm_log_text(name).c_str());
    KvWM *obj = g_kvwm;
    if (!obj || !name)
        return KillResult();
    KvEndingGuard ending;
    // Under the lock: take the children of that name out of the table and
    // note the window owners.  Every signal and wait comes after it.
    KillPlan plan;
    KvSwitchAsk ask;
    {
        KvWMLock lock(obj->mutex);
        ask = kvwm_ask_locked(obj, TASK_NONE);
        plan_kill_locked(obj, name, ask, &plan);
    }
    KillResult r = carry_out_kill(plan);
    after_reaped_here(r, ask);
    return r;
}

}  // namespace

int kvwm_internal::_kvwm_kill_process(const char *name)
{
    return kill_by_name(name).killed ? 1 : 0;
}

bool kvwm_kill_processes_later(KvWM *obj, const std::vector<std::string> &names,
                               const KvSwitchAsk &ask)
{
    for (const std::string &name : names)
        KV_DEBUG("^^^^^^[kvwm] %s:name=%s\n", "_kvwm_kill_process", kvwm_log_text(name).c_str());
    // Begun from the choice on: kvwm's end waits for it.
    auto ending = std::make_shared<KvEndingGuard>();
    // One plan per name, in order.
    auto plans = std::make_shared<std::vector<KillPlan>>(names.size());
    bool any = false;
    {
        KvWMLock lock(obj->mutex);
        for (size_t i = 0; i < names.size(); ++i) {
            plan_kill_locked(obj, names[i].c_str(), ask, &(*plans)[i]);
            any = any || !(*plans)[i].empty();
        }
    }
    if (!any)
        return false;
    kvwm_end_jobs().post([plans, ask, ending] {
        KillResult all;
        for (const KillPlan &p : *plans) {
            KillResult r = carry_out_kill(p);
            all.reaped_here = all.reaped_here || r.reaped_here;
        }
        after_reaped_here(all, ask);
    });
    return true;
}

void kvwm_terminate_later(pid_t pid, KvSignalIfAlive signal_if_alive)
{
    // The process is fixed now; its end is an ordinary death for the sweep.
    auto ending = std::make_shared<KvEndingGuard>();
    auto victim = std::make_shared<KvVictim>(kvwm_victim(pid, nullptr));
    kvwm_end_jobs().post(
        [victim, signal_if_alive, ending] { kvwm_terminate(victim->ref(), signal_if_alive); });
}

static void stop_player_processes()
{
    // Each kill by name handles the deaths it reaped itself.
    kill_by_name("mplayer");
    kill_by_name("kvplayer");
}

// ------------------------------------------------------------ player jobs

// Player stops (and the player start that follows one) run in order on one
// thread of their own, so the D-Bus handlers that ask for them answer at
// once while a stubborn player takes its seconds to end.
void kvwm_stop_player_then(KvWM *, const std::string &then_start)
{
    // Never destroyed: its thread runs until the process ends.
    static KvJobThread *jobs = new KvJobThread("dbusExecute");
    jobs->post([then_start] {
        if (!g_kvwm || g_kvwm_ending)
            return;
        stop_player_processes();
        if (!then_start.empty())
            execute_text(then_start, false, true);
    });
}

void kvwm_stop_player(KvWM *obj)
{
    kvwm_stop_player_then(obj, std::string());
}
