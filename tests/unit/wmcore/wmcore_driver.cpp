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

#include <string>
#include <vector>

#include "kvwm/wmcore/wmcore.h"
#include "kvwm/wmcore/wmcore_hooks.h"

// The driver's double of the task manager's object: window id -> name.
struct KvWM {
    // Keys are X window ids stored directly in the pointer; values are name copies that the table
    // owns and frees.
    GHashTable *windows;
};

static void kvwm_init_after_wm(KvWM *, Display *display, Window root)
{
    // False lets the server create the atom if no client has interned it yet.
    Kvwm_Atom = XInternAtom(display, "Kvwm_Atom", False);
    printf("[DRIVER] init_after_wm root=%lu\n", root);
}

static void kvwm_on_create_window(KvWM *obj, XEvent ev)
{
    char name[KVWM_WIN_NAME_SIZE];
    kvwm_get_win_name(ev.xcreatewindow.window, name);
    // A window with an empty name gets no entry, so it is absent from what kvwm_window_names
    // returns.
    if (!name[0])
        return;
    Window w = ev.xcreatewindow.window;
    // If the id is already in the table, the old name is freed and the new one takes its place.
    g_hash_table_replace(obj->windows, GSIZE_TO_POINTER(w), g_strdup(name));
    printf("[DRIVER] record %lu '%s'\n", w, name);
}

static void kvwm_on_destroy_window(KvWM *obj, XEvent ev)
{
    // Removing an id that was never recorded does nothing, so unnamed windows need no check here.
    g_hash_table_remove(obj->windows, GSIZE_TO_POINTER(ev.xdestroywindow.window));
}

static void kvwm_on_map_window(KvWM *, Window w)
{
    printf("[DRIVER] map %lu\n", w);
}

static void kvwm_on_unmap_window(KvWM *, Window w)
{
    printf("[DRIVER] unmap %lu\n", w);
}

static int kvwm_on_enter(KvWM *, XEvent)
{
    return 1;
}

static void kvwm_on_key(KvWM *, XEvent ev)
{
    printf("[DRIVER] key type=%d keycode=%u state=%u\n", ev.type, ev.xkey.keycode, ev.xkey.state);
}

static void kvwm_on_property_notify_window(KvWM *, XPropertyEvent *) {}

static void kvwm_check_task_switch(void)
{
    printf("[DRIVER] task switch message\n");
}

static void kvwm_set_input_focus(Display *display, Window w, int revert_to, Time t)
{
    char name[KVWM_WIN_NAME_SIZE];
    kvwm_get_win_name(w, name);
    // The whole name must match, ignoring case: "MPlayer" is declined, "mplayer2" is not.
    // Declining leaves the focus where it was.
    if (strcasecmp(name, "mplayer") == 0 || strcasecmp(name, "kvtask") == 0) {
        printf("[DRIVER] focus declined %lu '%s'\n", w, name);
        return;
    }
    XSetInputFocus(display, w, revert_to, t);
}

static void kvwm_window_names(KvWM *obj, std::vector<std::string> *names)
{
    // Hash order, so the names come in no fixed order. Each is copied into a std::string and
    // outlives its table entry; two windows with one name give it twice.
    GHashTableIter it;
    gpointer key, value;
    g_hash_table_iter_init(&it, obj->windows);
    while (g_hash_table_iter_next(&it, &key, &value))
        names->push_back(static_cast<const char *>(value));
}

int main(int argc, char **argv)
{
    // Line buffering lets a reader on a pipe see each line as soon as it is complete. It has to be
    // set before the first output.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    static KvWM obj;
    // No key destructor, since the keys are plain numbers; g_free matches the g_strdup in
    // kvwm_on_create_window.
    obj.windows = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, g_free);
    WmHooks hooks = {};
    hooks.obj = &obj;
    hooks.init_after_wm = kvwm_init_after_wm;
    hooks.on_key = kvwm_on_key;
    hooks.on_enter = kvwm_on_enter;
    hooks.on_create_window = kvwm_on_create_window;
    hooks.on_destroy_window = kvwm_on_destroy_window;
    hooks.on_unmap_window = kvwm_on_unmap_window;
    hooks.on_map_window = kvwm_on_map_window;
    hooks.on_property_notify_window = kvwm_on_property_notify_window;
    hooks.check_task_switch = kvwm_check_task_switch;
    hooks.set_input_focus = kvwm_set_input_focus;
    hooks.window_names = kvwm_window_names;
    // The table and the hooks must be ready before the core starts, and the table may go only
    // after wmcore_main has returned.
    wmcore_set_hooks(&hooks);
    int rc = wmcore_main(argc, argv);
    printf("[DRIVER] wmcore_main returned %d\n", rc);
    g_hash_table_destroy(obj.windows);
    return rc;
}
