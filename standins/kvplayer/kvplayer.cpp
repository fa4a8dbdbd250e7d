// kvplayer stand-in: plays the media player in tests and the demo.
//   kvplayer [player arguments...]
// Logs "kvplayer" and its arguments (one a line) to /tmp/standins.log, and
// its working folder, scheduling and I/O class to /tmp/kvplayer.state; maps
// a window named "kvplayer" (WM_NAME, _NET_WM_NAME, _NET_WM_PID); serves
// com.korvane.kvplayer /KvPlayer preview_size(i) on the session bus,
// logging "preview_size" and the value.  Runs until SIGTERM/SIGINT/SIGHUP.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dbus/dbus.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

// Records how the process was started, then shows a window and answers one bus method until a
// signal stops it. The launch log and the state file are written before either connection is
// opened, so they appear even when there is no session bus or X display. Bus and display are
// optional: a null pointer for one leaves the other working. The signal handler just sets a flag,
// which the main loop tests between short waits, so the shutdown work happens outside the handler.
static volatile sig_atomic_t g_stop = 0;
static void on_signal(int)
{
    g_stop = 1;
}

static void log_lines(const std::string &text)
{
    if (FILE *fp = fopen("/tmp/standins.log", "a")) {
        fputs(text.c_str(), fp);
        fclose(fp);
    }
}

static const char *policy_name(int p)
{
    // The kernel may return the policy with the reset-on-fork flag ORed in, so the flag is masked
    // off before the match. A failed query gives -1, which fits no case and prints as unknown.
    switch (p & ~SCHED_RESET_ON_FORK) {
    case SCHED_OTHER: return "SCHED_OTHER";
    case SCHED_FIFO: return "SCHED_FIFO";
    case SCHED_RR: return "SCHED_RR";
    case SCHED_BATCH: return "SCHED_BATCH";
    case SCHED_IDLE: return "SCHED_IDLE";
    default: return "unknown";
    }
}

static void write_state()
{
    char cwd[PATH_MAX] = "";
    // getcwd fails when, for instance, the folder has been removed; the question mark keeps the
    // cwd line from being blank.
    if (!getcwd(cwd, sizeof cwd))
        strcpy(cwd, "?");
    // Zeroed so that a failed query prints priority 0 instead of stack contents.
    struct sched_param sp = {};
    sched_getparam(0, &sp);
    // ioprio_get(IOPRIO_WHO_PROCESS, 0): class in the top bits.
    long io = syscall(SYS_ioprio_get, 1, 0);
    FILE *fp = fopen("/tmp/kvplayer.state", "w");
    if (!fp)
        return;
    // The class sits above 13 bits of level data: class 2 with level 4 is 16388, and 16388 >> 13
    // gives 2. A failed call is printed as -1.
    fprintf(fp, "pid=%d\ncwd=%s\npolicy=%s\npriority=%d\nioclass=%ld\n", (int)getpid(), cwd,
            policy_name(sched_getscheduler(0)), sp.sched_priority, io < 0 ? -1 : io >> 13);
    fclose(fp);
}

static DBusHandlerResult on_message(DBusConnection *conn, DBusMessage *msg, void *)
{
    // Declining lets libdbus try other handlers and answer an unknown method with an error of its
    // own.
    if (!dbus_message_is_method_call(msg, "com.korvane.kvplayer", "preview_size"))
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    // Stays -1 when the argument is missing or not an int32; the call is still logged and
    // answered.
    dbus_int32_t v = -1;
    dbus_message_get_args(msg, nullptr, DBUS_TYPE_INT32, &v, DBUS_TYPE_INVALID);
    log_lines("preview_size\n" + std::to_string(v) + "\n");
    DBusMessage *reply = dbus_message_new_method_return(msg);
    // Sending queues the message and takes its own reference, so ours is dropped right after; the
    // main loop's dispatch does the remaining writing.
    dbus_connection_send(conn, reply, nullptr);
    dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
}

int main(int argc, char **argv)
{
    std::string log = "kvplayer\n";
    for (int i = 1; i < argc; ++i)
        log += std::string(argv[i]) + "\n";
    log_lines(log);
    write_state();

    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    signal(SIGHUP, on_signal);

    DBusConnection *bus = dbus_bus_get(DBUS_BUS_SESSION, nullptr);
    if (bus) {
        // A shared bus connection ends the process on disconnect by default; switched off so that
        // the window outlives the bus.
        dbus_connection_set_exit_on_disconnect(bus, FALSE);
        dbus_bus_request_name(bus, "com.korvane.kvplayer", 0, nullptr);
        static const DBusObjectPathVTable vt = {nullptr, on_message, nullptr,
                                                nullptr, nullptr,    nullptr};
        dbus_connection_register_object_path(bus, "/KvPlayer", &vt, nullptr);
    }

    Display *dpy = XOpenDisplay(nullptr);
    Window win = 0;
    if (dpy) {
        int scr = DefaultScreen(dpy);
        win = XCreateSimpleWindow(dpy, RootWindow(dpy, scr), 0, 0, 640, 360, 0,
                                  BlackPixel(dpy, scr), BlackPixel(dpy, scr));
        XStoreName(dpy, win, "kvplayer");
        XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_NAME", False),
                        XInternAtom(dpy, "UTF8_STRING", False), 8, PropModeReplace,
                        (const unsigned char *)"kvplayer", 8);
        // Xlib takes 32-bit property data as an array of long, even where long has 64 bits, so the
        // pid must not be passed as an int.
        unsigned long pid = (unsigned long)getpid();
        XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, (const unsigned char *)&pid, 1);
        XMapWindow(dpy, win);
        XFlush(dpy);
    }

    while (!g_stop) {
        // Waits at most 50 ms for bus traffic, so X events and the stop flag get their turn. It
        // returns false once the connection is gone; the usleep below then takes over the pacing.
        if (bus && !dbus_connection_read_write_dispatch(bus, 50))
            bus = nullptr;
        if (dpy) {
            // XNextEvent blocks on an empty queue, hence the XPending test before each read.
            while (XPending(dpy)) {
                XEvent ev;
                XNextEvent(dpy, &ev);
            }
        }
        if (!bus)
            usleep(50000);
    }
    if (dpy)
        XCloseDisplay(dpy);
    return 0;
}
