// Window records and the wmctrl property helpers.
#include "kvwm/kvxwindow.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/proc.h"
#include "kvwm/common.h"
#include "kvwm/wmcore/wmcore_logic.h"

// Creates, names and releases the records of top-level windows, and reads the X properties they
// are built from. kvxwindow_new takes the owner from _NET_WM_PID and the name from
// get_window_title, both of which go through kv_get_property. kvxwindow_free drops the record
// first and then, if asked, ends the owning process through kvwm_terminate, with kill_if_not_exist
// as the function that sends each signal. Strings and property data are handed out in GLib memory,
// so callers release them with g_free and not XFree.
G_DEFINE_TYPE(KvXWindow, kvxwindow, G_TYPE_OBJECT)

static void kvxwindow_finalize(GObject *object)
{
    KvXWindow *self = KV_XWINDOW(object);
    // kvxwindow_free has already cleared the name when it drops its reference, so this frees the
    // string only for a record that is released by another path.
    if (self->name)
        g_string_free(self->name, TRUE);
    self->name = nullptr;
    G_OBJECT_CLASS(kvxwindow_parent_class)->finalize(object);
}

static void kvxwindow_class_init(KvXWindowClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = kvxwindow_finalize;
}

static void kvxwindow_init(KvXWindow *self)
{
    self->name = g_string_new("");
    self->visible = FALSE;
}

unsigned char *kv_get_property(Display *display, Window window, Atom type, int format,
                               unsigned long min_items, const char *name, unsigned long *nitems)
{
    if (nitems)
        *nitems = 0;
    if (!display || !name)
        return nullptr;
    Atom prop = XInternAtom(display, name, False);
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, bytes_after = 0;
    unsigned char *data = nullptr;
    // Read at most 1024 32-bit units, without deleting.
    if (XGetWindowProperty(display, window, prop, 0, 1024, False, type, &actual_type,
                           &actual_format, &count, &bytes_after, &data) != Success) {
        return nullptr;
    }
    // Another type or format, or too few items, reads as missing.
    if (!data ||
        !wmlogic::property_usable(actual_type, actual_format, count, type, format, min_items)) {
        // Xlib may hand back a buffer even when the property does not fit the request, and it
        // still has to be given back.
        if (data)
            XFree(data);
        return nullptr;
    }
    // Xlib holds 32-bit items as longs, 16-bit ones as shorts.
    size_t item = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    size_t bytes = item * count;
    // The extra byte stays zero, so a text property can be used directly as a C string. Where long
    // has 8 bytes, three 32-bit items take 24 bytes and the block is 25 long.
    unsigned char *copy = (unsigned char *)g_malloc0(bytes + 1);
    memcpy(copy, data, bytes);
    XFree(data);
    if (nitems)
        *nitems = count;
    return copy;
}

char *get_output_str(const char *text, gboolean is_utf8)
{
    if (!text)
        return nullptr;
    if (is_utf8) {
        // The conversion gives NULL for invalid UTF-8 or for characters the locale cannot express;
        // the text is then copied unconverted, so non-NULL input yields a string either way.
        char *converted = g_locale_from_utf8(text, -1, nullptr, nullptr, nullptr);
        if (converted)
            return converted;
    }
    return g_strdup(text);
}

char *get_window_title(Display *display, Window window)
{
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    // Zero as the minimum lets an empty title through as an empty string. Since the choice below
    // tests only for NULL, an empty _NET_WM_NAME still wins over WM_NAME.
    unsigned char *wm_name = kv_get_property(display, window, XA_STRING, 8, 0, "WM_NAME", nullptr);
    unsigned char *net_wm_name =
        kv_get_property(display, window, utf8, 8, 0, "_NET_WM_NAME", nullptr);
    KV_DEBUG("[WMCTRL] %s: wm_name=%s\n", __func__,
             wm_name ? kvwm_log_text((char *)wm_name).c_str() : "NULL");
    KV_DEBUG("[WMCTRL] %s: net_wm_name=%s\n", __func__,
             net_wm_name ? kvwm_log_text((char *)net_wm_name).c_str() : "NULL");
    char *title = nullptr;
    if (net_wm_name)
        title = g_strdup((char *)net_wm_name);
    else if (wm_name)
        title = g_locale_to_utf8((char *)wm_name, -1, nullptr, nullptr, nullptr);
    KV_DEBUG("[WMCTRL] %s: title_utf8=%s\n", __func__,
             title ? kvwm_log_text(title).c_str() : "NULL");
    g_free(wm_name);
    g_free(net_wm_name);
    return title;
}

KvXWindow *kvxwindow_new(Display *display, Window window, int x, int y, int width, int height,
                         const char *default_name)
{
    KV_TRACE();
    unsigned char *pid_data =
        kv_get_property(display, window, XA_CARDINAL, 32, 1, "_NET_WM_PID", nullptr);
    if (!pid_data)
        return nullptr;
    // Format 32 items arrive as longs, hence the read through unsigned long. Asking for at least
    // one item above is what makes this read valid.
    pid_t pid = (pid_t)wmlogic::property_int32(*(unsigned long *)pid_data);
    g_free(pid_data);

    KvXWindow *w = KV_XWINDOW(g_object_new(KV_TYPE_XWINDOW, nullptr));
    w->window = window;
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    w->pid = pid;
    w->visible = FALSE;

    char *title = get_window_title(display, window);
    char *out = get_output_str(title, TRUE);
    g_free(title);
    // An empty title counts as none, so the name falls back to argv[0] of the owner and then to
    // default_name. A pid of zero or below skips the process lookup.
    if (out && *out) {
        g_string_assign(w->name, out);
    } else {
        std::vector<std::string> argv = pid > 0 ? kv_proc_argv(pid) : std::vector<std::string>();
        if (!argv.empty() && !argv[0].empty())
            g_string_assign(w->name, argv[0].c_str());
        else
            g_string_assign(w->name, default_name ? default_name : "");
    }
    g_free(out);
    return w;
}

void kvxwindow_free(KvXWindow *w, bool end_process)
{
    if (!w)
        return;
    printf("\n[KVWINDOW] kvwm will free window=%s, pid=%d\n\n", kvwm_log_text(w->name->str).c_str(),
           (int)w->pid);
    g_string_free(w->name, TRUE);
    // Must be cleared before the unref, or kvxwindow_finalize would free the same string again.
    w->name = nullptr;
    // Saved now because the unref may free the record, and the pid is still needed to end the
    // process.
    pid_t pid = w->pid;
    g_object_unref(w);
    if (end_process && pid > 0)
        kvwm_terminate(pid, kill_if_not_exist);
}

int kill_if_not_exist(const KvPidRef &process, int sig)
{
    // Only the log formats belong to this module; the liveness check, the sending and the result
    // come from kvwm_signal_if_alive.
    return kvwm_signal_if_alive(process, sig, "[KVWINDOW] the pid %d is not exist\n",
                                "[KVWINDOW] kill pid = %d with id = %d\n",
                                "[KVWINDOW] stat = %s\n");
}

gpointer kill_thread(gpointer data)
{
    KILL_INFO *info = (KILL_INFO *)data;
    kill_if_not_exist(KvPidRef{info->pid, info->pidfd}, info->id);
    // Closed only after the signal attempt, which uses the descriptor. Zero is a valid descriptor,
    // so only negative values mean there is none.
    if (info->pidfd >= 0)
        close(info->pidfd);
    g_free(info);
    return nullptr;
}
