// Test driver: runs the window-manager core with small doubles of the task
// manager's hooks, so the core can be exercised on a private X server
// without the rest of kvwm.  Tests only; never installed.
//   wmcore_driver [core options...]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <glib.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "kvwm/kvwm.h"
#include "kvwm/wmcore/wmcore.h"

KvWM *g_kvwm = nullptr;

static void free_record(gpointer p)
{
    KvXWindow *w = static_cast<KvXWindow *>(p);
    g_string_free(w->name, TRUE);
    g_free(w);
}

void kvwm_init_after_wm(KvWM *obj, Display *display, Window root)
{
    obj->display = display;
    obj->root_window = root;
    Kvwm_Atom = XInternAtom(display, "Kvwm_Atom", False);
    printf("[DRIVER] init_after_wm root=%lu\n", root);
}

void kvwm_on_create_window(KvWM *obj, XEvent ev)
{
    char name[KVWM_WIN_NAME_SIZE];
    kvwm_get_win_name(ev.xcreatewindow.window, name);
    if (!name[0])
        return;
    KvXWindow *w = g_new0(KvXWindow, 1);
    w->window = ev.xcreatewindow.window;
    w->name = g_string_new(name);
    g_hash_table_replace(obj->windows, GSIZE_TO_POINTER(w->window), w);
    printf("[DRIVER] record %lu '%s'\n", w->window, name);
}

void kvwm_on_destroy_window(KvWM *obj, XEvent ev)
{
    g_hash_table_remove(obj->windows, GSIZE_TO_POINTER(ev.xdestroywindow.window));
}

void kvwm_on_map_window(KvWM *, Window w)
{
    printf("[DRIVER] map %lu\n", w);
}

void kvwm_on_unmap_window(KvWM *, Window w)
{
    printf("[DRIVER] unmap %lu\n", w);
}

int kvwm_on_enter(KvWM *, XEvent)
{
    return 1;
}

void kvwm_on_key(KvWM *, XEvent ev)
{
    printf("[DRIVER] key type=%d keycode=%u state=%u\n", ev.type, ev.xkey.keycode, ev.xkey.state);
}

void kvwm_on_property_notify_window(KvWM *, XPropertyEvent *)
{
}

void kvwm_check_task_switch(void)
{
    printf("[DRIVER] task switch message\n");
}

void kvwm_set_input_focus(Display *display, Window w, int revert_to, Time t)
{
    char name[KVWM_WIN_NAME_SIZE];
    kvwm_get_win_name(w, name);
    if (strcasecmp(name, "mplayer") == 0 || strcasecmp(name, "kvtask") == 0) {
        printf("[DRIVER] focus declined %lu '%s'\n", w, name);
        return;
    }
    XSetInputFocus(display, w, revert_to, t);
}

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    static KvWM obj;
    obj.windows = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, free_record);
    g_kvwm = &obj;
    int rc = wmcore_main(argc, argv);
    printf("[DRIVER] wmcore_main returned %d\n", rc);
    g_hash_table_destroy(obj.windows);
    return rc;
}
