// The KvWM object and the process around it: creation, the hand-over from
// the window-manager core, the end.
#include "kvwm/kvwm.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "kvwm/endings.h"
#include "kvwm/wmcore/wmcore.h"

using namespace kvwm_internal;

KvWM *g_kvwm = nullptr;
std::atomic<bool> g_kvwm_ending{false};

// Period of the Boxee watchdog.
static const guint KVWM_WATCHDOG_MS = 5000;
// Longest wait at the end for the endings under way: each is a bounded
// sequence (about 2 s of signals, then at most KVWM_REAP_WAIT_MS for the
// reaping); the bound keeps a wedged process from holding kvwm forever.
static const int KVWM_END_WAIT_MS = 15000;

KvWM *kvwm_new(void)
{
    if (g_kvwm)
        return g_kvwm;
    KvWM *obj = KV_WM(g_object_new(KV_TYPE_WM, nullptr));
    kvwm_object_setup(obj);
    g_kvwm = obj;

    int r = dbus_service_init(obj);
    if (r != 0)
        printf("failed to init dbus(%d)\n", r);
    return obj;
}

void kvwm_init_after_wm(KvWM *obj, Display *display, Window root)
{
    KV_TRACE();
    // From now on the core's connection is the only one used on this side;
    // the one opened at creation is closed.
    Display *old = obj->display;
    obj->display = display;
    obj->root_window = root;
    if (old && old != display)
        XCloseDisplay(old);
    Kvwm_Atom = XInternAtom(display, "Kvwm_Atom", False);
    kvwm_sigchld_init();
    g_timeout_add(KVWM_WATCHDOG_MS, _watchdog_5000, obj);
}

void kvwm_internal::_exit_kvwm(int)
{
    kvwm_safe_write(STDOUT_FILENO, "Bye kvwm ~\n");
    _exit(0);
}

void kvwm_free(KvWM *obj)
{
    KV_TRACE();
    g_kvwm_ending = true;
    // Empty the tables under the lock; end the processes after it.
    std::vector<KvChild *> children;
    std::vector<KvXWindow *> windows;
    bool flag;
    {
        KvWMLock lock(obj->mutex);
        flag = obj->kill_child_flag;
        kvwm_each_child_locked(obj, [&](KvChild &c) { children.push_back(&c); });
        kvwm_each_window_locked(obj, [&](KvXWindow &w) { windows.push_back(&w); });
        g_hash_table_destroy(obj->childs);
        g_hash_table_destroy(obj->windows);
        obj->childs = nullptr;
        obj->windows = nullptr;
        g_string_free(obj->last_execution, TRUE);
        obj->last_execution = nullptr;
    }
    for (KvChild *c : children)
        kv_child_free(c);
    flag = flag || !children.empty();
    for (KvXWindow *w : windows)
        if (kvwm_pid_signallable(w->pid))
            kill(w->pid, SIGKILL);
    for (KvXWindow *w : windows) {
        bool end = flag && w->pid > 0;
        if (end)
            flag = false;
        kvxwindow_free(w, end);
    }
    // Endings begun before (a switch's kills, a window's release, a player
    // stop, the shutdown alarm) run their sequences to the end.
    if (!kvwm_endings_wait(KVWM_END_WAIT_MS))
        fprintf(stderr, "[MAIN] endings still under way after %d ms\n", KVWM_END_WAIT_MS);
}
