// X client for the kvwm system tests.  Tests only; never installed.
//   kvwm_xprobe grab MS
//       Grabs the server, prints "grabbed", keeps the grab MS milliseconds
//       (or until SIGTERM), releases it and prints "released": another
//       client that keeps the X server to itself.
//   kvwm_xprobe map NAME MS
//       Maps a top-level window named NAME (with its _NET_WM_PID) and waits
//       until the window manager has framed it (its parent is no longer the
//       root) and it is viewable; prints "framed after N ms" and exits 0,
//       or prints "not framed within MS ms" and exits 1.  The window stays
//       until the probe is ended (SIGTERM), so the manager sees it go.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

static volatile sig_atomic_t g_stop = 0;
static void on_signal(int)
{
    g_stop = 1;
}

static long now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

static int grab(Display *dpy, long ms)
{
    XGrabServer(dpy);
    XSync(dpy, False);
    printf("grabbed\n");
    fflush(stdout);
    for (long waited = 0; waited < ms && !g_stop; waited += 10)
        usleep(10 * 1000);
    XUngrabServer(dpy);
    XSync(dpy, False);
    printf("released\n");
    fflush(stdout);
    return 0;
}

static bool framed_and_viewable(Display *dpy, Window w)
{
    Window root = None, parent = None, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &kids, &n))
        return false;
    if (kids)
        XFree(kids);
    XWindowAttributes a;
    return parent != root && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

static int map_and_wait(Display *dpy, const char *name, long ms)
{
    int scr = DefaultScreen(dpy);
    Window w = XCreateSimpleWindow(dpy, RootWindow(dpy, scr), 0, 0, 200, 100, 0,
                                   BlackPixel(dpy, scr), WhitePixel(dpy, scr));
    XStoreName(dpy, w, name);
    unsigned long pid = (unsigned long)getpid();
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, (const unsigned char *)&pid, 1);
    XMapWindow(dpy, w);
    XSync(dpy, False);
    const long t0 = now_ms();
    bool ok = false;
    while (!(ok = framed_and_viewable(dpy, w)) && now_ms() - t0 <= ms)
        usleep(1000);
    if (ok)
        printf("framed after %ld ms\n", now_ms() - t0);
    else
        printf("not framed within %ld ms\n", ms);
    fflush(stdout);
    while (!g_stop)
        usleep(10 * 1000);
    return ok ? 0 : 1;
}

int main(int argc, char **argv)
{
    const bool is_grab = argc == 3 && strcmp(argv[1], "grab") == 0;
    const bool is_map = argc == 4 && strcmp(argv[1], "map") == 0;
    if (!is_grab && !is_map) {
        fprintf(stderr, "usage: kvwm_xprobe grab MS | kvwm_xprobe map NAME MS\n");
        return 2;
    }
    signal(SIGTERM, on_signal);
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "kvwm_xprobe: cannot open display\n");
        return 1;
    }
    int r = is_grab ? grab(dpy, atol(argv[2])) : map_and_wait(dpy, argv[2], atol(argv[3]));
    XCloseDisplay(dpy);
    return r;
}
