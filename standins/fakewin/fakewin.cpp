// fakewin: a tiny X client that plays an app window in tests and the demo.
//   fakewin --name N [--net-name N] [--pid P] [--keylog FILE] [--type desktop]
//           [--size WxH] [--pos X,Y] [--class C] [--exit-after-ms MS]
// Sets WM_NAME, _NET_WM_NAME, _NET_WM_PID (and the window type) before
// mapping, then serves events until killed, its window is destroyed or the
// time given with --exit-after-ms has passed.  Key presses are appended to
// the key log as key symbol names, one a line.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <time.h>
#include <unistd.h>

// Puts one window on the display, dressed from the command line, and then runs a single loop that
// alternates between draining X events and polling the connection. The properties are set while
// the window is still unmapped, so a window manager finds them in place when the map request
// reaches it. Signals, a close request and the window's destruction all end the loop through the
// same flag; the time limit and a connection hangup break out directly.
static volatile sig_atomic_t g_stop = 0;
// Only stores to a sig_atomic_t, which is allowed in a signal handler; the loop in main does the
// actual shutdown.
static void on_signal(int)
{
    g_stop = 1;
}

// Monotonic time keeps the --exit-after-ms span unaffected by changes to the wall clock. 12 s and
// 345678901 ns give 12345.
static long now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

int main(int argc, char **argv)
{
    std::string name = "fakewin", net_name, keylog, type, wclass = "fakewin";
    long pid = getpid();
    bool pid_set = false, net_set = false;
    unsigned w = 640, h = 480;
    int x = 0, y = 0;
    // A negative value means no time limit; 0 ends the loop at its first check.
    long exit_after = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        // Every option takes a value, so this test comes before the option's name is looked at.
        if (!v) {
            fprintf(stderr, "fakewin: %s needs a value\n", a.c_str());
            return 2;
        }
        ++i;
        if (a == "--name")
            name = v;
        else if (a == "--net-name") {
            net_name = v;
            net_set = true;
        } else if (a == "--pid") {
            pid = atol(v);
            pid_set = true;
        } else if (a == "--keylog")
            keylog = v;
        else if (a == "--type")
            type = v;
        else if (a == "--class")
            wclass = v;
        else if (a == "--size")
            sscanf(v, "%ux%u", &w, &h);
        else if (a == "--pos")
            sscanf(v, "%d,%d", &x, &y);
        else if (a == "--exit-after-ms")
            exit_after = atol(v);
        else {
            fprintf(stderr, "fakewin: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    (void)pid_set;
    // Tests the flag rather than an empty string, so an explicit --net-name "" stays empty.
    if (!net_set)
        net_name = name;

    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    signal(SIGHUP, on_signal);

    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "fakewin: cannot open display\n");
        return 1;
    }
    int scr = DefaultScreen(dpy);
    Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, scr), x, y, w, h, 0, BlackPixel(dpy, scr),
                                     WhitePixel(dpy, scr));
    XStoreName(dpy, win, name.c_str());
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    (const unsigned char *)net_name.c_str(), (int)net_name.size());
    // A --pid of 0 or less leaves _NET_WM_PID off the window.
    if (pid > 0) {
        // Xlib takes format 32 property data as an array of longs, even where a long has 64 bits,
        // so an int would not do here.
        unsigned long p = (unsigned long)pid;
        XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, (const unsigned char *)&p, 1);
    }
    XClassHint ch;
    ch.res_name = const_cast<char *>(wclass.c_str());
    ch.res_class = const_cast<char *>(wclass.c_str());
    XSetClassHint(dpy, win, &ch);
    if (type == "desktop" || type == "dock" || type == "dialog") {
        std::string t = "_NET_WM_WINDOW_TYPE_" + std::string(type == "desktop" ? "DESKTOP"
                                                             : type == "dock"  ? "DOCK"
                                                                               : "DIALOG");
        Atom ta = XInternAtom(dpy, t.c_str(), False);
        XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, (const unsigned char *)&ta, 1);
    }
    Atom wm_delete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    // Announcing WM_DELETE_WINDOW lets a window manager ask for closing with a ClientMessage,
    // handled in the loop below.
    XSetWMProtocols(dpy, win, &wm_delete, 1);
    XSelectInput(dpy, win, KeyPressMask | StructureNotifyMask | ExposureMask);
    XMapWindow(dpy, win);
    XFlush(dpy);
    printf("fakewin: window 0x%lx '%s' pid %ld\n", win, name.c_str(), pid);
    fflush(stdout);

    long start = now_ms();
    int fd = ConnectionNumber(dpy);
    while (!g_stop) {
        if (exit_after >= 0 && now_ms() - start >= exit_after)
            break;
        // Events may already sit in Xlib's own queue, where poll cannot see them, so the queue is
        // emptied before waiting.
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == KeyPress && !keylog.empty()) {
                // Index 0 is the key's unshifted symbol: Shift+A is logged as "a".
                KeySym ks = XLookupKeysym(&ev.xkey, 0);
                const char *ksn = XKeysymToString(ks);
                if (FILE *fp = fopen(keylog.c_str(), "a")) {
                    fprintf(fp, "%s\n", ksn ? ksn : "?");
                    fclose(fp);
                }
            } else if (ev.type == DestroyNotify && ev.xdestroywindow.window == win) {
                g_stop = 1;
            } else if (ev.type == ClientMessage && (Atom)ev.xclient.data.l[0] == wm_delete) {
                g_stop = 1;
            }
        }
        struct pollfd p = {fd, POLLIN, 0};
        // The 100 ms timeout bounds how late a stop is noticed: a limit of 250 ms ends the loop at
        // roughly 250 to 350 ms.
        if (poll(&p, 1, 100) < 0 && !g_stop)
            continue;
        if (p.revents & (POLLHUP | POLLERR))
            break;
    }
    XCloseDisplay(dpy);
    return 0;
}
