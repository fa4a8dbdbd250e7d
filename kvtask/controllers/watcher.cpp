// The launcher's side of the foreground watcher: X lookups of the active
// window (through the launcher's own display connection), process lookups,
// kvwm's window list, the settings files, the restart, the pointer, and the
// WatcherEnv that connects the tick's decisions (watcher_logic.cpp) to the
// launcher's windows and notifications.
#include "kvtask/controllers/watcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dbus/dbus-glib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "common/atomic_file.h"
#include "common/debug.h"
#include "common/kvstr.h"
#include "common/proc.h"
#include "common/utf8.h"
#include "kvtask/service/kvwm_client.h"
#include "kvtask/screens/layout.h"
#include "kvtask/screens/layout_windows.h"
#include "kvtask/service/subscribers.h"
#include "kvtask/logic/watcher_logic.h"

// While set, the input handlers ignore pointer motion.
static void set_ignore_move_cur_event(gboolean ignore)
{
    // Raised by kvtask_hide_cursor and lowered by it or by its timer. With no launcher object
    // there is no state to mark, so the call does nothing.
    if (g_task)
        g_task->state.ignore_move_cur_event = ignore;
}

// ------------------------------------------------------------ helpers
static int screen_w()
{
    // Smaller screens are treated as the minimum layout size: a width of 320 becomes 640. The cast
    // gives std::max two arguments of one type.
    return std::max(gdk_screen_width(), (int)KV_MIN_SCREEN_W);
}
static int screen_h()
{
    return std::max(gdk_screen_height(), (int)KV_MIN_SCREEN_H);
}

static bool file_exists(const char *path)
{
    // F_OK tests existence alone, so a file that cannot be read still counts as present.
    // get_vmhost_hide relies on that difference.
    return access(path, F_OK) == 0;
}

static bool read_whole(const char *path, std::string *out)
{
    return kv_read_file(path, out);
}

static void show_window(const char *id, bool show)
{
    // An id without a widget is ignored, so callers need not know whether the interface has that
    // window.
    GtkWidget *w = layout_widget(g_task, id);
    if (!w)
        return;
    if (show)
        gtk_widget_show_all(w);
    else if (gtk_widget_get_visible(w))
        gtk_widget_hide(w);
}

// ------------------------------------------------------------ X lookups
static Display *watcher_display()
{
    GdkDisplay *d = gdk_display_get_default();
    // Null when GDK has no default display; callers must test for it before any X request.
    return d ? GDK_DISPLAY_XDISPLAY(d) : nullptr;
}

// The window named by _NET_ACTIVE_WINDOW on the root window; 0 when none.
// Call inside an error trap.
static Window active_window(Display *d)
{
    // The length of 1 below means one 32-bit unit, enough for a single window id.
    Atom prop = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    Window w = 0;
    // A missing property also returns Success, with type None and no items, so the type, format
    // and count must be checked before data is read. Xlib hands out format-32 items as longs,
    // whatever their size on this machine, hence the unsigned long cast.
    if (XGetWindowProperty(d, DefaultRootWindow(d), prop, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data && type == XA_WINDOW && format == 32 && count == 1)
        w = (Window)((unsigned long *)data)[0];
    // Freed outside the checks because Xlib can return a buffer even when the property was not the
    // one wanted.
    if (data)
        XFree(data);
    return w;
}

// _NET_WM_PID of a window; 0 when it has none.  Call inside an error trap.
static int window_pid(Display *d, Window w)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    int pid = 0;
    // Asking for XA_CARDINAL makes a property of any other type come back with count 0, so the
    // count test covers the type as well.
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        pid = (int)((unsigned long *)data)[0];
    if (data)
        XFree(data);
    return pid;
}

// Text of an 8-bit property; false when the window has none or cannot be
// read.  Call inside an error trap.
static bool text_property(Display *d, Window w, Atom prop, std::string *out)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    bool found = false;
    // The length is in 32-bit units, so up to four times WATCHER_NAME_MAX bytes can arrive;
    // probe_active cuts the text down later. AnyPropertyType lets one function read both
    // UTF8_STRING and STRING titles.
    if (XGetWindowProperty(d, w, prop, 0, WATCHER_NAME_MAX, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 8 && count > 0) {
        out->assign((const char *)data, count);
        found = true;
    }
    if (data)
        XFree(data);
    return found;
}

// The window's title as a pager shows it: _NET_WM_NAME, else WM_NAME, else
// "".  Call inside an error trap.
static std::string window_title(Display *d, Window w)
{
    std::string title;
    // An empty _NET_WM_NAME counts as absent, so WM_NAME is tried then too. text_property leaves
    // its output alone on failure, which is how the title stays "" when both are missing.
    if (!text_property(d, w, XInternAtom(d, "_NET_WM_NAME", False), &title))
        text_property(d, w, XA_WM_NAME, &title);
    return title;
}

// Active window's title and pid (see WatcherActiveProbe).
static bool probe_active(std::string *name, int *pid)
{
    *name = "";
    *pid = 0;
    Display *d = watcher_display();
    // This is the sole case that returns false: X could not be asked at all. Having no active
    // window is a valid answer and returns true.
    if (!d) {
        printf("%s: 1.popen() error! (xdotool)\n", "xdotool_get_top");
        return false;
    }
    // The active window can be destroyed between these requests. Without the trap, the resulting X
    // error would end the launcher through GDK's default handler.
    gdk_error_trap_push();
    Window w = active_window(d);
    std::string title;
    if (w) {
        *pid = window_pid(d, w);
        title = window_title(d, w);
    }
    gdk_flush();  // errors of the requests above arrive before the trap ends
    // The pop comes first in the condition so that the trap is closed even when w is 0. Any error
    // discards both values, so a pid is not paired with a title that failed to load.
    if (gdk_error_trap_pop() || !w) {
        // No active window, or it went away while it was asked.
        *pid = 0;
        *name = WATCHER_UNKNOWN_NAME;
        return true;
    }
    *name = kv_utf8_clean(title, WATCHER_NAME_MAX);
    return true;
}

// The process list of the running tick: /proc is read at most once per
// tick, on the first lookup, and forgotten when the tick ends.
static std::vector<KvProcNames> g_tick_procs;
// True just while info_register_service runs watcher_tick. The scanned flag is kept apart from the
// list so that an empty scan is not repeated.
static bool g_tick_active = false;
static bool g_tick_scanned = false;

// Pid of the first process with that name, 0 when there is none. It is also handed to the watcher
// logic as its lookup callback.
static int pidof_first(const std::string &name)
{
    // Outside a tick nothing would clear the list again, so the lookup goes straight to the system
    // and sees the current processes.
    if (!g_tick_active) {
        std::vector<pid_t> pids = kv_pidof(name);
        return pids.empty() ? 0 : (int)pids.front();
    }
    if (!g_tick_scanned) {
        g_tick_procs = kv_proc_names();
        g_tick_scanned = true;
    }
    // All lookups of a tick see the same snapshot: a process started after the first lookup is
    // found on the next tick at the earliest.
    for (const KvProcNames &p : g_tick_procs)
        if (kv_proc_is_named(p, name))
            return (int)p.pid;
    return 0;
}

gboolean xdotool_get_top(char *name, int *pid)
{
    std::string n;
    bool ok = probe_active(&n, pid);
    // The size includes the terminator, so the caller's buffer must hold WATCHER_NAME_MAX + 1
    // bytes; longer names are cut.
    g_strlcpy(name, n.c_str(), WATCHER_NAME_MAX + 1);
    return ok;
}

gboolean pidof_get_top(char *name, int *pid)
{
    // name is input first and output afterwards, so it must hold a terminated string on entry.
    std::string n = name;
    watcher_pidof_top(pidof_first, &n, pid);
    g_strlcpy(name, n.c_str(), WATCHER_NAME_MAX + 1);
    return TRUE;
}

gboolean get_top_window(char *name, int *pid)
{
    std::string n;
    // Uses the same search and the same two probes as LauncherEnv::find_top, so outside callers
    // and the tick decide by the same rules.
    watcher_find_top(probe_active, pidof_first, &n, pid);
    g_strlcpy(name, n.c_str(), WATCHER_NAME_MAX + 1);
    return TRUE;
}

void set_new_position(const char *name, gboolean resize)
{
    // Without a launcher object the placement is computed from empty strings and no cropping.
    const std::string last_name = g_task ? g_task->kvtask_last_name : "";
    const std::string last_exec = g_task ? g_task->kvtask_last_exec : "";
    const float cropping = g_task ? g_task->state.CROPPING : 0.0f;
    WatcherPlacement p = watcher_placement(screen_w(), screen_h(), cropping, last_name, last_exec);
    Display *d = watcher_display();
    if (!d)
        return;
    printf("App (%s) position = (%d , %d)\n", name, p.x, p.y);
    if (resize)
        printf("App (%s) window size = %d x %d\n", name, p.w, p.h);
    gdk_error_trap_push();
    // name serves the log lines alone; the window that gets moved is whichever one is active at
    // this moment.
    if (Window w = active_window(d)) {
        XWindowChanges change;
        memset(&change, 0, sizeof change);
        change.x = p.x;
        change.y = p.y;
        change.width = p.w;
        change.height = p.h;
        unsigned mask = CWX | CWY;
        // X rejects a width or height of 0 with BadValue, so the size is requested only when both
        // are positive. Fields left out of the mask are ignored by the server.
        if (resize && p.w > 0 && p.h > 0)
            mask |= CWWidth | CWHeight;
        XConfigureWindow(d, w, mask, &change);
    }
    gdk_flush();
    gdk_error_trap_pop();  // a window that went away is not placed
}

// ------------------------------------------------------------ kvwm's window list
static std::vector<std::string> fetch_windowlist()
{
    // Every failure path returns this empty list, so callers cannot tell a failed call from a
    // window manager without windows.
    std::vector<std::string> lines;
    GError *error = nullptr;
    DBusGConnection *conn = dbus_g_bus_get(DBUS_BUS_SESSION, &error);
    if (!conn) {
        printf("failed to call %s.windowlist\n", KVWM_INTERFACE);
        kv_print_call_error(error);
        g_clear_error(&error);
        return lines;
    }
    DBusGProxy *proxy =
        dbus_g_proxy_new_for_name(conn, KVWM_BUS_NAME, KVWM_OBJECT_PATH, KVWM_INTERFACE);
    if (!proxy) {
        printf("Couldn't get proxy kvwm\n");
        dbus_g_connection_unref(conn);
        return lines;
    }
    gchar *reply = nullptr;
    // The call blocks the main loop until kvwm answers or the timeout passes. The first
    // G_TYPE_INVALID ends the empty input list, the second ends the outputs. On success the reply
    // string belongs to this function and must be freed.
    if (dbus_g_proxy_call_with_timeout(proxy, "windowlist", WATCHER_WINDOWLIST_TIMEOUT_MS, &error,
                                       G_TYPE_INVALID, G_TYPE_STRING, &reply, G_TYPE_INVALID)) {
        lines = watcher_parse_windowlist(reply);
        g_free(reply);
    } else {
        printf("failed to call %s.windowlist\n", KVWM_INTERFACE);
        kv_print_call_error(error);
        g_clear_error(&error);
    }
    g_object_unref(proxy);
    // Drops just the reference taken by dbus_g_bus_get; the session connection itself is shared.
    dbus_g_connection_unref(conn);
    return lines;
}

gboolean check_windowlist(char (*window_name)[256])
{
    std::vector<std::string> lines = fetch_windowlist();
    // Buffers beyond the last line are not touched, so the caller has to zero them beforehand to
    // see where the list ends.
    for (size_t i = 0; i < lines.size() && i < WATCHER_WINDOWLIST_MAX; i++)
        g_strlcpy(window_name[i], lines[i].c_str(), 256);
    return TRUE;
}

gboolean check_app_running(void)
{
    // kvwm's list is asked first; the process names are a second source for players that the list
    // did not reveal.
    if (watcher_windowlist_has_app(fetch_windowlist())) {
        KV_DEBUG("find another app in kvwm list\n");
        return TRUE;
    }
    if (pidof_first("xbmc.bin")) {
        KV_DEBUG("find xbmc in pidof\n");
        return TRUE;
    }
    // Within a tick these lookups share one process scan; outside a tick each is a scan of its
    // own.
    if (pidof_first("kodi.bin") || pidof_first("kodi-x11")) {
        KV_DEBUG("find kodi in pidof\n");
        return TRUE;
    }
    return FALSE;
}

// ------------------------------------------------------------ settings files
gboolean get_cropping_setting(void)
{
    std::string content;
    // Stays in force when the file cannot be read or yields no line.
    std::string text = "0";
    if (read_whole(WATCHER_CROPPING_FILE, &content)) {
        std::string line = watcher_last_nonempty_line(content);
        if (!line.empty())
            text = line;
    }
    // When this is exactly 0, text is reset below, so kvwm is told "0" whenever the launcher
    // itself crops nothing. Otherwise the line is passed on as it was read.
    const float cropping = watcher_cropping_fraction(text);
    if (g_task)
        g_task->state.CROPPING = cropping;
    // kvwm gets the percent as the launcher reads it.
    if (cropping == 0.0f)
        text = "0";
    chang_kvwm_cropping(text.c_str());
    printf("Kvlumbra Cropping = %f\n", cropping);
    return TRUE;
}

int get_vmhost_hide(void)
{
    std::string content;
    if (!read_whole(WATCHER_VMHOST_FILE, &content)) {
        // The default is written only when the file is really absent; one that exists but could
        // not be read keeps its content.
        if (!file_exists(WATCHER_VMHOST_FILE))
            kv_atomic_write(WATCHER_VMHOST_FILE, "hidding_task = 0\n");
        return 0;
    }
    return watcher_parse_vmhost(content);
}

void read_screensaver_conf(void)
{
    if (!g_task)
        return;
    std::string content;
    bool exists = read_whole(WATCHER_SCREENSAVER_FILE, &content);
    // A null pointer tells the parser that there is no readable file, which an empty string could
    // not distinguish from an empty file.
    watcher_parse_screensaver(exists ? &content : nullptr, &g_task->state.screensaver,
                              WATCHER_WALLPAPER_DIR);
}

void read_hide_app_conf(void)
{
    if (g_task)
        g_task->state.hidding_app = 0;
}

// ------------------------------------------------------------ restart
void reload_kvlumbra(void)
{
    int fd = open(WATCHER_RELOAD_FLAG, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        // Opening an existing file for writing does not change its times, so they are set to now
        // explicitly; O_CREAT covers the case of no file.
        futimens(fd, nullptr);
        close(fd);
    }
    // SIGKILL skips the normal exit work, so buffered output would be lost without these flushes.
    fflush(stdout);
    fflush(stderr);
    // Every other launcher, then kvwm, then this one: the new launcher is
    // started when kvwm is back.
    kv_signal_by_name("kvtask", SIGKILL);
    kv_signal_by_name("kvwm", SIGKILL);
    kill(getpid(), SIGKILL);
    _exit(1);  // not reached
}

// ------------------------------------------------------------ pointer
void kvtask_move_cursor(int x, int y)
{
    GdkDisplay *display = gdk_display_get_default();
    if (!display)
        return;
    int cx = 0, cy = 0;
    // The virtual mouse takes relative steps, so the current position is needed to work out the
    // distance.
    gdk_display_get_pointer(display, nullptr, &cx, &cy, nullptr);
    if (cx == x && cy == y)
        return;
    // The appliance moves its pointer through the kernel's virtual mouse;
    // where that device is missing the pointer is warped on the display.
    // Never waits at the open: a device played by a FIFO without a reader
    // counts as missing (the flag means nothing to the kernel's device).
    int fd = open(WATCHER_PTRSTEP_FILE, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        // From (100, 50) to (1920, 540) this writes "1820 490 0 0".
        std::string step = std::to_string(x - cx) + " " + std::to_string(y - cy) + " 0 0\n";
        // Once the device has opened, a failed write is only reported; the warp below is not tried
        // as well.
        if (write(fd, step.data(), step.size()) < 0)
            perror(WATCHER_PTRSTEP_FILE);
        close(fd);
        return;
    }
    gdk_display_warp_pointer(display, gdk_display_get_default_screen(display), x, y);
    // Sends the warp at once instead of leaving it in the output buffer.
    gdk_display_sync(display);
}

static gboolean stop_ignoring_motion(gpointer)
{
    set_ignore_move_cur_event(FALSE);
    // FALSE removes the timer source, so it fires once.
    return FALSE;
}

void kvtask_hide_cursor(gboolean hide)
{
    if (!hide) {
        set_ignore_move_cur_event(FALSE);
        return;
    }
    // Set before the move, because the move itself produces motion events. They are delivered
    // later by the main loop, so a timer ends the ignoring, not this function.
    set_ignore_move_cur_event(TRUE);
    kvtask_move_cursor(screen_w(), screen_h() / 2);
    g_timeout_add(WATCHER_IGNORE_MOTION_MS, stop_ignoring_motion, nullptr);
}

// ------------------------------------------------------------ the launcher's environment
namespace {

// Holds no data of its own: answers come from g_task, the files, X and kvwm at the moment of the
// call, so a new object can be made on the stack for each run.
class LauncherEnv : public WatcherEnv {
public:
    void find_top(std::string *name, int *pid) override
    {
        watcher_find_top(probe_active, pidof_first, name, pid);
    }
    bool app_running() override { return check_app_running(); }
    bool youtube_mode() override { return file_exists(WATCHER_YOUTUBE_FLAG); }
    int vmhost_hide() override { return get_vmhost_hide(); }
    std::string last_name() override { return g_task ? g_task->kvtask_last_name : ""; }
    std::string last_exec() override { return g_task ? g_task->kvtask_last_exec : ""; }
    void reread_screensaver() override { read_screensaver_conf(); }
    bool take_volume_request() override
    {
        if (!file_exists(WATCHER_VOLUME_SHOW_FLAG))
            return false;
        // Removing the flag consumes the request, so one request shows the bar once rather than on
        // every tick.
        unlink(WATCHER_VOLUME_SHOW_FLAG);
        return true;
    }
    std::string focused_name() override
    {
        KvWidget *f = g_task ? g_task->ui.focused : nullptr;
        return f && f->name ? f->name->str : "";
    }
    bool volume_bar_visible() override
    {
        GtkWidget *w = layout_widget(g_task, "window_volume");
        return w && gtk_widget_get_visible(w);
    }

    void end_youtube_mode() override
    {
        unlink(WATCHER_YOUTUBE_FLAG);
        // rename would replace the file anyway; the unlink matters when no saved copy exists,
        // since res.conf is then gone instead of keeping the settings of that mode.
        unlink(WATCHER_RES_CONF);
        rename(WATCHER_RES_CONF_BEFORE, WATCHER_RES_CONF);
    }
    void reload() override { reload_kvlumbra(); }
    void write_topwindow(const std::string &display) override
    {
        if (!kv_atomic_write(WATCHER_TOPWINDOW_FILE, display + "\n"))
            printf("Cannot write %s\n", WATCHER_TOPWINDOW_FILE);
    }
    void place_window(const std::string &name, bool resize) override
    {
        set_new_position(name.c_str(), resize);
    }
    void hide_black_windows() override
    {
        show_window("window_black_loading", false);
        show_window("window_black", false);
    }
    void pointer_right_edge() override { kvtask_move_cursor(screen_w(), screen_h() / 2); }
    void pointer_top_right() override { kvtask_move_cursor(screen_w(), 0); }
    // Same spot as pointer_right_edge, but pointer motion is also ignored for a while.
    void park_pointer() override { kvtask_hide_cursor(TRUE); }
    void run_exit_script(const std::string &arg) override
    {
        // Empty when the last tile has no exit script, and then nothing is run.
        const std::string script = g_task ? g_task->kvtask_last_exit : "";
        if (script.empty())
            return;
        std::string discarded;
        kv_run_argv({script, arg}, &discarded, WATCHER_EXIT_SCRIPT_WAIT_MS);
    }
    void notify_top(const std::string &name, int pid) override
    {
        // The parameter is not const there; the cast holds only as long as info_task_top does not
        // write to the string.
        info_task_top(const_cast<char *>(name.c_str()), pid);
    }
    void detect_list() override { kvlumbra_detect_list(); }
    void hide_app_strip() override { go_hiding_kvlumbra_app(FALSE); }
    void show_screensaver(bool show) override { show_window("window_screensaver", show); }
    // The :: is needed because this method hides the free function of the same name.
    void show_volume_bar() override { ::show_volume_bar(g_task); }
    void hide_volume_bar() override { show_window("window_volume", false); }
    void focus(const char *name) override
    {
        if (g_task)
            kvtask_focus_change_by_name(g_task, name);
    }
};

}  // namespace

void kvlumbra_detect_top(void)
{
    if (!g_task)
        return;
    LauncherEnv env;
    watcher_detect_top(g_task->state, env);
}

void kvlumbra_detect_list(void)
{
    char buffers[KV_TILES_PER_PAGE][KV_NAME_BUF] = {};
    char *names[KV_TILES_PER_PAGE];
    // A two-dimensional array does not convert to char **, so a row pointer is made for each name.
    // The buffers start zeroed, as get_kvtask_names requires, so unfilled names are sent as "".
    for (int i = 0; i < KV_TILES_PER_PAGE; i++)
        names[i] = buffers[i];
    get_kvtask_names(names);
    info_task_list(names);
}

gboolean info_register_service(gpointer)
{
    // TRUE even without a launcher object, since FALSE would remove the repeating timer for good.
    if (!g_task)
        return TRUE;
    g_tick_active = true;
    // Reset before the tick so that its first lookup scans again instead of using an older list.
    g_tick_scanned = false;
    LauncherEnv env;
    watcher_tick(g_task->state, env);
    // Turned off before the list is cleared, so that later lookups outside the tick ask the system
    // and do not search an empty list.
    g_tick_active = false;
    g_tick_procs.clear();
    return TRUE;
}
