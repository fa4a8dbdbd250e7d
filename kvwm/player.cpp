// Player state, Boxee watchdog, shutdown alarm and synthetic keys.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

extern "C" {
#include <xdo.h>
}

#include "common/proc.h"
#include "common/spawn.h"
#include "common/utf8.h"
#include "kvwm/endings.h"
#include "kvwm/kvwm.h"
#include "kvwm/logic.h"

using namespace kvwm_internal;
using namespace kvwm_logic;

// Pause between the shutdown alarm's SIGTERM and SIGKILL.
static const int KVWM_ALARM_KILL_GAP_MS = 1000;

// ------------------------------------------------------------ player

int kvwm_player_is_visible(KvWM *obj)
{
    return player_is_visible_value(obj->player_visible, obj->player_preview_mode);
}

void kvwm_player_status(KvWM *obj, int *running, int *launch_time)
{
    bool found = false;
    kvwm_snapshot_childs(
        obj, [&](const KvChild &c) { found = found || kvwm_name_equal(c.name->str, "kvplayer"); });
    *running = found ? 1 : 0;
    *launch_time = (int)(unsigned int)(unsigned long long)obj->player_last_launch_time.load();
}

// Tells the player its new size through dbus-send, in a process of its own
// that kvwm does not wait for.
static void send_preview_size(int value)
{
    gchar *found = g_find_program_in_path("dbus-send");
    std::string path = found ? found : "/usr/bin/dbus-send";
    g_free(found);
    std::string arg = "int32:" + std::to_string(value);
    KvSpawnSpec spec;
    spec.argv = {"dbus-send",
                 "--session",
                 "--reply-timeout=1000",
                 "--type=method_call",
                 "--dest=com.korvane.kvplayer",
                 "/KvPlayer",
                 "com.korvane.kvplayer.preview_size",
                 arg};
    spec.path = path;
    spec.search_path = false;
    spec.in = KV_SPAWN_INHERIT;
    const char *failed = value == 2 ? "[DBUS-SRV][ERROR] failed to ask player to preview\n"
                                    : "[DBUS-SRV][ERROR] failed to ask player to fullscreen\n";
    spec.exec_fail_status = 0;
    spec.exec_fail_note = failed;
    // Not recorded: the SIGCHLD sweep reaps it.
    pid_t pid = kv_spawn(spec).release();
    if (pid < 0)
        printf("%s", failed);
}

void kvwm_player_visible(KvWM *obj, int value)
{
    printf("[DBUS-SRV] %s: player_visible = %d, setto = %d, current_ask = %d, "
           "player_preview_mode = %d\n",
           "dbus-service.c", obj->player_visible.load(), value, obj->task.load(),
           obj->player_preview_mode.load());
    switch (value) {
    case 0:
        send_preview_size(0);
        obj->player_preview_mode = 0;
        kvwm_task_switch(obj, TASK_BOXEE);
        break;
    case 1:
        printf("[DBUS-SRV] ask to task switch player full\n");
        send_preview_size(1);
        obj->player_preview_mode = 0;
        if (obj->task != TASK_PLAYER) {
            printf("[DBUS-SRV] ask to task switch player\n");
            kvwm_task_switch(obj, TASK_PLAYER);
        }
        break;
    case 2:
        printf("[DBUS-SRV] ask to task switch player preview\n");
        send_preview_size(2);
        obj->player_preview_mode = 1;
        if (obj->task != TASK_BOXEE)
            kvwm_task_switch(obj, TASK_BOXEE);
        break;
    default: break;
    }
}

// ------------------------------------------------------------ Boxee watchdog

gboolean kvwm_internal::_watchdog_5000(gpointer data)
{
    KvWM *obj = (KvWM *)data;
    if (g_kvwm_ending)
        return G_SOURCE_CONTINUE;
    const long long now = (long long)time(nullptr);
    // The Boxee children are read under the lock; their scheduling is set
    // after it.
    std::vector<pid_t> boxees;
    kvwm_snapshot_childs(obj, [&](const KvChild &c) {
        if (kvwm_name_equal(c.name->str, "boxee") && kvwm_pid_signallable(c.pid))
            boxees.push_back(c.pid);
    });
    for (pid_t pid : boxees) {
        int target = watchdog_decide(now - obj->boxee_last_ack_time, obj->boxee_sched);
        struct sched_param sp;
        memset(&sp, 0, sizeof sp);
        if (target == BOXEE_SCHED_REALTIME) {
            sp.sched_priority = BOXEE_RT_PRIORITY;
            if (sched_setscheduler(pid, SCHED_RR | SCHED_RESET_ON_FORK, &sp) == 0) {
                obj->boxee_sched = BOXEE_SCHED_REALTIME;
                printf("[KVWM] Set boxee priority to realtime: %d\n", (int)pid);
            } else {
                printf("[KVWM][ERROR] Set boxee priority to realtime: %d\n", (int)pid);
            }
        } else if (target == BOXEE_SCHED_NORMAL) {
            sp.sched_priority = 0;
            if (sched_setscheduler(pid, SCHED_OTHER, &sp) == 0) {
                obj->boxee_sched = BOXEE_SCHED_NORMAL;
                printf("[KVWM] Set boxee priority to normal: %d\n", (int)pid);
            } else {
                printf("[KVWM][ERROR] Set boxee priority to normal: %d\n", (int)pid);
            }
        }
    }
    return G_SOURCE_CONTINUE;
}

// ------------------------------------------------------------ shutdown alarm

// SIGALRM is read from this descriptor by the thread "sigalrm"
// (kvwm_signal_fd).
static int s_alrm_fd = -1;

// Every arming gets the next number; a switch cancels the pending alarm
// only when its number is not above the one the switch was asked with.
// s_alarm_mu makes "compare, then cancel" one step against a new arming.
static std::mutex s_alarm_mu;
static std::atomic<unsigned long> s_alarm_gen{0};

unsigned long kvwm_alarm_generation(void)
{
    return s_alarm_gen.load();
}

void kvwm_alarm_cancel_for(const KvSwitchAsk &ask)
{
    std::lock_guard<std::mutex> lock(s_alarm_mu);
    if (switch_cancels_alarm(ask, s_alarm_gen.load()))
        alarm(0);
}

void kvwm_alarm(int ms, const char *name)
{
    printf("\n[KVWM] \"%s\" set signal ALRM: %d\n\n", kvwm_log_text(name).c_str(), ms);
    if (name && *name && g_kvwm) {
        // At most 127 bytes are kept, never half a character.
        std::string kept = kv_utf8_clean(name, sizeof g_kvwm->kill_process - 1);
        KvWMLock lock(g_kvwm->mutex);
        g_strlcpy(g_kvwm->kill_process, kept.c_str(), sizeof g_kvwm->kill_process);
    }
    std::lock_guard<std::mutex> lock(s_alarm_mu);
    const int seconds = alarm_seconds(ms);
    if (seconds > 0)
        ++s_alarm_gen;
    alarm((unsigned)seconds);
}

void kvwm_internal::_sigalrm(int)
{
    // Every thread blocks SIGALRM; this handler only keeps the default
    // action (the end of the process) away from one that would not.
}

// A kill thread for one signal to the victim, through a descriptor of its
// own; NULL when no thread could be started.
static GThread *start_kill_thread(const KvVictim &victim, int sig)
{
    KILL_PROCESS *info = g_new(KILL_PROCESS, 1);
    info->pid = victim.pid;
    info->id = sig;
    const int fd = victim.ref().pidfd;
    info->pidfd = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    GThread *t = g_thread_try_new(nullptr, kvwm_kill_thread, info, nullptr);
    if (!t) {
        if (info->pidfd >= 0)
            close(info->pidfd);
        g_free(info);
    }
    return t;
}

// The expiry's work: ends the victim, asks for the launcher.  Runs as one
// ending, which kvwm's end waits for.
static void alarm_expired(KvWM *obj)
{
    KvEndingGuard ending;
    if (g_kvwm_ending)
        return;
    printf("\n[KVWM] !! SIGALRM switch to Kvlumbra\n\n");
    // The switch back to the launcher is decided now: an alarm armed
    // while this one's victim is being ended stays armed.
    std::string name;
    KvSwitchAsk ask;
    {
        KvWMLock lock(obj->mutex);
        name = obj->kill_process;
        ask = kvwm_ask_locked(obj, TASK_KVTASK);
    }
    // The newest process of that name, as pidof lists it first.
    std::vector<pid_t> pids = kv_pidof(name);
    pid_t pid = 0;
    for (auto it = pids.rbegin(); it != pids.rend(); ++it) {
        if (kvwm_pid_signallable(*it)) {
            pid = *it;
            break;
        }
    }
    // Fixed now: the SIGKILL a second later reaches this process or none.
    // A child of ours (the player) is claimed, so its death, whenever the
    // sweep sees it, leads to a switch that leaves later alarms armed.
    KvVictim victim;
    if (pid > 0) {
        victim = kvwm_victim(pid, &ask.alarm_gen);
        GThread *term = start_kill_thread(victim, SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(KVWM_ALARM_KILL_GAP_MS));
        GThread *kill9 = start_kill_thread(victim, SIGKILL);
        for (GThread *t : {term, kill9})
            if (t)
                g_thread_join(t);
    }
    kvwm_task_switch_ask(obj, ask);
    // The claim is held until the victim is reaped.
    int status = 0;
    bool here = false;
    if (kvwm_victim_reaped(victim, KVWM_REAP_WAIT_MS, &status, &here) && here && !g_kvwm_ending)
        kvwm_switch_after_dead_children(&ask);
}

static gpointer sigalrm_thread(gpointer)
{
    while (kvwm_signal_wait(s_alrm_fd)) {
        if (g_kvwm)
            alarm_expired(g_kvwm);
    }
    return nullptr;
}

void kvwm_sigalrm_init(void)
{
    if (s_alrm_fd >= 0)
        return;
    s_alrm_fd = kvwm_signal_fd(SIGALRM, _sigalrm, SA_RESTART);
    if (s_alrm_fd < 0)
        return;
    GThread *t = g_thread_new("sigalrm", sigalrm_thread, nullptr);
    g_thread_unref(t);
}

// ------------------------------------------------------------ keys

static xdo_t *xdo_handler = nullptr;

void kvwm_key_press(KvWM *, int key_id)
{
    if (!xdo_handler)
        xdo_handler = xdo_new(nullptr);
    if (!xdo_handler) {
        printf("[KVWM] ERROR: not xdo handler got\n");
        return;
    }
    const char *name = key_name(key_id);
    if (!name) {
        printf("[KVWM] ERROR: not found key id in kvwm_key_press\n");
        return;
    }
    printf("[KVWM] send key %s to 0\n", name);
    xdo_send_keysequence_window(xdo_handler, CURRENTWINDOW, name, PLAYER_KEY_DELAY_US);
}
