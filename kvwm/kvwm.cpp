// The KvWM object and the process around it: creation, the hand-over from
// the window-manager core, the end.
#include "kvwm/kvwm.h"

#include <csignal>
#include <cstdio>
#include <new>
#include <unistd.h>

#include "kvwm/wm_hooks.h"
#include "kvwm/wmcore/wmcore.h"

KvWM *g_kvwm = nullptr;
std::atomic<bool> g_kvwm_ending{false};

// Period of the Boxee watchdog.
static const guint KVWM_WATCHDOG_MS = 5000;

G_DEFINE_TYPE(KvWM, kvwm, G_TYPE_OBJECT)

static void kvwm_class_init(KvWMClass *) {}

static void kvwm_init(KvWM *self)
{
    new (&self->task) std::atomic<int>(TASK_KVTASK);
    new (&self->player_exit_code) std::atomic<int>(KVWM_PLAYER_EXIT_NONE);
    new (&self->boxee_last_ack_time) std::atomic<long long>(0);
    new (&self->boxee_sched) std::atomic<int>(0);
    new (&self->player_visible) std::atomic<int>(UNSET);
    new (&self->player_preview_mode) std::atomic<int>(0);
    new (&self->player_last_launch_time) std::atomic<long long>(0);
    self->display = XOpenDisplay(nullptr);
    self->root_window = 0;
    self->last_pid = 0;
    self->kill_process[0] = '\0';
}

KvWM *kvwm_new(void)
{
    if (g_kvwm)
        return g_kvwm;
    KvWM *obj = KV_WM(g_object_new(KV_TYPE_WM, nullptr));
    obj->last_execution = g_string_new("Unknown");
    obj->windows = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, kvxwindow_free);
    obj->childs = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, kv_child_free);
    obj->task = TASK_KVTASK;
    obj->player_exit_code = KVWM_PLAYER_EXIT_NONE;
    obj->player_visible = UNSET;
    g_mutex_init(&obj->mutex);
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

gpointer thread_wmcore(gpointer data)
{
    GMainLoop *loop = (GMainLoop *)data;
    // The core's SIGTERM, SIGINT and SIGHUP handler must interrupt this
    // thread's select(): only this thread takes them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);

    kvwm_register_wm_hooks(g_kvwm);
    char arg0[] = "wmcore";
    char *argv[] = {arg0, nullptr};
    wmcore_main(1, argv);
    g_main_loop_quit(loop);
    return nullptr;
}

void _exit_kvwm(int)
{
    kvwm_safe_write(STDOUT_FILENO, "Bye kvwm ~\n");
    _exit(0);
}

void kvwm_free(KvWM *obj)
{
    KV_TRACE();
    g_kvwm_ending = true;
    g_mutex_lock(&obj->mutex);
    g_hash_table_remove_all(obj->childs);

    GHashTableIter it;
    gpointer key, value;
    g_hash_table_iter_init(&it, obj->windows);
    while (g_hash_table_iter_next(&it, &key, &value)) {
        KvXWindow *w = (KvXWindow *)value;
        if (kvwm_pid_signallable(w->pid))
            kill(w->pid, SIGKILL);
    }
    g_hash_table_remove_all(obj->windows);
    g_string_free(obj->last_execution, TRUE);
    obj->last_execution = nullptr;
    g_hash_table_destroy(obj->childs);
    g_hash_table_destroy(obj->windows);
    obj->childs = nullptr;
    obj->windows = nullptr;
    g_mutex_unlock(&obj->mutex);
}

std::string kvwm_last_execution(KvWM *obj)
{
    g_mutex_lock(&obj->mutex);
    std::string s = obj->last_execution ? obj->last_execution->str : "";
    g_mutex_unlock(&obj->mutex);
    return s;
}

void kvwm_set_last_execution(KvWM *obj, const char *text)
{
    g_mutex_lock(&obj->mutex);
    if (obj->last_execution)
        g_string_assign(obj->last_execution, text ? text : "");
    g_mutex_unlock(&obj->mutex);
}

pid_t kvwm_last_pid(KvWM *obj)
{
    g_mutex_lock(&obj->mutex);
    pid_t pid = obj->last_pid;
    g_mutex_unlock(&obj->mutex);
    return pid;
}
