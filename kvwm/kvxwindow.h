// Records of the top-level windows kvwm has seen (the `windows` table of
// KvWM) and the X property helpers of the wmctrl module.
#ifndef KVWM_KVXWINDOW_H
#define KVWM_KVXWINDOW_H

#include <X11/Xlib.h>
#include <glib-object.h>
#include <sys/types.h>

#include "kvwm/common.h"

#define KV_TYPE_XWINDOW (kvxwindow_get_type())
#define KV_XWINDOW(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), KV_TYPE_XWINDOW, KvXWindow))

typedef struct KvXWindow {
    GObject parent;

    Window window;      // also the key of the windows table
    int x, y;           // position given at creation
    int width, height;  // size given at creation
    GString *name;      // title, else /proc/<pid>/cmdline argv[0], else the default
    pid_t pid;          // owner, from _NET_WM_PID
    gboolean visible;   // FALSE; unused
} KvXWindow;

typedef struct KvXWindowClass {
    GObjectClass parent_class;
} KvXWindowClass;

GType kvxwindow_get_type(void);

// Argument of a kill thread: the process, the signal and a process
// descriptor of its own (closed by the thread; -1 for none).
typedef struct {
    pid_t pid;
    int id;
    int pidfd;
} KILL_INFO;

// Record of a new top-level window (on `display`); NULL when the window has
// no _NET_WM_PID.
KvXWindow *kvxwindow_new(Display *display, Window window, int x, int y, int width, int height,
                         const char *default_name);
// Releases a record taken out of the windows table (never with the KvWM
// mutex held); with end_process the window's process is ended
// ("[KVWINDOW]" lines for each signal).
void kvxwindow_free(KvXWindow *rec, bool end_process);

// Sends sig unless the process is gone (no /proc entry, or a zombie): 1 when
// nothing was sent, 0 when it was.  Never signals pid <= 0 or kvwm itself.
int kill_if_not_exist(const KvPidRef &process, int sig);
inline int kill_if_not_exist(pid_t pid, int sig)
{
    return kill_if_not_exist(KvPidRef{pid, -1}, sig);
}
// Thread body: kill_if_not_exist with a KILL_INFO it owns (g_new).
gpointer kill_thread(gpointer info);

// Window title as UTF-8 (g_free), or NULL: _NET_WM_NAME (UTF8_STRING), else
// WM_NAME (STRING) converted from the locale character set.
char *get_window_title(Display *display, Window window);
// Property of the given type and format with at least min_items items
// (g_free; 32-bit items held as longs, one zero byte after the items), or
// NULL; nitems (when given) gets the number of items.
unsigned char *kv_get_property(Display *display, Window window, Atom type, int format,
                               unsigned long min_items, const char *name, unsigned long *nitems);
// Title for output: UTF-8 converted to the locale character set when it can
// be, else copied (g_free); NULL for NULL.
char *get_output_str(const char *text, gboolean is_utf8);

#endif
