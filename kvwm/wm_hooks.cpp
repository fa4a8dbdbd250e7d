// kvwm's X thread and the hook table it gives the window-manager core: the
// core knows the task manager only through it.  The hooks themselves live in kvwm.cpp
// (kvwm_init_after_wm) and task_switch.cpp; the window-name lookup of the
// core's focus rule is here, answered under kvwm's lock.
#include "kvwm/wm_hooks.h"

#include "kvwm/wmcore/wmcore.h"
#include "kvwm/wmcore/wmcore_hooks.h"

#include <csignal>
#include <pthread.h>

// Copies the names of the recorded windows; the core scans the copy with
// no lock held.
static void kvwm_window_names(KvWM *obj, std::vector<std::string> *names)
{
    if (!obj || !names)
        return;
    kvwm_snapshot_windows(obj,
                          [&](const KvXWindow &w) { names->push_back(w.name ? w.name->str : ""); });
}

void kvwm_register_wm_hooks(KvWM *obj)
{
    WmHooks hooks = {};
    hooks.obj = obj;
    hooks.init_after_wm = kvwm_init_after_wm;
    hooks.on_key = kvwm_on_key;
    hooks.on_enter = kvwm_on_enter;
    hooks.on_create_window = kvwm_on_create_window;
    hooks.on_destroy_window = kvwm_on_destroy_window;
    hooks.on_unmap_window = kvwm_on_unmap_window;
    hooks.on_map_window = kvwm_on_map_window;
    hooks.on_property_notify_window = kvwm_on_property_notify_window;
    hooks.check_task_switch = kvwm_check_task_switch;
    // Asks for a task switch wake the loop through this descriptor, not
    // through the X server.
    hooks.wake_fd = kvwm_task_switch_wake_fd();
    hooks.serve_wakeups = kvwm_serve_task_switches;
    hooks.set_input_focus = kvwm_set_input_focus;
    hooks.window_names = kvwm_window_names;
    wmcore_set_hooks(&hooks);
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
